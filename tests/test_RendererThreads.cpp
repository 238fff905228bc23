// The software renderer's thread count: chosen only where the user has not, taken back where
// the context is not the software renderer, and what the renderer then starts.
#include "RendererThreads.h"

#include "GLTestContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Checks how LP_NUM_THREADS is filled in before an OpenGL context exists and what is left of it
// once the renderer's name is known. The first test runs a table of user values and renderer names
// without any context; the second opens a real context and counts the threads it started. Both
// work on the environment of the whole process, so each puts the variable into a known state
// before choosing. The choice has to precede the context, because llvmpipe reads the variable when
// it starts.
std::optional<std::string> Variable() {
    const char* value = std::getenv("LP_NUM_THREADS");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The threads of this process whose name starts with prefix.
int ThreadsNamed(const std::string& prefix) {
    int count = 0;
    // Linux keeps one directory per thread here, and its comm file holds the thread's name. A
    // thread that ends during the walk leaves an empty name, which matches no prefix but the empty
    // one.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(RendererThreads, ChosenOnlyWhereTheUserHasNotAndKeptOnlyForTheSoftwareRenderer) {
    const struct {
        const char* Name;
        const char* UserValue; // null: not set
        const char* Renderer;
        std::optional<std::string> Expected;
    } cases[] = {
        {"unset, software renderer", nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", "1"},
        {"unset, another renderer", nullptr, "Mesa Intel(R) UHD Graphics 620", std::nullopt},
        {"set by the user, software renderer", "6", "llvmpipe (LLVM 15.0.6, 256 bits)", "6"},
        {"set by the user, another renderer", "0", "AMD Radeon", "0"},
    };
    for (const auto& c : cases) {
        if (c.UserValue != nullptr) {
            setenv("LP_NUM_THREADS", c.UserValue, 1);
        } else {
            unsetenv("LP_NUM_THREADS");
        }
        EXPECT_EQ(ChooseRasterizerThreads(), c.UserValue == nullptr) << c.Name;
        EXPECT_EQ(Variable(), c.UserValue != nullptr ? c.UserValue : "1") << c.Name;
        KeepRasterizerThreadsFor(c.Renderer);
        // With nothing set and an Intel renderer, the "1" just chosen is gone again; a user's "0"
        // stays for any renderer.
        EXPECT_EQ(Variable(), c.Expected) << c.Name;
        // A second look changes nothing.
        KeepRasterizerThreadsFor("another");
        EXPECT_EQ(Variable(), c.Expected) << c.Name;
        unsetenv("LP_NUM_THREADS");
    }
}

TEST(RendererThreads, TheSoftwareRendererStartsTheChosenCount) {
    unsetenv("LP_NUM_THREADS");
    ASSERT_TRUE(ChooseRasterizerThreads());
    GLTestContext gl(64, 64);
    ASSERT_TRUE(gl.Valid());
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    if (std::string(renderer).find("llvmpipe") == std::string::npos) {
        GTEST_SKIP() << "not the software renderer: " << renderer;
    }
    KeepRasterizerThreadsFor(renderer);
    EXPECT_EQ(Variable(), std::to_string(SoftwareRasterizerThreads));
    // Gives the renderer work and waits for it before the threads are counted.
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(ThreadsNamed("llvmpipe-"), SoftwareRasterizerThreads);
}
