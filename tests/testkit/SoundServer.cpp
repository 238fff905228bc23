// PulseAudio and PipeWire started by hand, without a desktop session or systemd, for the tests and
// the benchmarks.
#include "SoundServer.h"

#include "AppSupport.h"
#include "AudioSupport.h"
#include "DiscFixture.h"
#include "ProgramRun.h"
#include "SoundWriter.h"

#include <sndfile.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace soundserver {

namespace {

namespace fs = std::filesystem;

// Runs a private PulseAudio or PipeWire in a temporary folder, records what its null sink plays
// and writes discs whose frames can be recognised in the recording. The constructor fills
// Environment once, and the daemons and pactl calls run with it; a client gets two of its values
// through ClientEnvironment. Writers and decoders share a number layout and must change in pairs:
// NumberedDisc with FrameNumber, TrackSamples with TrackFrameOf. StartLimit bounds each wait by
// itself, so a start with several waits can take longer in all.
constexpr std::chrono::milliseconds StartLimit{20000};

QString Text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
// afterwards. It needs a writable buffer, hence the std::string.
fs::path MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "musicdisc-sound-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the sound server");
    }
    return pattern;
}

// Drops what the tool printed and keeps the verdict: true when it ended within 10 seconds with
// exit code 0.
bool RunQuietly(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    return programrun::RunTool(program, arguments, 10000, environment).Succeeded();
}

} // namespace

const char* Name(TServer server) {
    return server == TServer::PulseAudio ? "PulseAudio" : "PipeWire";
}

TSoundServer::TSoundServer(TServer server) : Kind(server), Root(MakeFolder()) {
    for (const char* folder : {"run", "home", "config/pipewire/pipewire.conf.d", "state"}) {
        fs::create_directories(Root / folder);
    }
    // The runtime folder must be open to its owner alone, as XDG asks of XDG_RUNTIME_DIR.
    fs::permissions(Root / "run", fs::perms::owner_all);
    // Environment starts out empty, so the daemons see what is inserted here and nothing of the
    // caller's session, such as its bus address or its own sound server.
    Environment.insert("PATH", qEnvironmentVariable("PATH"));
    Environment.insert("HOME", Text(Root / "home"));
    Environment.insert("XDG_RUNTIME_DIR", Text(Root / "run"));
    Environment.insert("XDG_CONFIG_HOME", Text(Root / "config"));
    Environment.insert("XDG_STATE_HOME", Text(Root / "state"));
    // pulseaudio and pipewire-pulse both put their socket at pulse/native below the runtime
    // folder, so one address serves either kind.
    Environment.insert("PULSE_SERVER", "unix:" + Text(Root / "run/pulse/native"));
    if (server == TServer::PipeWire) {
        // The graph runs at the tracks' rate, and WirePlumber wants a session bus.
        std::ofstream(Root / "config/pipewire/pipewire.conf.d/10-rate.conf")
            << "context.properties = {\n"
               "    default.clock.rate = 44100\n"
               "    default.clock.allowed-rates = [ 44100 ]\n"
               "}\n";
        // This address is used twice: dbus-daemon listens on it, and the daemons started later
        // find the bus by it through Environment.
        const QString address = "unix:path=" + Text(Root / "run/bus");
        Environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        // The bus is held apart from Processes, so it keeps running through Kill and a later
        // Start, which deal with the sound daemons alone.
        Bus = std::make_unique<QProcess>();
        Bus->setProcessEnvironment(Environment);
        Bus->setProcessChannelMode(QProcess::MergedChannels);
        Bus->start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address});
        Bus->waitForStarted(10000);
        // The bus makes its socket some time after its process has started, and the daemons
        // launched by Start need it there.
        appsupport::ProcessUntil([&] { return fs::exists(Root / "run/bus"); }, StartLimit,
                                 std::chrono::milliseconds(20));
    }
    Start();
}

