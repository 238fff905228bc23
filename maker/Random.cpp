// The generator's step.
#include "Random.h"

// Each call advances State, then scales the product's top 53 bits into [0, 1).
double TRandom::Uniform() {
    State ^= State >> 12;
    State ^= State << 25;
    State ^= State >> 27;
    return static_cast<double>((State * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
}
