// The player left running for a long while, the way desktop software that people trust is tried:
// the built player on a fresh copy of the sample disc folder, under key presses to its window,
// calls of its media controls (now and then a burst of 10,000) and rewrites of the folder's
// members saved as editors save them, half of them broken and put right again later. Every 10 s
// it samples the player's resident memory, open descriptors, threads and inotify watches.
//   soak [--minutes M] [--seed N] [--player PATH] [--disc FOLDER] [--wrap "COMMAND ARGS"]
//        [--compositor weston|sway] [--sound dummy|pulseaudio|pipewire] [--driver SDL_DRIVER]
//        [--deadline SECONDS] [--keep FOLDER]
// --wrap starts the player under another program that then runs it (taskset -c 2,3 to pin it to
// processors of its own; heaptrack -o FILE to record its heap; valgrind with its options), its
// words split as a shell splits them, quotes and all, with no shell run; the figures are the
// player's. --compositor runs the player as a native client of a headless Wayland compositor of
// its own (sway takes the key presses; weston none); --sound plays through a sound server of its
// own with a null sink instead of SDL's dummy driver (--driver names SDL's driver; under a server
// SDL chooses without). --deadline is how long a bus call may take (10 s; a slow wrapper such as
// memcheck needs a minute or more); the waits for the window, the bus name and the quit grow with
// it. The run's files (the disc folder, the player's standard error, its working folder where a
// core file lands) are kept in --keep's folder, or when the run fails in a temporary one; its
// path and any core file written since the start are printed. The player may dump core (its
// soft limit is raised to the hard one), and a player that hangs is sent SIGABRT for one.
//   run under: xvfb-run -a -s "-screen 0 1024x768x24 -noreset" dbus-run-session -- soak ...
//   (with --compositor, dbus-run-session -- soak ... is enough)
// At the end, for each figure: at start (after a warm-up minute), at end and the growth a minute
// (least-squares slope over the second half of the run); then the reloads, key presses, bus calls
// and rewrites, and whether the player still ran, answered the bus and quit when asked. A player
// that crashed, stopped answering or did not quit is reported loudly, with exit status 1.
//   soak --reloads N [--disc FOLDER]
// The main window in this process reloads the folder N times (F5, and a frame after each) while
// it plays, going on to the next track after each reload (streams and modules opened and freed
// all along), and prints its resident memory, the heap in use and the live textures after 10, 100,
// 500, 1000 and every further 1000 reloads: what a reload keeps grows the heap in use; the
// allocator and the driver grow only the resident size.
//
// Sections: the player seen through /proc; rewrites; media-control calls; the player's standard
// error; the soak; reloads in this process; main.
#include "AppSupport.h"
#include "Commands.h"
#include "GLPanel.h"
#include "ImagePool.h"
#include "MainWindow.h"
#include "MediaControls.h"
#include "PlayerProcess.h"
#include "ProgramRun.h"
#include "SoakSupport.h"
#include "SoundServer.h"
#include "TestSupport.h"
#include "WaylandSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>

#include <GL/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- The player seen through /proc ---------------------------------------------------------

struct TSample {
    double Minutes = 0; // since the player started
    double ResidentMb = 0;
    double Descriptors = 0;
    double Threads = 0;
    double Watches = 0; // inotify watches on all its inotify descriptors
    double Reloads = 0; // reloads done by then
};

// The number after "name:" in /proc/PID/status; -1 when the line is not there.
long StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) {
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// Open descriptors, and the watches of those that are inotify instances.
std::pair<int, int> DescriptorsAndWatches(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    int descriptors = 0;
    int watches = 0;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(proc / "fd")) {
            ++descriptors;
            std::error_code error; // a descriptor closed since the listing
            if (fs::read_symlink(entry.path(), error).string() != "anon_inode:inotify") {
                continue;
            }
            std::ifstream info(proc / "fdinfo" / entry.path().filename());
            for (std::string line; std::getline(info, line);) {
                watches += line.starts_with("inotify wd:") ? 1 : 0;
            }
        }
    } catch (const fs::filesystem_error&) {
        return {-1, -1}; // the process is gone
    }
    return {descriptors, watches};
}

// Least-squares slope of a figure over the samples from the given minute on, a minute.
double SlopePerMinute(const std::vector<TSample>& samples, double fromMinute,
                      double TSample::*figure) {
    double n = 0;
    double sumX = 0;
    double sumY = 0;
    for (const TSample& sample : samples) {
        if (sample.Minutes >= fromMinute) {
            n += 1;
            sumX += sample.Minutes;
            sumY += sample.*figure;
        }
    }
    if (n < 2) {
        return 0;
    }
    double sxy = 0;
    double sxx = 0;
    for (const TSample& sample : samples) {
        if (sample.Minutes >= fromMinute) {
            sxy += (sample.Minutes - sumX / n) * (sample.*figure - sumY / n);
            sxx += (sample.Minutes - sumX / n) * (sample.Minutes - sumX / n);
        }
    }
    return sxx > 0 ? sxy / sxx : 0;
}

