// libFuzzer target: the XML reader.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::Xml(data, size);
    return 0;
}
