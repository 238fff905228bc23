// Replays every seed and every input that once broke a reader (fuzz/corpus and fuzz/regressions)
// through the fuzz targets' entry functions, without libFuzzer.
#include "FuzzEntries.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs stored input files through the entry function for their format and fails if one throws. The
// parameterised test is instantiated once per row of the table; it gathers the files from the
// folders named after the row and passes their raw bytes to the row's function. A new target
// therefore needs a row and at least one file in a folder of the same name.
struct Target {
    const char* Name;
    void (*Entry)(const std::uint8_t*, std::size_t);
};

// Name is both the folder name and the test's suffix, so it must be unique and made of characters
// GoogleTest accepts in a test name.
const Target Targets[] = {
    {"xml", fuzzentry::Xml},     {"obj", fuzzentry::Obj},   {"material", fuzzentry::Material},
    {"image", fuzzentry::Image}, {"disc", fuzzentry::Disc}, {"tags", fuzzentry::Tags},
};

std::vector<fs::path> InputsOf(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(MUSICDISC_SOURCE_DIR) / "fuzz" / folder / target;
        // A target may lack one of the two folders; directory_iterator would throw on a missing
        // one.
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    // Directory order is unspecified; sorting makes every run replay the files in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzRegressions : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, EveryStoredInputRunsCleanly) {
    const Target target = GetParam();
    const std::vector<fs::path> files = InputsOf(target.Name);
    // Without this check a wrong path would pass as a loop over nothing.
    ASSERT_FALSE(files.empty()) << "no seeds for " << target.Name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = testsupport::ReadFile(file);
        EXPECT_NO_THROW(
            target.Entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzRegressions, testing::ValuesIn(Targets),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