// ---- Rewrites ------------------------------------------------------------------------------

enum class TBreak {
    Truncated,       // a description cut short
    CutInHalf,       // a mesh of which the second half is missing
    CarriageReturns, // a material whose lines end in CR alone
    Garbage,         // a picture of random bytes
};

struct TMember {
    fs::path Path;
    std::string Original;
    TBreak Break = TBreak::Garbage;
    std::optional<double> RestoreAt; // minutes; set while the member is broken
};

// Saves as editors do: the new content written beside the file, then renamed over it.
void Save(const fs::path& path, const std::string& bytes) {
    const fs::path written = path.string() + ".new";
    testsupport::WriteFile(written, bytes);
    fs::rename(written, path);
}

class TRewriter {
public:
    explicit TRewriter(const fs::path& folder) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            std::optional<TBreak> kind;
            if (extension == ".xml") {
                kind = TBreak::Truncated;
            } else if (extension == ".obj") {
                kind = TBreak::CutInHalf;
            } else if (extension == ".ini") {
                kind = TBreak::CarriageReturns;
            } else if (extension == ".png" || extension == ".bmp" || extension == ".tga") {
                kind = TBreak::Garbage;
            }
            if (kind) {
                Members.push_back({entry.path(), testsupport::ReadFile(entry.path()), *kind, {}});
            }
        }
        std::sort(Members.begin(), Members.end(),
                  [](const TMember& a, const TMember& b) { return a.Path < b.Path; });
    }

    // One rewrite: a broken member whose time has come is put right, else a sound one is broken.
    void Step(double minutes, std::mt19937_64& random) {
        for (TMember& member : Members) {
            if (member.RestoreAt && *member.RestoreAt <= minutes) {
                Save(member.Path, member.Original);
                member.RestoreAt.reset();
                ++Restored;
                return;
            }
        }
        std::vector<TMember*> sound;
        for (TMember& member : Members) {
            if (!member.RestoreAt) {
                sound.push_back(&member);
            }
        }
        if (sound.empty()) {
            return;
        }
        TMember& member =
            *sound[std::uniform_int_distribution<std::size_t>(0, sound.size() - 1)(random)];
        Save(member.Path, Broken(member, random));
        member.RestoreAt = minutes + std::uniform_real_distribution<double>(3, 20)(random) / 60;
        ++Breaks;
    }

    std::size_t BrokenNow() const {
        return static_cast<std::size_t>(std::count_if(
            Members.begin(), Members.end(), [](const TMember& m) { return m.RestoreAt; }));
    }

    std::vector<TMember> Members;
    std::uint64_t Breaks = 0;
    std::uint64_t Restored = 0;

private:
    static std::string Broken(const TMember& member, std::mt19937_64& random) {
        const std::string& bytes = member.Original;
        switch (member.Break) {
        case TBreak::Truncated:
            return bytes.substr(0, std::uniform_int_distribution<std::size_t>(
                                       bytes.size() / 4, bytes.size() * 3 / 4)(random));
        case TBreak::CutInHalf:
            return bytes.substr(0, bytes.size() / 2);
        case TBreak::CarriageReturns: {
            std::string cr;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                    continue;
                }
                cr.push_back(bytes[i] == '\n' ? '\r' : bytes[i]);
            }
            return cr;
        }
        case TBreak::Garbage: {
            std::string garbage(bytes.size(), '\0');
            for (char& c : garbage) {
                c = static_cast<char>(random() & 0xff);
            }
            return garbage;
        }
        }
        return bytes;
    }
};

// ---- Media-control calls -------------------------------------------------------------------

constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";

class TControls {
public:
    // deadlineMs: how long a call may take before it counts as unanswered.
    TControls(QString service, int deadlineMs)
        : Service(std::move(service)), DeadlineMs(deadlineMs) {}

    // One of the calls a desktop's controls make: the player's commands, a volume, a property or
    // all of them.
    QDBusMessage RandomCall(std::mt19937_64& random) const {
        static const char* const Methods[] = {"Play", "Pause",    "PlayPause",
                                              "Next", "Previous", "Stop"};
        static const char* const Properties[] = {"PlaybackStatus", "Metadata",  "Volume",
                                                 "Position",       "CanGoNext", "CanPlay"};
        const int kind = std::uniform_int_distribution<int>(0, 8)(random);
        if (kind < 6) {
            return Method(PlayerInterface, Methods[kind]);
        }
        if (kind == 6) {
            QDBusMessage call = Method(PropertiesInterface, "Set");
            const double level = std::uniform_int_distribution<int>(0, 20)(random) / 20.0;
            call << QString(PlayerInterface) << QString("Volume")
                 << QVariant::fromValue(QDBusVariant(level));
            return call;
        }
        if (kind == 7) {
            QDBusMessage call = Method(PropertiesInterface, "Get");
            call << QString(PlayerInterface)
                 << QString(Properties[std::uniform_int_distribution<int>(0, 5)(random)]);
            return call;
        }
        QDBusMessage call = Method(PropertiesInterface, "GetAll");
        call << QString(PlayerInterface);
        return call;
    }

