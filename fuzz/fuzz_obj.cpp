// libFuzzer target: the OBJ loader with draw arrays, bounds and picking.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzentry::Obj(data, size);
    return 0;
}
