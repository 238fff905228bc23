// The player through a real sound server, as desktops run it: PulseAudio, and PipeWire with
// WirePlumber and its PulseAudio server, each started here without a desktop session. The server's
// null sink is recorded in two runs:
// - frames: the player plays a disc of one long stream whose every frame says which frame it is;
//   any break in the frame count is a gap (inserted silence, lost or repeated frames). Then the
//   player is paused and resumed over its media controls, and the time until the recording falls
//   silent and sounds again is taken.
// - changes: a disc of short tracks, streams (WAV and FLAC in turn) whose frames say which track
//   and frame they are and tracker modules, played round its circle more than once; at each
//   change, the frames between the last frame of one track and the first of the next (0 when the
//   change is gapless), each track held against what it decodes to, sample for sample.
//
//   soundserver [--seconds S] [--pauses N] [--player PATH] [--servers pulseaudio,pipewire]
//               [--driver pulseaudio|pipewire]   (SDL's driver; its own choice without)
//               [--runs frames,changes]
//
// Per server and load (idle, two busy processes hashing an endless stream): gaps a minute, the
// frames lost, and the median and largest pause and resume latency in milliseconds; for the
// changes, gaps a minute and the frames between the tracks at every change.
#include "AppSupport.h"
#include "ModWriter.h"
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

std::unique_ptr<TSoundServer> StartServer(TServer kind) {
    try {
        return std::make_unique<TSoundServer>(kind);
    } catch (const std::exception& error) {
        std::printf("%s: %s\n", soundserver::Name(kind), error.what());
        return nullptr;
    }
}

// Starts the player on the disc as a client of the server and plays it over its media controls.
void StartPlayer(QProcess& process, const TSoundServer& server, const std::string& disc,
                 const QString& player) {
    QProcessEnvironment environment = server.ClientEnvironment();
    if (!Driver.isEmpty()) {
        environment.insert("SDL_AUDIODRIVER", Driver);
    }
    process.setProcessEnvironment(environment);
    process.start(player, {QString::fromStdString(disc)});
    appsupport::ProcessUntil([] { return Call("Play"); }, std::chrono::milliseconds(20000),
                             playerprocess::PollPause);
}