    QDBusMessage Status() const {
        QDBusMessage call = Method(PropertiesInterface, "Get");
        call << QString(PlayerInterface) << QString("PlaybackStatus");
        return call;
    }

    // Sends one call and waits for its reply; true when one came that was not an error.
    bool Call(const QDBusMessage& call) {
        ++Calls;
        return Tally(QDBusConnection::sessionBus().call(call, QDBus::Block, DeadlineMs));
    }

    // Calls in a stream, up to 256 unanswered at a time; the seconds until the last reply.
    double Burst(int calls, std::mt19937_64& random) {
        QElapsedTimer timer;
        timer.start();
        std::deque<QDBusPendingCall> waiting;
        int missed = 0; // unanswered in a row
        for (int i = 0; i < calls || !waiting.empty();) {
            if (i < calls && waiting.size() < 256) {
                waiting.push_back(QDBusConnection::sessionBus().asyncCall(
                    RandomCall(random), std::max(30000, DeadlineMs)));
                ++i;
                ++Calls;
                continue;
            }
            waiting.front().waitForFinished();
            const std::uint64_t unanswered = Unanswered;
            Tally(waiting.front().reply());
            waiting.pop_front();
            // A player that leaves a whole window of calls unanswered has hung: the rest of the
            // burst would only wait for it, so none are sent.
            missed = Unanswered > unanswered ? missed + 1 : 0;
            if (missed >= 256) {
                calls = i;
            }
        }
        return double(timer.nsecsElapsed()) / 1e9;
    }

    QString Service;
    std::uint64_t Calls = 0;
    std::uint64_t Errors = 0;     // error replies other than a missing reply
    std::uint64_t Unanswered = 0; // no reply in time
    std::vector<std::string> FirstErrors;

private:
    int DeadlineMs;

    QDBusMessage Method(const char* interface, const char* name) const {
        return QDBusMessage::createMethodCall(Service, "/org/mpris/MediaPlayer2", interface, name);
    }
    bool Tally(const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
        const QString name = reply.errorName();
        if (name == "org.freedesktop.DBus.Error.NoReply" ||
            name == "org.freedesktop.DBus.Error.Timeout") {
            ++Unanswered;
        } else {
            ++Errors;
        }
        if (FirstErrors.size() < 5) {
            FirstErrors.push_back((name + ": " + reply.errorMessage()).toStdString());
        }
        return false;
    }
};

// ---- The player's standard error -----------------------------------------------------------

// The player's standard error, written to a file (a pipe that nobody reads in time would stop
// the player) and read as it grows.
class TStandardError {
public:
    explicit TStandardError(fs::path file) : File(std::move(file)) {}

    void Poll() {
        std::ifstream in(File, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(Offset));
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Offset += bytes.size();
        Pending += bytes;
        for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
            const std::string line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            if (line.starts_with("reloads: ")) {
                Reloads = std::strtoull(line.c_str() + 9, nullptr, 10);
            } else if (line.starts_with("status: reloaded")) {
                ++Notices;
            } else if (line.starts_with("musicdisc: ")) {
                ++Messages;
            } else if (!line.starts_with("status: ") && !line.starts_with("time: ")) {
                ++Other;
                if (FirstOther.size() < 5) {
                    FirstOther.push_back(line);
                }
            }
            Last.push_back(line);
            if (Last.size() > 30) {
                Last.pop_front();
            }
        }
    }

    fs::path File;
    std::uint64_t Reloads = 0;  // the player's own count, from its "reloads:" lines
    std::uint64_t Notices = 0;  // "reloaded" notices shown
    std::uint64_t Messages = 0; // problem lines
    std::uint64_t Other = 0;    // lines that are neither traces nor the player's messages
    std::vector<std::string> FirstOther;
    std::deque<std::string> Last;

private:
    std::size_t Offset = 0;
    std::string Pending;
};

// ---- The soak ------------------------------------------------------------------------------

enum class TSound { Dummy, PulseAudio, PipeWire };

struct TOptions {
    double Minutes = 10;
    std::uint64_t Seed = 1;
    QString Player;
    QStringList Wrap; // the program that runs the player, and its arguments; empty for none
    fs::path Disc = fs::path(MUSICDISC_BINARY_DIR) / "sample/disc";
    int Reloads = 0; // the reloads of the in-process run; 0 for the soak
    std::optional<waylandsession::TCompositor> Compositor; // none: the X display
    TSound Sound = TSound::Dummy;
    QString Driver; // SDL's audio driver; empty for SDL's own choice (dummy without a server)
    // How long a bus call may take before it counts as unanswered; the waits for the player's
    // window, its name on the bus and its end grow with it.
    double DeadlineSeconds = 10;
    fs::path Keep; // the folder for the run's files, kept; empty: a temporary one, kept on failure
};

struct TToolRun {
    int Exit = -1;
    QString Out;
};

TToolRun RunTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed()};
}

