// Start-up benchmark: time from exec to the first presented frame of the program on the sample
// disc, next to a minimal Qt window with an OpenGL context (this program started again with
// --minimal-window), several runs each; and the program's peak resident memory against the
// archive's unpacked size. Runs under the X display it finds, or under its own xvfb-run.
//   startup [--runs N] [--program PATH] [--archive PATH]
#include <QExposeEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ProcessClock.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The reference: a window of the program's size with its own OpenGL context that clears and
// presents once when first exposed.
class MinimalWindow : public QWindow {
public:
    // The surface type has to be set before the window is shown: an OpenGL context can only be
    // made current on a window created for OpenGL.
    MinimalWindow() { setSurfaceType(QSurface::OpenGLSurface); }

protected:
    void exposeEvent(QExposeEvent*) override {
        // Expose events also come when the window is hidden and whenever it is uncovered again;
        // Reported limits the output to one line for each process.
        if (!isExposed() || Reported) {
            return;
        }
        // Creating the context here rather than in the constructor keeps the window's set-up
        // inside the measured path. The window is its parent and deletes it.
        if (!Context) {
            Context = new QOpenGLContext(this);
            Context->setFormat(requestedFormat());
            if (!Context->create()) {
                std::cerr << "no OpenGL context\n";
                return;
            }
        }
        Context->makeCurrent(this);
        QOpenGLFunctions* gl = Context->functions();
        gl->glClearColor(0.f, 0.f, 0.f, 1.f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Context->swapBuffers(this);
        Reported = true;
        // RunOnce searches for this exact text and waits for the line's end before it reads the
        // number, so the wording and the newline must stay in step with it. The clock is read
        // after swapBuffers so that presenting counts.
        std::cerr << "first frame: " << ProcessMilliseconds() << std::endl;
    }

private:
    QOpenGLContext* Context = nullptr;
    bool Reported = false;
};

// The event loop keeps running after the frame is reported: RunOnce still has to read this
// process's peak memory, and then ends it with SIGTERM.
int RunMinimalWindow(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    MinimalWindow window;
    window.resize(396, 396);
    window.show();
    return application.exec();
}

// -1 means not measured; RunOnce reads on for as long as FirstFrameMs is negative.
struct RunResult {
    long long FirstFrameMs = -1;
    long long PeakKb = -1;
};

// The process must still be running: one that has ended has no VmHWM line, and the result is then
// -1.
long long ReadVmHwmKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the 6 characters of "VmHWM:"; atoll passes over the blanks and stops before
            // the unit, so "VmHWM:   20480 kB" gives 20480.
            return std::atoll(line.c_str() + 6);
        }
    }
    return -1;
}

// Starts the command, reads its standard error until "first frame: N", lets it settle for
// settleMs, reads its peak memory and ends it.
std::optional<RunResult> RunOnce(const std::vector<std::string>& command, int settleMs) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return std::nullopt;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& part : command) {
            args.push_back(const_cast<char*>(part.c_str()));
        }
        args.push_back(nullptr);
        // execv does not search PATH, so the command's first word must be a path to the program.
        execv(args[0], args.data());
        // Reached only when execv fails. _exit leaves the parent's exit handlers and copied output
        // buffers alone; the pipe then closes and the parent's read sees the end.
        _exit(127);
    }
    // While the parent held its own write end, read would never report the end of a child that
    // died early.
    close(pipeFds[1]);
    RunResult result;
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result.FirstFrameMs < 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted poll only goes round again; the 200 ms limit lets the
        // deadline be checked even when the child prints nothing.
        if (poll(&fd, 1, 200) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n <= 0) {
            break; // the child ended
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        const std::size_t at = buffer.find("first frame: ");
        // A read may stop in the middle of the line: without the wait for the newline, "first
        // frame: 1234" cut after "12" would count as 12 ms. 13 is the length of "first frame: ".
        if (at != std::string::npos && buffer.find('\n', at) != std::string::npos) {
            result.FirstFrameMs = std::atoll(buffer.c_str() + at + 13);
        }
    }
    if (result.FirstFrameMs >= 0) {
        // Keep draining standard error while the program settles.
        const auto settleEnd =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
        // What is read here is thrown away; a full pipe would block the program in its next write
        // and disturb the settling.
        while (std::chrono::steady_clock::now() < settleEnd) {
            pollfd fd{pipeFds[0], POLLIN, 0};
            if (poll(&fd, 1, 50) > 0) {
                char chunk[4096];
                if (read(pipeFds[0], chunk, sizeof chunk) <= 0) {
                    break;
                }
            }
        }
        result.PeakKb = ReadVmHwmKb(pid);
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Allows up to 50 x 100 ms, about 5 seconds, for an orderly end before SIGKILL.
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        usleep(100000);
    }
    // Once the loop has reaped the child, waitpid returns -1 here, not 0, so no signal goes to a
    // process id that is no longer the child's.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(pipeFds[0]);
    if (result.FirstFrameMs < 0) {
        std::cerr << "no first frame from " << command[0] << ":\n" << buffer << '\n';
        return std::nullopt;
    }
    return result;
}