void RunCase(TServer kind, int busy, int seconds, int pauses, const std::string& disc,
             const QString& player) {
    const std::unique_ptr<TSoundServer> server = StartServer(kind);
    if (!server) {
        return;
    }
    TRecorder recorder(*server);
    QProcess process;
    StartPlayer(process, *server, disc, player);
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

// A change from one track to another as the recording has it.
struct TChange {
    std::size_t From = 0;
    std::size_t To = 0;
    std::size_t Between = 0; // frames between the last heard of From and the first of To
    bool Whole = false;      // From was heard whole, sample for sample
};

struct TChangeGaps {
    std::vector<TChange> Changes;
    int Breaks = 0;     // places where what follows is not the next frame of the circle
    double Seconds = 0; // of the recording followed
};

// The first frame at or after from (within search frames) where the recording holds the
// beginning of reference; none when it is not there.
std::optional<std::size_t> FindStart(const std::vector<std::int16_t>& samples, std::size_t from,
                                     std::size_t search,
                                     const std::vector<std::int16_t>& reference) {
    const std::size_t length = std::min<std::size_t>(256, reference.size() / 2);
    for (std::size_t at = from; at < from + search && 2 * (at + length) <= samples.size(); ++at) {
        if (std::equal(reference.begin(), reference.begin() + static_cast<long>(2 * length),
                       samples.begin() + static_cast<long>(2 * at))) {
            return at;
        }
    }
    return std::nullopt;
}

// Follows the recording of the track disc round its circle from its first sound on: each track
// heard against what it decodes to, and the frames between it and the beginning of the next.
TChangeGaps CountChangeGaps(const std::vector<std::int16_t>& samples,
                            const std::vector<std::vector<std::int16_t>>& tracks) {
    TChangeGaps gaps;
    std::size_t longest = 0;
    for (const auto& track : tracks) {
        longest = std::max(longest, track.size() / 2);
    }
    const std::size_t first = playerprocess::FirstSound(samples, 0);
    std::optional<std::size_t> start = FindStart(samples, first, Rate, tracks[0]);
    std::size_t at = first;
    for (std::size_t t = 0; start; t = (t + 1) % tracks.size()) {
        const std::size_t heard = playerprocess::CommonRun(samples, *start, tracks[t], 0);
        at = *start + heard;
        if (2 * at >= samples.size()) {
            break; // the recording ends within the track
        }
        const bool whole = heard == tracks[t].size() / 2;
        gaps.Breaks += whole ? 0 : 1;
        const std::size_t next = (t + 1) % tracks.size();
        start = FindStart(samples, at, longest + Rate, tracks[next]);
        if (start) {
            gaps.Changes.push_back({t, next, *start - at, whole});
            gaps.Breaks += *start != at && whole ? 1 : 0;
        } else if (2 * (at + longest + Rate) < samples.size()) {
            ++gaps.Breaks; // lost: the next track does not come
        }
    }
    gaps.Seconds = double(std::min(at, samples.size() / 2) - first) / Rate;
    return gaps;
}

void RunChanges(TServer kind, int busy, int seconds, const std::string& disc,
                const std::vector<std::vector<std::int16_t>>& tracks, const QString& player) {
    const std::unique_ptr<TSoundServer> server = StartServer(kind);
    if (!server) {
        return;
    }
    TRecorder recorder(*server);
    QProcess process;
    StartPlayer(process, *server, disc, player);
    const TLoad load(busy);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        recorder.Poll();
    }
    process.kill();
    process.waitForFinished(3000);
    const TChangeGaps gaps = CountChangeGaps(recorder.Samples, tracks);
    std::size_t gapless = 0;
    std::string list;
    for (const TChange& change : gaps.Changes) {
        gapless += change.Whole && change.Between == 0 ? 1 : 0;
        list += " " + std::to_string(change.From + 1) + ">" + std::to_string(change.To + 1) + ":" +
                std::to_string(change.Between) + (change.Whole ? "" : "*");
    }
    std::printf("%-10s %-7s changes: gaps %5.1f a minute (%d in %.0f s), %zu of %zu changes "
                "gapless\n           frames between tracks (* a track not heard whole):%s\n",
                soundserver::Name(kind), busy == 0 ? "idle" : "2 busy",
                gaps.Seconds > 0 ? gaps.Breaks * 60.0 / gaps.Seconds : 0.0, gaps.Breaks,
                gaps.Seconds, gapless, gaps.Changes.size(), list.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int seconds = 60;
    int pauses = 20;
    QString player = programrun::ProgramPath();
    std::vector<TServer> servers = {TServer::PulseAudio, TServer::PipeWire};
    bool frames = true;
    bool changes = true;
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
        } else if (option == "--runs") {
            const std::string list = argv[i + 1];
            frames = list.find("frames") != std::string::npos;
            changes = list.find("changes") != std::string::npos;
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
    // Six short tracks, about 14 s round, so that a run of 20 s or more passes the wrap: every
    // kind of change (stream to stream, to a module, module to module, from a module).
    const std::vector<soundserver::TDiscTrack> tracks = {
        {2 * Rate + 113, {}},
        {3 * Rate + 7, {}},
        {0, testsupport::MakeModule(16)},
        {0, testsupport::MakeModule(10, 2)},
        {Rate * 5 / 2 + 29, {}},
        {Rate * 3 / 2 + 77, {}},
    };
    const std::string trackDisc = soundserver::TrackDisc(dir.Path(), tracks);
    std::vector<std::vector<std::int16_t>> decoded;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        decoded.push_back(soundserver::TrackSamples(tracks, t));
    }
    for (const TServer server : servers) {
        for (const int busy : {0, 2}) {
            if (frames) {
                RunCase(server, busy, seconds, pauses, disc, player);
            }
            if (changes) {
                RunChanges(server, busy, std::max(seconds, 20), trackDisc, decoded, player);
            }
        }
    }
    return 0;
}