// The desktop the player runs on: the X display (keys through xdotool to its window), or a
// headless Wayland compositor of the test kit as a native client (keys through sway's virtual
// keyboard to the focused window; weston takes no virtual keyboard and shows no window list).
class TDesktop {
public:
    explicit TDesktop(std::optional<waylandsession::TCompositor> compositor) {
        if (compositor) {
            Session = std::make_unique<waylandsession::TSession>(*compositor, 1);
        }
    }

    std::string Name() const {
        return Session ? waylandsession::Name(Session->Compositor()) : "the X display";
    }

    QProcessEnvironment Environment(const QProcessEnvironment& base) const {
        return Session ? Session->ClientEnvironment(base) : base;
    }

    // Waits for the visible window of the player's process; false when none came in time.
    bool WaitForWindow(pid_t pid, std::chrono::milliseconds limit) {
        if (!Session) {
            return appsupport::ProcessUntil(
                [&] {
                    const TToolRun found = RunTool(
                        "xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
                    for (const QString& id : found.Out.split('\n', Qt::SkipEmptyParts)) {
                        if (!RunTool("xdotool", {"getwindowname", id}).Out.isEmpty()) {
                            Window = id;
                            return true;
                        }
                    }
                    return false;
                },
                limit, std::chrono::milliseconds(50));
        }
        if (Session->Compositor() == waylandsession::TCompositor::Weston) {
            return true; // no window list to look in: the bus name stands for it
        }
        return appsupport::ProcessUntil([&] { return Session->Window(pid).has_value(); }, limit,
                                        std::chrono::milliseconds(100));
    }

    bool TakesKeys() const {
        return !Session || Session->Compositor() == waylandsession::TCompositor::Sway;
    }

    // Presses and releases a key by its X name; false when it was refused.
    bool Press(const std::string& key) {
        if (!Session) {
            return RunTool("xdotool", {"key", "--window", Window, QString::fromStdString(key)})
                       .Exit == 0;
        }
        // Evdev codes of the keys on the default layout; the keypad's for + and -.
        static const std::pair<const char*, std::uint32_t> Codes[] = {
            {"x", 45}, {"c", 46},    {"v", 47},     {"b", 48},
            {"y", 21}, {"plus", 78}, {"minus", 74}, {"F5", 63}};
        for (const auto& [name, code] : Codes) {
            if (key == name) {
                return Session->Key(code);
            }
        }
        return false;
    }

    std::string Log() { return Session ? Session->Log() : std::string(); }

private:
    std::unique_ptr<waylandsession::TSession> Session;
    QString Window; // the X window's id
};

// The parent of a process; 0 when it is gone.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t end = stat.rfind(')'); // the name in parentheses may hold anything
    if (end == std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(std::strtol(stat.c_str() + end + 4, nullptr, 10));
}

bool DescendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 8 && pid > 1; ++depth, pid = ParentOf(pid)) {
        if (pid == ancestor) {
            return true;
        }
    }
    return false;
}

struct TService {
    QString Name;
    pid_t Player = 0; // the process that holds it: the one started, or its child under a wrapper
};

// The player's name on the bus, held by the process started or one that it started (a wrapper
// such as heaptrack runs the player as its child).
TService FindService(pid_t started, std::chrono::milliseconds limit) {
    TService service;
    appsupport::ProcessUntil(
        [&] {
            QDBusConnectionInterface& bus = *QDBusConnection::sessionBus().interface();
            for (const QString& name : bus.registeredServiceNames().value()) {
                if (!name.startsWith(TMediaControls::ServiceBase)) {
                    continue;
                }
                const QDBusReply<uint> owner = bus.servicePid(name);
                if (owner.isValid() && DescendsFrom(static_cast<pid_t>(owner.value()), started)) {
                    service = {name, static_cast<pid_t>(owner.value())};
                    return true;
                }
            }
            return false;
        },
        limit, std::chrono::milliseconds(50));
    return service;
}

void PrintFigure(const char* name, double start, double end, double growth, const char* unit,
                 int decimals) {
    std::printf("  %-16s %10.*f %10.*f %+13.*f %s\n", name, decimals, start, decimals, end,
                decimals + 2, growth, unit);
}

double MachineLoad() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// The run's files: the disc folder it rewrites, the player's standard error (player.err) and the
// player's working folder (work/, where a core file lands under a relative core_pattern). Removed
// at the end unless the folder was named or the run failed.
struct TRunFolder {
    fs::path Path;
    bool Keep = false;
    ~TRunFolder() {
        if (!Keep && !Path.empty()) {
            std::error_code error;
            fs::remove_all(Path, error);
        }
    }
};