TSoundServer::~TSoundServer() {
    // All daemons are asked to end before any is waited for, so they shut down side by side. One
    // that is still there after its 3 seconds is killed.
    for (auto& process : Processes) {
        process->terminate();
    }
    for (auto& process : Processes) {
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    if (Bus) {
        Bus->terminate();
        Bus->waitForFinished(3000);
    }
    // The folder goes last, since the processes keep their sockets and state in it. The error_code
    // form keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(Root, error);
}

// Success here means that the program was launched, not that it is ready to serve; Start waits for
// that separately. The channels are merged because Log reads standard output alone.
void TSoundServer::StartProcess(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    if (!process->waitForStarted(10000)) {
        throw std::runtime_error("cannot start " + program.toStdString());
    }
    Processes.push_back(std::move(process));
}

// Asks through the client protocol instead of looking for the socket file, which can exist before
// the server answers or be left over from a killed one.
bool TSoundServer::WaitForServer() {
    return appsupport::ProcessUntil([&] { return RunQuietly("pactl", {"info"}, Environment); },
                                    StartLimit, std::chrono::milliseconds(50));
}

void TSoundServer::Start() {
    // Destroying the old QProcess objects kills what still runs and discards their unread output,
    // so Log then covers the new start only.
    Processes.clear();
    // Kept as one string because the two servers take it differently: pulseaudio wants module and
    // settings in a single -L argument, pactl wants each setting as an argument of its own.
    const QString sink = QStringLiteral("sink_name=%1 rate=44100 channels=2 format=s16le")
                             .arg(QString::fromLatin1(SinkName));
    if (Kind == TServer::PulseAudio) {
        // With -n the default script is not loaded, so the modules named here make up the whole
        // setup. The daemon stays in the foreground so that its QProcess can signal it, and does
        // not leave when no client is connected. Anonymous access is needed because
        // ClientEnvironment does not hand out this server's HOME, where its cookie would be.
        StartProcess("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1",
                                    "--log-target=stderr", "-L", "module-null-sink " + sink, "-L",
                                    "module-native-protocol-unix auth-anonymous=1", "-L",
                                    "module-default-device-restore"});
        if (!WaitForServer()) {
            throw std::runtime_error("PulseAudio did not start:\n" + Log());
        }
        return;
    }
    // A server killed before leaves its sockets behind: the new one is waited for, not those.
    std::error_code ignored;
    for (const char* stale : {"run/pipewire-0", "run/pipewire-0.lock", "run/pipewire-0-manager",
                              "run/pipewire-0-manager.lock"}) {
        fs::remove(Root / stale, ignored);
    }
    StartProcess("pipewire", {});
    // wireplumber and pipewire-pulse are clients of pipewire, so its socket has to be there before
    // they start.
    appsupport::ProcessUntil([&] { return fs::exists(Root / "run/pipewire-0"); }, StartLimit,
                             std::chrono::milliseconds(20));
    StartProcess("wireplumber", {});
    StartProcess("pipewire-pulse", {});
    const auto fail = [&](const std::string& step) {
        throw std::runtime_error("PipeWire did not start (" + step + "):\n" + Log());
    };
    if (!WaitForServer()) {
        fail("no answer to pactl info");
    }
    // Splitting at the spaces gives pactl sink_name=..., rate=44100 and the rest as separate
    // arguments.
    if (!RunQuietly("pactl", QStringList{"load-module", "module-null-sink"} + sink.split(' '),
                    Environment)) {
        fail("no null sink");
    }
    // The sink's node is made after load-module answers: it can be chosen once it is there.
    if (!appsupport::ProcessUntil(
            [&] {
                return RunQuietly("pactl", {"set-default-sink", SinkName}, Environment);
            },
            StartLimit, std::chrono::milliseconds(50))) {
        fail("the null sink cannot be made the default");
    }
}

// All are signalled before the first wait, so the whole server goes down at nearly the same
// moment. The ended QProcess objects stay in Processes, which lets Log still read their last
// output until Start clears them.
void TSoundServer::Kill() {
    for (auto& process : Processes) {
        process->kill();
    }
    for (auto& process : Processes) {
        process->waitForFinished(3000);
    }
}

