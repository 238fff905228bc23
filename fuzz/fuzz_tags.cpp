// libFuzzer target: a stream's tags read and rewritten through TagLib.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::Tags(data, size);
    return 0;
}