// After a failure: the run's folder is kept, and where the player's standard error and its core
// files are is printed.
void KeepEvidence(TRunFolder& run, const TStandardError& log, const fs::path& work,
                  fs::file_time_type started, TDesktop& desktop,
                  const soundserver::TSoundServer* server) {
    run.Keep = true;
    testsupport::WriteFile(run.Path / "desktop.log", desktop.Log());
    if (server != nullptr) {
        testsupport::WriteFile(run.Path / "sound.log", server->Log());
    }
    std::printf("kept in %s: the player's standard error %s, the disc folder as it was, what the "
                "desktop and the sound server printed\n",
                run.Path.c_str(), log.File.c_str());
    const soak::TCoreTarget target = soak::KernelCoreTarget(work);
    const std::vector<fs::path> cores = soak::CoresSince(target, work, started);
    for (const fs::path& core : cores) {
        std::printf("core file: %s\n", core.c_str());
    }
    if (cores.empty() && target.Piped) {
        std::printf("no core file here: the kernel hands cores to %s (coredumpctl lists them "
                    "when that is systemd-coredump)\n",
                    target.Pattern.c_str() + 1);
    } else if (cores.empty()) {
        std::printf("no core file in %s (core_pattern %s): the player did not dump one\n",
                    target.Folder.c_str(), target.Pattern.c_str());
    }
}

// A player that hangs is asked for a core file (SIGABRT) before it is killed.
void EndHungPlayer(QProcess& player, pid_t pid, std::chrono::milliseconds patience) {
    if (player.state() == QProcess::NotRunning) {
        return;
    }
    if (pid > 0) {
        kill(pid, SIGABRT);
        kill(pid, SIGCONT); // a stopped player takes the signal too
        player.waitForFinished(static_cast<int>(patience.count()));
    }
    if (player.state() != QProcess::NotRunning) {
        player.kill();
        player.waitForFinished(5000);
    }
}

