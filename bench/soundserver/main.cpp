// The player through a real sound server, as desktops run it: PulseAudio, and PipeWire with
// WirePlumber and its PulseAudio server, each started here without a desktop session. The player
// plays a disc of one long stream whose every frame says which frame it is; the server's null
// sink is recorded, and any break in the frame count is a gap (inserted silence, lost or repeated
// frames). Then the player is paused and resumed over its media controls, and the time until the
// recording falls silent and sounds again is taken.
//   soundserver [--seconds S] [--pauses N] [--player PATH] [--servers pulseaudio,pipewire]
//               [--driver pulseaudio|pipewire]   (SDL's driver; its own choice without)
// Per server and load (idle, two busy processes hashing an endless stream): gaps a minute, the
// frames lost, and the median and largest pause and resume latency in milliseconds.
#include "PlayerProcess.h"
#include "ProgramRun.h"
#include "SoundServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using soundserver::TRecorder;
using soundserver::TServer;
using soundserver::TSoundServer;

namespace {

constexpr int Rate = 44100;
QString Driver; // SDL's driver for the player; empty for its own choice

// A method of the player's media controls, called as a desktop's controls call it.
bool Call(const QString& method) {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.mpris.MediaPlayer2.musicdisc", "/org/mpris/MediaPlayer2",
        "org.mpris.MediaPlayer2.Player", method));
    return reply.type() == QDBusMessage::ReplyMessage;
}

struct TGaps {
    int Breaks = 0;
    std::uint64_t LostFrames = 0; // frames skipped or replaced by silence
    double Seconds = 0;
};

// Breaks in the frame count from the first frame of the signal on.
TGaps CountGaps(const std::vector<std::int16_t>& samples) {
    TGaps gaps;
    std::optional<std::uint32_t> expected;
    std::size_t first = 0;
    std::size_t last = 0;
    bool inBreak = false;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const long number = soundserver::FrameNumber(samples[i], samples[i + 1]);
        const std::optional<std::uint32_t> n =
            number < 0 ? std::nullopt
                       : std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
        if (!expected) {
            if (n) {
                expected = *n + 1;
                first = i / 2;
            }
            continue;
        }
        if (n && *n == *expected) {
            ++*expected;
            inBreak = false;
            last = i / 2;
            continue;
        }
        if (!inBreak) {
            ++gaps.Breaks;
            inBreak = true;
        }
        if (n) {
            gaps.LostFrames += *n > *expected ? *n - *expected : *expected - *n;
            expected = *n + 1;
            inBreak = false;
            last = i / 2;
        } else {
            ++gaps.LostFrames;
        }
    }
    gaps.Seconds = double(last - first) / Rate;
    return gaps;
}

struct TLatency {
    std::vector<double> Pause;
    std::vector<double> Resume;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The recording with the time each of its frames left the server: frame f at Offset + f / Rate
// milliseconds of Clock, Offset being the least delay seen between a frame's place in the
// stream and its arrival here (the monitor hands on whole blocks, late by up to a block).
class TTimedRecording {
public:
    explicit TTimedRecording(TRecorder& recorder) : Recorder(recorder) { Clock.start(); }
    double Now() const { return double(Clock.nsecsElapsed()) / 1e6; }
    bool Poll() {
        const bool running = Recorder.Poll();
        Offset = std::min(Offset, Now() - double(Recorder.Frames()) * 1000.0 / Rate);
        return running;
    }
    double TimeOf(std::size_t frame) const { return Offset + double(frame) * 1000.0 / Rate; }
    std::size_t FrameAt(double time) const {
        return static_cast<std::size_t>(std::max(0.0, (time - Offset) * Rate / 1000.0));
    }
    // Waits for the first frame at or after from that begins 10 ms of silence (or of sound);
    // its time, or -1 when it does not come within 3 seconds.
    double WaitForChange(std::size_t from, bool silence) {
        constexpr std::size_t Window = Rate / 100;
        const double limit = Now() + 3000;
        std::size_t run = 0;
        std::size_t at = from;
        while (Now() < limit) {
            if (!Poll()) {
                return -1;
            }
            for (; at < Recorder.Frames(); ++at) {
                const bool silent =
                    Recorder.Samples[2 * at] == 0 && Recorder.Samples[2 * at + 1] == 0;
                run = silent == silence ? run + 1 : 0;
                if (run == Window) {
                    return TimeOf(at + 1 - Window);
                }
            }
        }
        return -1;
    }

private:
    TRecorder& Recorder;
    QElapsedTimer Clock;
    double Offset = 1e300;
};

struct TLoad {
    explicit TLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start("sha256sum", {"/dev/zero"});
            Busy.push_back(std::move(process));
        }
    }
    ~TLoad() {
        for (auto& process : Busy) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    std::vector<std::unique_ptr<QProcess>> Busy;
};

