// libFuzzer target: image decoding from memory.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::Image(data, size);
    return 0;
}