int RunSoak(const TOptions& options) {
    if ((!options.Compositor && qEnvironmentVariableIsEmpty("DISPLAY")) ||
        qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "soak: run under xvfb-run -a -s \"-screen 0 1024x768x24 -noreset\" "
                             "dbus-run-session -- (an X display and a session bus), or with "
                             "--compositor under dbus-run-session --\n");
        return 2;
    }
    const std::chrono::milliseconds deadline(
        static_cast<std::int64_t>(options.DeadlineSeconds * 1000));
    const std::chrono::milliseconds patience =
        std::max<std::chrono::milliseconds>(std::chrono::seconds(60), 6 * deadline);

    TRunFolder run{options.Keep, !options.Keep.empty()};
    if (run.Path.empty()) {
        std::string pattern = (fs::temp_directory_path() / "musicdisc-soak-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "soak: cannot make a folder for the run\n");
            return 2;
        }
        run.Path = pattern;
    } else if (std::error_code error; !fs::create_directories(run.Path, error) || error) {
        std::fprintf(stderr, "soak: %s must be a folder that does not exist yet\n",
                     run.Path.c_str());
        return 2;
    }
    const fs::path folder = run.Path / "disc";
    const fs::path work = run.Path / "work";
    fs::copy(options.Disc, folder, fs::copy_options::recursive);
    fs::create_directories(work);
    TRewriter rewriter(folder);
    TStandardError log(run.Path / "player.err");
    std::mt19937_64 random(options.Seed);

    std::unique_ptr<TDesktop> desktop;
    std::unique_ptr<soundserver::TSoundServer> server;
    try {
        desktop = std::make_unique<TDesktop>(options.Compositor);
        if (options.Sound == TSound::PulseAudio) {
            server = std::make_unique<soundserver::TSoundServer>(soundserver::TServer::PulseAudio);
        } else if (options.Sound == TSound::PipeWire) {
            server = std::make_unique<soundserver::TSoundServer>(soundserver::TServer::PipeWire);
        }
    } catch (const std::exception& error) {
        std::printf("SOAK FAILED: %s\n", error.what());
        return 1;
    }
    // The sound server's environment after the compositor's: its runtime folder holds the
    // server's sockets, and the compositor's socket is named by its whole path.
    QProcessEnvironment environment =
        desktop->Environment(QProcessEnvironment::systemEnvironment());
    if (server) {
        environment = server->ClientEnvironment(environment);
    } else {
        environment.insert("SDL_AUDIODRIVER", "dummy");
    }
    if (!options.Driver.isEmpty()) {
        environment.insert("SDL_AUDIODRIVER", options.Driver);
    }
    environment.insert("MUSICDISC_TRACE_STATUS", "1");
    QProcess player;
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(work.string()));
    player.setChildProcessModifier([] { soak::AllowCoreFiles(); });
    player.setStandardInputFile(QProcess::nullDevice());
    player.setStandardOutputFile(QProcess::nullDevice());
    player.setStandardErrorFile(QString::fromStdString(log.File.string()));
    QStringList command = options.Wrap;
    command << options.Player << QString::fromStdString(folder.string());
    // A second back: file times may be coarser than the clock.
    const fs::file_time_type started = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    player.start(command.takeFirst(), command);
    QElapsedTimer clock;
    clock.start();
    const auto minutes = [&] { return double(clock.elapsed()) / 60000.0; };
    if (!player.waitForStarted(10000)) {
        std::printf("SOAK FAILED: the player %s did not start\n",
                    options.Player.toLocal8Bit().constData());
        return 1;
    }
    const TService service = FindService(static_cast<pid_t>(player.processId()), patience);
    const pid_t pid = service.Player;
    const bool shown = pid != 0 && desktop->WaitForWindow(pid, patience);
    TControls controls(service.Name, static_cast<int>(deadline.count()));
    if (!shown || controls.Service.isEmpty()) {
        EndHungPlayer(player, pid, patience);
        log.Poll();
        std::printf("SOAK FAILED: the player showed no window or took no name on the bus; the "
                    "last lines of its standard error:\n");
        for (const std::string& line : log.Last) {
            std::printf("  | %s\n", line.c_str());
        }
        KeepEvidence(run, log, work, started, *desktop, server.get());
        return 1;
    }
    std::printf("soak: player %s (pid %lld) on %s, on %s, sound %s, %.1f minutes, seed %llu, %zu "
                "members to rewrite, bus deadline %.0f s; machine load %.2f\n",
                options.Player.toLocal8Bit().constData(), static_cast<long long>(pid),
                folder.c_str(), desktop->Name().c_str(),
                server ? soundserver::Name(server->Server()) : "SDL's dummy driver",
                options.Minutes, static_cast<unsigned long long>(options.Seed),
                rewriter.Members.size(), options.DeadlineSeconds, MachineLoad());
    if (!desktop->TakesKeys()) {
        std::printf("soak: %s takes no virtual keyboard: no key presses\n",
                    desktop->Name().c_str());
    }
    std::fflush(stdout);
    controls.Call(QDBusMessage::createMethodCall(controls.Service, "/org/mpris/MediaPlayer2",
                                                 PlayerInterface, "Play"));
    static const char* const Keys[] = {"x", "c", "v", "b", "y", "plus", "minus", "F5"};
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<TSample> samples;
    std::uint64_t keys = 0;
    std::uint64_t reloadKeys = 0;
    std::uint64_t failedKeys = 0;
    std::vector<double> bursts;
    double nextSample = 0;
    double nextRewrite = uniform(0.5, 4) / 60;
    double nextBurst = uniform(1.5, 4);
    int missedAnswers = 0;
    std::string failure;
    while (minutes() < options.Minutes) {
        QThread::msleep(static_cast<unsigned long>(uniform(10, 90)));
        QCoreApplication::processEvents();
        log.Poll();
        if (player.state() == QProcess::NotRunning) {
            // After a crash QProcess gives the signal as the exit code.
            failure = player.exitStatus() == QProcess::CrashExit
                          ? "the player crashed (ended by signal " +
                                std::to_string(player.exitCode()) + ", " +
                                strsignal(player.exitCode()) + ")"
                          : "the player exited with status " + std::to_string(player.exitCode());
            break;
        }
        const double now = minutes();
        if (now >= nextSample) {
            nextSample = now + 10.0 / 60;
            const auto [descriptors, watches] = DescriptorsAndWatches(pid);
            TSample sample;
            sample.Minutes = now;
            sample.ResidentMb = double(StatusField(pid, "VmRSS")) / 1024;
            sample.Threads = double(StatusField(pid, "Threads"));
            sample.Descriptors = descriptors;
            sample.Watches = watches;
            sample.Reloads = double(log.Reloads);
            samples.push_back(sample);
            if (samples.size() % 6 == 1) {
                std::printf("  %5.1f min  %7.1f MB  %3.0f descriptors  %3.0f threads  %3.0f "
                            "watches  %6llu reloads  %llu calls  %zu broken now\n",
                            now, sample.ResidentMb, sample.Descriptors, sample.Threads,
                            sample.Watches, static_cast<unsigned long long>(log.Reloads),
                            static_cast<unsigned long long>(controls.Calls), rewriter.BrokenNow());
                std::fflush(stdout);
            }
            // A player that leaves three questions in a row unanswered has hung.
            missedAnswers = controls.Call(controls.Status()) ? 0 : missedAnswers + 1;
            if (missedAnswers >= 3) {
                failure = "the player stopped answering the bus";
                break;
            }
            continue;
        }
        if (now >= nextBurst) {
            nextBurst = now + uniform(2, 5);
            bursts.push_back(controls.Burst(10000, random));
            continue;
        }
        if (now >= nextRewrite) {
            nextRewrite = now + uniform(0.5, 4) / 60;
            rewriter.Step(now, random);
            continue;
        }
        if (desktop->TakesKeys() && uniform(0, 1) < 0.5) {
            const std::string key = Keys[std::uniform_int_distribution<int>(0, 7)(random)];
            ++keys;
            reloadKeys += key == "F5" ? 1 : 0;
            failedKeys += desktop->Press(key) ? 0 : 1;
        } else {
            controls.Call(controls.RandomCall(random));
        }
    }

    // Still there, still answering, and gone when asked to quit.
    const bool running = failure.empty() && player.state() != QProcess::NotRunning;
    const bool answering = running && controls.Call(controls.Status());
    bool quit = false;
    if (running) {
        controls.Call(QDBusMessage::createMethodCall(controls.Service, "/org/mpris/MediaPlayer2",
                                                     "org.mpris.MediaPlayer2", "Quit"));
        quit = player.waitForFinished(static_cast<int>(patience.count())) &&
               player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }
    EndHungPlayer(player, pid, patience);
    log.Poll();

    const double ran = samples.empty() ? 0 : samples.back().Minutes;
    const double warmUp = std::min(1.0, options.Minutes / 5);
    const auto start = std::find_if(samples.begin(), samples.end(),
                                    [&](const TSample& s) { return s.Minutes >= warmUp; });
    std::printf("after %.1f minutes (start: the first sample after %.1f min; growth: least-squares "
                "slope over the second half)\n",
                ran, warmUp);
    if (start != samples.end()) {
        const TSample& first = *start;
        const TSample& last = samples.back();
        const double half = ran / 2;
        std::printf("  %-16s %10s %10s %13s\n", "", "start", "end", "a minute");
        PrintFigure("resident memory", first.ResidentMb, last.ResidentMb,
                    SlopePerMinute(samples, half, &TSample::ResidentMb), "MB", 1);
        PrintFigure("descriptors", first.Descriptors, last.Descriptors,
                    SlopePerMinute(samples, half, &TSample::Descriptors), "", 0);
        PrintFigure("threads", first.Threads, last.Threads,
                    SlopePerMinute(samples, half, &TSample::Threads), "", 0);
        PrintFigure("inotify watches", first.Watches, last.Watches,
                    SlopePerMinute(samples, half, &TSample::Watches), "", 0);
        const double reloadRate = SlopePerMinute(samples, half, &TSample::Reloads);
        if (reloadRate > 0) {
            std::printf("  memory a reload over the second half: %+.2f kB (%.0f reloads a "
                        "minute)\n",
                        SlopePerMinute(samples, half, &TSample::ResidentMb) * 1024 / reloadRate,
                        reloadRate);
        }
    } else {
        std::printf("  too short a run for figures\n");
    }
    double slowest = 0;
    for (const double seconds : bursts) {
        slowest = std::max(slowest, seconds);
    }
    std::printf("reloads done %llu (%llu \"reloaded\" notices shown); key presses %llu (%llu F5, "
                "%llu refused)\n",
                static_cast<unsigned long long>(log.Reloads),
                static_cast<unsigned long long>(log.Notices), static_cast<unsigned long long>(keys),
                static_cast<unsigned long long>(reloadKeys),
                static_cast<unsigned long long>(failedKeys));
    std::printf("bus calls %llu (%zu bursts of 10000, the slowest answered in %.1f s): %llu "
                "error replies, %llu unanswered\n",
                static_cast<unsigned long long>(controls.Calls), bursts.size(), slowest,
                static_cast<unsigned long long>(controls.Errors),
                static_cast<unsigned long long>(controls.Unanswered));
    for (const std::string& error : controls.FirstErrors) {
        std::printf("  %s\n", error.c_str());
    }
    std::printf("rewrites %llu (%llu broken, %llu put right); problem lines %llu, other lines "
                "%llu\n",
                static_cast<unsigned long long>(rewriter.Breaks + rewriter.Restored),
                static_cast<unsigned long long>(rewriter.Breaks),
                static_cast<unsigned long long>(rewriter.Restored),
                static_cast<unsigned long long>(log.Messages),
                static_cast<unsigned long long>(log.Other));
    for (const std::string& line : log.FirstOther) {
        std::printf("  | %s\n", line.c_str());
    }
    std::printf("player: %s, %s, %s; machine load %.2f\n",
                running ? "still running" : "NOT RUNNING",
                answering ? "answering the bus" : "NOT ANSWERING THE BUS",
                quit ? "quit when asked" : "DID NOT QUIT WHEN ASKED", MachineLoad());
    if (!failure.empty() || !running || !answering || !quit) {
        std::printf("SOAK FAILED: %s; the last lines of its standard error:\n",
                    failure.empty() ? "see above" : failure.c_str());
        for (const std::string& line : log.Last) {
            std::printf("  | %s\n", line.c_str());
        }
        KeepEvidence(run, log, work, started, *desktop, server.get());
        return 1;
    }
    if (run.Keep) {
        std::printf("kept in %s\n", run.Path.c_str());
    }
    return 0;
}

