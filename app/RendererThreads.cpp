// The software renderer's thread count.
#include "RendererThreads.h"

#include <cstdlib>
#include <string>

namespace {

bool ChosenHere = false;

} // namespace

bool ChooseRasterizerThreads() {
    if (std::getenv("LP_NUM_THREADS") != nullptr) {
        return false;
    }
    ChosenHere =
        setenv("LP_NUM_THREADS", std::to_string(SoftwareRasterizerThreads).c_str(), 0) == 0;
    return ChosenHere;
}

void KeepRasterizerThreadsFor(std::string_view renderer) {
    if (ChosenHere && renderer.find("llvmpipe") == std::string_view::npos) {
        unsetenv("LP_NUM_THREADS");
    }
    // Decided with the first context: the renderer read the variable when it started.
    ChosenHere = false;
}
