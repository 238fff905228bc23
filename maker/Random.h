// A small deterministic generator (xorshift64*) for content made in code: the same seed gives the
// same disc.
#pragma once

#include <cstdint>

class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : State(seed ? seed : 1) {}
    double Uniform(); // [0, 1)
    double Signed() { return Uniform() * 2.0 - 1.0; }
    int Below(int n) { return static_cast<int>(Uniform() * n); }

private:
    std::uint64_t State;
};