// ---- Reloads in this process ---------------------------------------------------------------

double OwnResidentMb() {
    return double(StatusField(getpid(), "VmRSS")) / 1024;
}

// Bytes the program holds from the heap (the allocator's arenas and its own mappings), and of
// them the bytes in use.
std::pair<double, double> HeapMb() {
    const struct mallinfo2 info = mallinfo2();
    return {double(info.arena + info.hblkhd) / (1 << 20),
            double(info.uordblks + info.hblkhd) / (1 << 20)};
}

// Textures that exist in the view's context. Mesa hands out ever higher names, some ten a
// reload: the names looked at grow with the reloads.
int LiveTextures(TMainWindow& form, int reloads) {
    form.View->MakeCurrent();
    int count = 0;
    for (GLuint name = 1; name < GLuint(1000 + 50 * reloads); ++name) {
        count += glIsTexture(name) ? 1 : 0;
    }
    return count;
}

int RunReloads(const TOptions& options) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "disc";
    fs::copy(options.Disc, folder, fs::copy_options::recursive);
    TMainWindow::ErrorBox = [](const QString& text, const QString&) {
        std::fprintf(stderr, "soak: error box: %s\n", text.toLocal8Bit().constData());
    };
    TMainWindow form(folder.string());
    if (form.StartFailed) {
        return 1;
    }
    TMediaControls media(form.Session());
    form.move(0, 0);
    form.show();
    if (!appsupport::ProcessUntil([&] { return form.FrameCount >= 3; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "soak: the window drew no frames\n");
        return 1;
    }
    std::printf("%8s %12s %12s %12s %9s %14s %14s\n", "reloads", "resident MB", "heap held MB",
                "heap used MB", "textures", "resident kB/r", "heap used kB/r");
    double lastResident = 0;
    double lastUsed = 0;
    int lastCount = 0;
    const auto report = [&](int count) {
        const double resident = OwnResidentMb();
        const auto [held, used] = HeapMb();
        std::printf("%8d %12.1f %12.1f %12.2f %9d", count, resident, held, used,
                    LiveTextures(form, count));
        if (count > lastCount && lastCount > 0) {
            std::printf(" %+14.2f %+14.3f", (resident - lastResident) * 1024 / (count - lastCount),
                        (used - lastUsed) * 1024 / (count - lastCount));
        }
        std::printf("\n");
        std::fflush(stdout);
        lastResident = resident;
        lastUsed = used;
        lastCount = count;
    };
    form.Session().Execute(TCommand::Play);
    for (int done = 0; done < options.Reloads;) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(&form, &press);
        ++done;
        const std::uint64_t frames = form.FrameCount;
        if (form.Session().ReloadCount() != std::uint64_t(done) ||
            !appsupport::ProcessUntil([&] { return form.FrameCount > frames; },
                                      std::chrono::seconds(10))) {
            std::fprintf(stderr, "soak: reload %d did not come or drew no frame\n", done);
            return 1;
        }
        form.Session().Execute(TCommand::Next);
        if (done == 10 || done == 100 || done == 500 || done % 1000 == 0 ||
            done == options.Reloads) {
            report(done);
        }
    }
    form.close();
    return 0;
}

} // namespace