// Changes only what leads a client to this server; HOME and everything else stay as in base.
// SDL_AUDIODRIVER is taken out because a value set by the caller would force a driver.
QProcessEnvironment TSoundServer::ClientEnvironment(const QProcessEnvironment& base) const {
    QProcessEnvironment environment = base;
    environment.remove("SDL_AUDIODRIVER");
    environment.insert("XDG_RUNTIME_DIR", Environment.value("XDG_RUNTIME_DIR"));
    environment.insert("PULSE_SERVER", Environment.value("PULSE_SERVER"));
    return environment;
}

std::string TSoundServer::Log() const {
    std::string log;
    for (const auto& process : Processes) {
        // Reading empties the process's buffer, so a second call returns only what was printed
        // since the first.
        log += process->program().toStdString() + ":\n" +
               process->readAllStandardOutput().toStdString() + "\n";
    }
    return log;
}

// Asks for the sink's own rate, channels and sample format, so nothing is converted on the way.
// Poll relies on this layout of 4 bytes a frame. If parec does not start, Poll returns false.
TRecorder::TRecorder(const TSoundServer& server, int latencyMs) {
    Process.setProcessEnvironment(server.ClientEnvironment());
    Process.start("parec", {"--device=" + QString::fromLatin1(SinkName) + ".monitor",
                            "--format=s16le", "--rate=44100", "--channels=2",
                            "--latency-msec=" + QString::number(latencyMs), "--raw"});
    Process.waitForStarted(10000);
}

TRecorder::~TRecorder() {
    Process.kill();
    Process.waitForFinished(3000);
}

bool TRecorder::Poll() {
    Process.waitForReadyRead(20);
    Pending += Process.readAllStandardOutput();
    // Only whole frames are taken, so left and right never swap places. With 10 bytes pending, 8
    // become four samples and 2 wait for the next call.
    const qsizetype whole = Pending.size() / 4 * 4;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Pending.constData());
    for (qsizetype i = 0; i < whole; i += 2) {
        // The low byte comes first. The bytes are read unsigned so that a low byte of 0x80 or more
        // does not spread its sign into the high one: FF FF gives 65535, which the cast turns into
        // -1.
        Samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    Pending.remove(0, whole);
    // Checked after the data is taken, so a call that returns false may still have added samples.
    return Process.state() != QProcess::NotRunning;
}

std::string NumberedDisc(const std::filesystem::path& folder, int seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * 44100 * 2);
    for (std::uint32_t n = 0; n < samples.size() / 2; ++n) {
        // The left channel counts 1 to 16384 and the right one counts the rounds, both from 1 so
        // that no frame is silent. Frame 20000 is one round and 3616, written as (3617, 2);
        // FrameNumber turns this back into 1 * 16384 + 3616.
        samples[2 * n] = static_cast<std::int16_t>((n & 0x3fff) + 1);
        samples[2 * n + 1] = static_cast<std::int16_t>((n >> 14) + 1);
    }
    const std::vector<std::uint8_t> wav =
        testsupport::WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
    std::vector<testsupport::ZipMember> members = discfixture::CompleteDisc();
    // The description and the archive have to agree: the song list names numbered.wav alone, so
    // the first sound is replaced under that name. The second stays in the archive as a file that
    // no list mentions.
    for (testsupport::ZipMember& member : members) {
        if (member.Name == "musicdisc.xml") {
            member.Bytes = discfixture::Description(
                "Numbered",
                {{"songlist", {}, {{"numbered.wav", "Numbered Frames", "Signal", "9:99", "1"}}},
                 {"imagelist", {"flake.bmp"}, {}},
                 {"materiallist", {"snow.ini", "spheres.ini"}, {}},
                 {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}}});
        } else if (member.Name == "one.wav") {
            member = {"numbered.wav", std::string(wav.begin(), wav.end()), true};
        } else if (member.Name == "two.wav") {
            member.Name = "unused.wav";
        }
    }
    const std::filesystem::path path = folder / "numbered.zip";
    testsupport::WriteZip(path, members);
    return path.string();
}

