// A real sound server for the tests, as desktops run them but without a desktop session:
// PulseAudio, or PipeWire with WirePlumber and its PulseAudio server, each with a null sink at
// 44100 Hz as the default sink, whose monitor a recorder reads back bit for bit.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soundserver {

enum class TServer { PulseAudio, PipeWire };

const char* Name(TServer server);

// The null sink that takes what the clients play.
inline constexpr const char* SinkName = "musicdisc_test";

class TSoundServer {
public:
    // Starts the server in runtime and configuration folders of its own and waits until it takes
    // clients; throws std::runtime_error with what it printed when it does not.
    explicit TSoundServer(TServer server);
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    TServer Server() const { return Kind; }
    // The environment of a client of this server; SDL picks its driver as on a desktop.
    QProcessEnvironment ClientEnvironment(
        const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    // Kills the server's processes at once (SIGKILL), as a crash would.
    void Kill();
    // Starts the server again after Kill, with its null sink.
    void Start();
    // What the server printed, for failure reports.
    std::string Log() const;

private:
    void StartProcess(const QString& program, const QStringList& arguments);
    bool WaitForServer();

    TServer Kind;
    std::filesystem::path Root; // runtime, configuration and home folders
    QProcessEnvironment Environment;
    std::vector<std::unique_ptr<QProcess>> Processes; // the bus, then the server's daemons
    std::unique_ptr<QProcess> Bus;                    // PipeWire's session bus
};

// What the null sink plays, read from its monitor as interleaved stereo s16 frames.
class TRecorder {
public:
    // latencyMs: the recorder's own buffer. A short one tells more exactly when a frame played,
    // but under load it drops frames of its own now and then (PipeWire's, beside two busy
    // processes), which would read as gaps of the player.
    explicit TRecorder(const TSoundServer& server, int latencyMs = 200);
    ~TRecorder();
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    // Reads what arrived since the last call; false when the recorder has ended.
    bool Poll();
    std::vector<std::int16_t> Samples;
    std::size_t Frames() const { return Samples.size() / 2; }

private:
    QProcess Process;
    QByteArray Pending;
};

// A disc of one long stream whose every frame carries its own number, so that a recording tells
// which frame it heard: frame n is (n mod 16384 + 1, n / 16384 + 1), never silent. Written as a
// zip archive into the folder; returns its path.
std::string NumberedDisc(const std::filesystem::path& folder, int seconds);
// The number a recorded frame carries; -1 for silence or anything that is no such frame.
long FrameNumber(std::int16_t left, std::int16_t right);

// A track of a disc of short tracks: a stream of Frames frames that carry their track and frame
// numbers, so that a recording tells where it ended and the next began (frame n of track t is
// (n mod 16384 + 1, 256 (t + 1) + n / 16384), never silent); or, when Module is not empty, that
// tracker module. At most 127 tracks; a stream lasts at most 95 s.
struct TDiscTrack {
    std::size_t Frames = 0;
    std::vector<std::uint8_t> Module;
};
// The disc of those tracks, as a zip archive written into the folder; returns its path. Streams
// at even places are WAV, at odd places FLAC, both decoded bit for bit.
std::string TrackDisc(const std::filesystem::path& folder, const std::vector<TDiscTrack>& tracks);
// What the disc's track t decodes to at volume 100 (a module: libopenmpt's render with the
// player's settings), as interleaved stereo s16 frames.
std::vector<std::int16_t> TrackSamples(const std::vector<TDiscTrack>& tracks, std::size_t t);

struct TTrackFrame {
    std::size_t Track;
    std::size_t Frame;
};
// The track and frame a recorded frame of such a disc carries; none for silence or anything else.
std::optional<TTrackFrame> TrackFrameOf(std::int16_t left, std::int16_t right);

} // namespace soundserver
