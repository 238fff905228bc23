// Stand-in for libFuzzer's main where the compiler has none: runs the target once on every file
// named on the command line and on every file in the folders named there, in name order.
// Options (arguments starting with '-') are ignored, so a libFuzzer command line replays its
// corpus; names that do not exist are passed over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void Run(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            continue;
        }
        const fs::path name = argv[i];
        std::error_code error;
        if (fs::is_directory(name, error)) {
            for (const auto& entry : fs::directory_iterator(name, error)) {
                if (entry.is_regular_file(error)) {
                    files.push_back(entry.path());
                }
            }
        } else if (fs::is_regular_file(name, error)) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        Run(file);
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