void RunCase(TServer kind, int busy, int seconds, int pauses, const std::string& disc,
             const QString& player) {
    std::unique_ptr<TSoundServer> server;
    try {
        server = std::make_unique<TSoundServer>(kind);
    } catch (const std::exception& error) {
        std::printf("%s: %s\n", soundserver::Name(kind), error.what());
        return;
    }
    TRecorder recorder(*server);
    QProcessEnvironment environment = server->ClientEnvironment();
    if (!Driver.isEmpty()) {
        environment.insert("SDL_AUDIODRIVER", Driver);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(player, {QString::fromStdString(disc)});
    playerprocess::WaitUntil([] { return Call("Play"); }, 20000);
    const TLoad load(busy);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        recorder.Poll();
    }
    const TGaps gaps = CountGaps(recorder.Samples);

    // From the request to the first frame of silence (or of sound again) the server plays, read
    // through a recorder of short latency.
    TLatency latency;
    TRecorder quick(*server, 10);
    TTimedRecording timed(quick);
    for (int i = 0; i < pauses; ++i) {
        timed.Poll();
        double called = timed.Now();
        Call("Pause");
        const double silent = timed.WaitForChange(timed.FrameAt(called), true);
        latency.Pause.push_back(silent - called);
        called = timed.Now();
        Call("Play");
        const double sound = timed.WaitForChange(timed.FrameAt(called), false);
        latency.Resume.push_back(sound - called);
    }
    process.kill();
    process.waitForFinished(3000);
    std::printf("%-10s %-7s gaps %5.1f a minute (%d in %.0f s, %llu frames lost)  "
                "pause %3.0f ms median, %3.0f largest  resume %3.0f / %3.0f\n",
                soundserver::Name(kind), busy == 0 ? "idle" : "2 busy",
                gaps.Seconds > 0 ? gaps.Breaks * 60.0 / gaps.Seconds : 0.0, gaps.Breaks,
                gaps.Seconds, static_cast<unsigned long long>(gaps.LostFrames),
                Median(latency.Pause), Largest(latency.Pause), Median(latency.Resume),
                Largest(latency.Resume));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int seconds = 60;
    int pauses = 20;
    QString player = programrun::ProgramPath();
    std::vector<TServer> servers = {TServer::PulseAudio, TServer::PipeWire};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::atoi(argv[i + 1]);
        } else if (option == "--pauses") {
            pauses = std::atoi(argv[i + 1]);
        } else if (option == "--driver") {
            Driver = QString::fromLocal8Bit(argv[i + 1]);
        } else if (option == "--player") {
            player = QString::fromLocal8Bit(argv[i + 1]);
        } else if (option == "--servers") {
            servers.clear();
            const std::string list = argv[i + 1];
            if (list.find("pulseaudio") != std::string::npos) {
                servers.push_back(TServer::PulseAudio);
            }
            if (list.find("pipewire") != std::string::npos) {
                servers.push_back(TServer::PipeWire);
            }
        }
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "run under dbus-run-session: the player is paused over its media "
                             "controls\n");
        return 2;
    }
    testsupport::TempDir dir;
    const std::string disc = soundserver::NumberedDisc(dir.Path(), seconds + pauses * 2 + 60);
    std::printf("player %s, %d s a case, %d pauses\n", player.toLocal8Bit().constData(), seconds,
                pauses);
    for (const TServer server : servers) {
        for (const int busy : {0, 2}) {
            RunCase(server, busy, seconds, pauses, disc, player);
        }
    }
    return 0;
}