// Needs at least one value, which main ensures by running at least once. An even count takes the
// mean of the middle two: 210, 190, 200, 230 gives (200 + 210) / 2 = 205.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The sum of the members' uncompressed sizes.
std::optional<unsigned long long> UnpackedSize(const std::string& archivePath) {
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return std::nullopt;
    }
    unsigned long long total = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // Sizes come from the archive's directory, with nothing unpacked; a member without a
        // recorded size adds nothing.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) != 0) {
            total += stat.size;
        }
    }
    zip_discard(archive);
    return total;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the option loop, which reads words in pairs and would take this flag for an
    // option with a value.
    if (argc >= 2 && std::strcmp(argv[1], "--minimal-window") == 0) {
        return RunMinimalWindow(argc, argv);
    }
    int runs = 7;
    std::string program = MUSICDISC_BINARY_DIR "/musicdisc";
    std::string archive = MUSICDISC_BINARY_DIR "/musicdisc.zip";
    // A last option without a value is ignored, and an unknown one is skipped together with its
    // value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--program") {
            program = argv[i + 1];
        } else if (option == "--archive") {
            archive = argv[i + 1];
        }
    }

    // Without a display, run again under a virtual one.
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        // The variable survives the exec below and stops the program from starting itself again
        // endlessly when xvfb-run provides no display.
        if (std::getenv("STARTUP_BENCH_UNDER_XVFB") != nullptr) {
            std::cerr << "no X display, even under xvfb-run\n";
            return 1;
        }
        setenv("STARTUP_BENCH_UNDER_XVFB", "1", 1);
        // The screen settings stay one word, because -s takes the server's arguments as a single
        // value.
        std::vector<std::string> command{"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -noreset",
                                         SelfPath()};
        for (int i = 1; i < argc; ++i) {
            command.push_back(argv[i]);
        }
        std::vector<char*> args;
        for (std::string& part : command) {
            args.push_back(part.data());
        }
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::cerr << "cannot run xvfb-run: " << std::strerror(errno) << '\n';
        return 1;
    }
    // These are set before the first RunOnce because both children inherit the environment. An
    // audio driver already chosen is kept, and xcb holds both windows to the same X display.
    setenv("MUSICDISC_REPORT_FIRST_FRAME", "1", 1);
    setenv("SDL_AUDIODRIVER",
           std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    const auto unpacked = UnpackedSize(archive);
    if (!unpacked) {
        std::cerr << "cannot open the archive " << archive << '\n';
        return 1;
    }

    // Alternate the two so that both see the same machine load; one warm-up run each first.
    std::vector<double> programMs, minimalMs, programPeakMb, minimalPeakMb;
    // Round -1 is the warm-up and is not recorded, so 7 runs start each program 8 times. A failure
    // in any round, warm-up included, ends the benchmark without figures.
    for (int i = -1; i < runs; ++i) {
        const auto p = RunOnce({program, archive}, 1000);
        const auto m = RunOnce({SelfPath(), "--minimal-window"}, 1000);
        if (!p || !m) {
            return 1;
        }
        if (i >= 0) {
            programMs.push_back(static_cast<double>(p->FirstFrameMs));
            minimalMs.push_back(static_cast<double>(m->FirstFrameMs));
            programPeakMb.push_back(static_cast<double>(p->PeakKb) / 1024.0);
            minimalPeakMb.push_back(static_cast<double>(m->PeakKb) / 1024.0);
        }
    }
    const double unpackedMb = static_cast<double>(*unpacked) / (1024.0 * 1024.0);
    const double programMedian = Median(programMs);
    const double minimalMedian = Median(minimalMs);
    std::printf("runs: %d\n", runs);
    std::printf("program first frame ms: %.0f\n", programMedian);
    std::printf("minimal window first frame ms: %.0f\n", minimalMedian);
    std::printf("program peak memory MB: %.1f\n", Median(programPeakMb));
    std::printf("minimal window peak memory MB: %.1f\n", Median(minimalPeakMb));
    // What the program holds beyond a bare window with the same toolkit and OpenGL driver.
    std::printf("program peak memory above the minimal window MB: %.1f\n",
                Median(programPeakMb) - Median(minimalPeakMb));
    std::printf("archive unpacked MB: %.1f\n", unpackedMb);
    // The limits are only printed, not enforced: the exit code is 0 whatever the ratio. An archive
    // of 30 MB unpacked gives a memory limit of 60 + 2 x 30 = 120 MB.
    std::printf("peak memory limit MB (60 + 2 x unpacked): %.1f\n", 60.0 + 2.0 * unpackedMb);
    std::printf("start-up limit ratio: 1.5\n");
    std::printf("ratio: %.2f\n", programMedian / minimalMedian);
    return 0;
}
