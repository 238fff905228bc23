// Export benchmark: the wall time of "musicdisc --export" on the sample disc, the median of
// several runs on every core and one run held to a single core, against the playing time of the
// tracks it wrote (decoded back with libsndfile); prints the ratio of playing time to export
// time. Needs a display for the cover (run it under xvfb-run -a without one).
//   export [--runs N] [--program PATH] [--archive PATH]
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the program to its end, on the first processor only when single; its wall time in seconds,
// or a negative value when it failed.
double TimedRun(const std::string& program, const std::vector<std::string>& arguments,
                bool single) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (single) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            sched_setaffinity(0, sizeof one, &one);
        }
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// The playing time of the audio files in folder.
double PlayingSeconds(const fs::path& folder, int& files) {
    double total = 0;
    files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        SF_INFO info{};
        SNDFILE* sound = sf_open(entry.path().c_str(), SFM_READ, &info);
        if (sound == nullptr) {
            continue; // the cover and the playlist
        }
        // Counted by decoding: an MP3's header count is not to be trusted.
        std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
        sf_count_t frames = 0, read = 0;
        while ((read = sf_readf_float(sound, block.data(), 4096)) > 0) {
            frames += read;
        }
        sf_close(sound);
        total += static_cast<double>(frames) / info.samplerate;
        ++files;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string program = MUSICDISC_BINARY_DIR "/musicdisc";
    std::string archive = MUSICDISC_BINARY_DIR "/musicdisc.zip";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--program") {
            program = argv[i + 1];
        } else if (option == "--archive") {
            archive = argv[i + 1];
        } else {
            std::cerr << "usage: export [--runs N] [--program PATH] [--archive PATH]\n";
            return 2;
        }
    }
    char pattern[] = "/tmp/musicdisc-export-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const fs::path out = scratch / ("run" + std::to_string(run));
        const double seconds = TimedRun(program, {"--export", out.string(), archive}, false);
        if (seconds < 0) {
            std::cerr << "musicdisc --export failed\n";
            fs::remove_all(scratch);
            return 1;
        }
        times.push_back(seconds);
    }
    const double single =
        TimedRun(program, {"--export", (scratch / "single").string(), archive}, true);
    int files = 0;
    const double playing = PlayingSeconds(scratch / "run0", files);
    fs::remove_all(scratch);
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("tracks exported:           %d, %.1f s of playing time\n", files, playing);
    std::printf("export, every core:        median %.3f s of %d runs (best %.3f s)\n", median, runs,
                times.front());
    std::printf("export, one core:          %.3f s\n", single);
    std::printf("playing time / export time: %.0f x (every core), %.0f x (one core)\n",
                playing / median, single > 0 ? playing / single : 0.0);
    return 0;
}
