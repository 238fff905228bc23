// The built player as a process of its own, as a person runs it: its status trace and messages
// read from standard error line by line, and, with SDL's disk driver, the sound it plays read
// back as the file grows.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace playerprocess {

constexpr std::size_t Rate = 44100; // frames a second of what the player plays
// The time for anything the player has to show, and the rest between two looks at the player or
// at what a tool says of it (each look reads a growing file or starts a tool).
constexpr std::chrono::milliseconds Patience{30000};
constexpr std::chrono::milliseconds PollPause{50};

using Frames = std::vector<std::int16_t>; // interleaved stereo s16

// The root mean square of the frames [fromFrame, toFrame) of both channels.
double Rms(const Frames& samples, std::size_t fromFrame, std::size_t toFrame);

class TPlayer {
public:
    // The player started with the arguments (a disc, or none for the one beside it) and the status
    // trace on. With audioFile set it plays through SDL's disk driver into that file in real time;
    // otherwise the environment chooses the sound output. The program is the one built beside the
    // tests unless another (an installed one) is named.
    TPlayer(const QStringList& arguments, const std::filesystem::path& audioFile,
            const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment(),
            const QString& program = {});
    ~TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    QProcess Process;
    std::vector<std::string> Statuses; // every status text shown, in order
    std::vector<std::string> Times;    // every time text shown, in order
    std::vector<std::string> Messages; // the player's own lines ("musicdisc: ..."), in order
    std::vector<std::string> Lines;    // every other line of standard error
    std::string Printed;               // all of standard error read so far, as it came
    Frames Sound;                      // every whole frame written so far (disk driver)

    bool Started() { return Process.waitForStarted(10000); }
    // Reads what the player printed and played since the last call.
    void Poll();
    // What became of the process, and what it printed that was not read yet: for failure reports.
    std::string Describe();
    std::size_t SoundFrames() const { return Sound.size() / 2; }
    std::string Status() const { return Statuses.empty() ? std::string() : Statuses.back(); }
    std::string Time() const { return Times.empty() ? std::string() : Times.back(); }

    bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = Patience);
    bool WaitForStatus(const std::string& text);
    bool WaitForFrames(std::size_t frames);
    // Waits for a message that contains text; true when one was printed.
    bool WaitForMessage(const std::string& text, std::chrono::milliseconds limit = Patience);
    // Waits for a run of at least frames of silence that starts at or after fromFrame; returns
    // where that run starts, or the frame count on timeout.
    std::size_t WaitForSilence(std::size_t fromFrame, std::size_t frames);
    // Waits for sound at or after fromFrame followed by at least frames more; returns where the
    // sound starts, or the frame count on timeout.
    std::size_t WaitForSound(std::size_t fromFrame, std::size_t frames);
    // The id of the process's first shown window titled exactly title, through xdotool, looking
    // until the limit (at least once); empty when there is none.
    QString FindWindow(const QString& title, std::chrono::milliseconds limit = Patience);
    // The level of the half second that starts half a second from now (what the device had
    // buffered before then is left out); -1 when it does not come.
    double NextLevel();

private:
    std::filesystem::path AudioFile;
    std::string Pending;
};

// First frame at or after fromFrame with a non-zero sample; the frame count when none.
std::size_t FirstSound(const Frames& samples, std::size_t fromFrame);
bool IsSilent(const Frames& samples, std::size_t fromFrame, std::size_t toFrame);
// Frames from start on where a equals b from bStart on.
std::size_t CommonRun(const Frames& a, std::size_t start, const Frames& b, std::size_t bStart);
// The frame within search of aroundFrame from which captured repeats reference from
// referenceFrame on for length frames; -1 when there is none.
long FindMatch(const Frames& captured, std::size_t aroundFrame, const Frames& reference,
               std::size_t referenceFrame, std::size_t length, std::size_t search);

} // namespace playerprocess