std::vector<std::int16_t> TrackSamples(const std::vector<TDiscTrack>& tracks, std::size_t t) {
    if (!tracks[t].Module.empty()) {
        return testsupport::ReferenceModuleRender(tracks[t].Module);
    }
    std::vector<std::int16_t> samples(tracks[t].Frames * 2);
    for (std::size_t n = 0; n < tracks[t].Frames; ++n) {
        samples[2 * n] = static_cast<std::int16_t>((n & 0x3fff) + 1);
        // The track sits in the high byte and the round in the low one. Frame 40000 of track 2 is
        // two rounds and 7232, written as (7233, 770), since 256 * 3 + 2 = 770. A track number
        // above 126 would overflow the sample, and a round above 255 would run into the next
        // track's range.
        samples[2 * n + 1] = static_cast<std::int16_t>(256 * (t + 1) + (n >> 14));
    }
    return samples;
}

std::string TrackDisc(const std::filesystem::path& folder, const std::vector<TDiscTrack>& tracks) {
    std::vector<discfixture::Song> songs;
    std::vector<std::string> spheres;
    std::vector<testsupport::ZipMember> members = discfixture::CompleteDisc();
    std::erase_if(members, [](const testsupport::ZipMember& member) {
        return member.Name == "one.wav" || member.Name == "two.wav";
    });
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const bool module = !tracks[t].Module.empty();
        // Places count from 0 while names count from 1, so the stream at place 1 is track2.flac.
        // Modules keep .mod at either kind of place.
        const bool flac = t % 2 == 1;
        const std::string name = "track" + std::to_string(t + 1) +
                                 (module ? ".mod"
                                  : flac ? ".flac"
                                         : ".wav");
        std::vector<std::uint8_t> bytes = tracks[t].Module;
        if (!module) {
            bytes =
                testsupport::WriteSound((flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16,
                                        44100, 2, TrackSamples(tracks, t));
            if (bytes.empty()) {
                throw std::runtime_error("libsndfile cannot write " + name);
            }
        }
        songs.push_back(
            {name, "Track " + std::to_string(t + 1), "Signal", "0:01", module ? "0" : "1"});
        // One sphere is named for each track, and kugeln.obj is rebuilt from these names below, so
        // the mesh always has as many spheres as the disc has songs.
        spheres.push_back("sphere" + std::to_string(t));
        members.push_back({name, std::string(bytes.begin(), bytes.end()), true});
    }
    // A pass of its own after the loop, because the description and the mesh need the finished
    // lists of songs and spheres.
    for (testsupport::ZipMember& member : members) {
        if (member.Name == "musicdisc.xml") {
            member.Bytes = discfixture::Description(
                "Track Changes",
                {{"songlist", {}, songs},
                 {"imagelist", {"flake.bmp"}, {}},
                 {"materiallist", {"snow.ini", "spheres.ini"}, {}},
                 {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}}});
        } else if (member.Name == "kugeln.obj") {
            member.Bytes = discfixture::TetrahedraObj(spheres, "spheres");
        }
    }
    const std::filesystem::path path = folder / "tracks.zip";
    testsupport::WriteZip(path, members);
    return path.string();
}

std::optional<TTrackFrame> TrackFrameOf(std::int16_t left, std::int16_t right) {
    // Silence is (0, 0) and fails here, as does any pair outside the ranges TrackSamples writes:
    // left 1 to 16384, right from 256, the first round of track 0.
    if (left <= 0 || left > 0x4000 || right < 256) {
        return std::nullopt;
    }
    // Undoes the packing of TrackSamples: for (7233, 770), 770 / 256 - 1 is track 2, the remainder
    // 2 gives 32768, and 7232 more makes frame 40000.
    return TTrackFrame{static_cast<std::size_t>(right / 256 - 1),
                       (static_cast<std::size_t>(right % 256) << 14) |
                           static_cast<std::size_t>(left - 1)};
}

long FrameNumber(std::int16_t left, std::int16_t right) {
    if (left <= 0 || right <= 0) {
        return -1;
    }
    return (static_cast<long>(right - 1) << 14) | static_cast<long>(left - 1);
}

} // namespace soundserver