// ---- main ----------------------------------------------------------------------------------

int main(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value != nullptr && option == "--minutes") {
            options.Minutes = std::atof(value);
        } else if (value != nullptr && option == "--seed") {
            options.Seed = std::strtoull(value, nullptr, 10);
        } else if (value != nullptr && option == "--player") {
            options.Player = QString::fromLocal8Bit(value);
        } else if (value != nullptr && option == "--disc") {
            options.Disc = value;
        } else if (value != nullptr && option == "--wrap") {
            const std::optional<QStringList> words =
                soak::SplitCommand(QString::fromLocal8Bit(value));
            if (!words) {
                std::fprintf(stderr,
                             "soak: --wrap %s leaves a quote open or ends in a "
                             "backslash\n",
                             value);
                return 2;
            }
            options.Wrap = *words;
        } else if (value != nullptr && option == "--compositor" &&
                   (std::string(value) == "weston" || std::string(value) == "sway")) {
            options.Compositor = std::string(value) == "weston"
                                     ? waylandsession::TCompositor::Weston
                                     : waylandsession::TCompositor::Sway;
        } else if (value != nullptr && option == "--sound" &&
                   (std::string(value) == "dummy" || std::string(value) == "pulseaudio" ||
                    std::string(value) == "pipewire")) {
            options.Sound = std::string(value) == "dummy"        ? TSound::Dummy
                            : std::string(value) == "pulseaudio" ? TSound::PulseAudio
                                                                 : TSound::PipeWire;
        } else if (value != nullptr && option == "--driver") {
            options.Driver = QString::fromLocal8Bit(value);
        } else if (value != nullptr && option == "--deadline" && std::atof(value) > 0) {
            options.DeadlineSeconds = std::atof(value);
        } else if (value != nullptr && option == "--keep") {
            options.Keep = value;
        } else if (value != nullptr && option == "--reloads") {
            options.Reloads = std::atoi(value);
        } else {
            std::fprintf(stderr,
                         "usage: soak [--minutes M] [--seed N] [--player PATH] [--disc FOLDER] "
                         "[--wrap \"COMMAND ARGS\"]\n"
                         "            [--compositor weston|sway] [--sound "
                         "dummy|pulseaudio|pipewire] [--driver SDL_DRIVER]\n"
                         "            [--deadline SECONDS] [--keep FOLDER]\n"
                         "       soak --reloads N [--disc FOLDER]\n");
            return 2;
        }
    }
    if (options.Reloads > 0) {
        InitImageLibrary();
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
            qputenv("SDL_AUDIODRIVER", "dummy");
        }
        QApplication application(argc, argv);
        return RunReloads(options);
    }
    QCoreApplication application(argc, argv);
    if (options.Player.isEmpty()) {
        options.Player = programrun::ProgramPath();
    }
    return RunSoak(options);
}
