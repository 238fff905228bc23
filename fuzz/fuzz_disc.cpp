// libFuzzer target: a whole disc from an in-memory zip archive.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::Disc(data, size);
    return 0;
}
