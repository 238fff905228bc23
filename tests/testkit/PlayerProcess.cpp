// The built player as a process of its own, watched through its standard error and its sound.
#include "PlayerProcess.h"

#include "AppSupport.h"
#include "ProgramRun.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace playerprocess {

// Frame i is the samples 2i and 2i + 1, so the sum is divided by twice the frame count: two frames
// of 3, -3, 3, -3 give 36 / 4 = 9 and a result of 3. An empty range gives 0 instead of a division
// by zero. toFrame must not exceed the frames held, as nothing checks it.
double Rms(const Frames& samples, std::size_t fromFrame, std::size_t toFrame) {
    double sum = 0.0;
    for (std::size_t i = 2 * fromFrame; i < 2 * toFrame; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return toFrame > fromFrame ? std::sqrt(sum / (2.0 * static_cast<double>(toFrame - fromFrame)))
                               : 0.0;
}

TPlayer::TPlayer(const QStringList& arguments, const std::filesystem::path& audioFile,
                 const QProcessEnvironment& base, const QString& program)
    : AudioFile(audioFile) {
    // The inserts come after the copy, so they win over the same variables in base.
    QProcessEnvironment environment = base;
    environment.insert("MUSICDISC_TRACE_STATUS", "1");
    if (!audioFile.empty()) {
        environment.insert("SDL_AUDIODRIVER", "disk");
        environment.insert("SDL_DISKAUDIOFILE", QString::fromStdString(audioFile.string()));
        // Removed so that a value inherited from base cannot change the pace.
        environment.remove("SDL_DISKAUDIODELAY"); // real time
    }
    // Must come before start, as a running process keeps the environment it was given. start
    // itself does not wait; Started does.
    Process.setProcessEnvironment(environment);
    Process.start(program.isEmpty() ? programrun::ProgramPath() : program, arguments);
}

TPlayer::~TPlayer() {
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

void TPlayer::Poll() {
    Process.waitForReadyRead(20);
    const std::string read = Process.readAllStandardError().toStdString();
    Printed += read;
    Pending += read;
    // Takes whole lines only; a tail without its newline stays in Pending until a later call
    // completes it. "status: A\ntime: 0" yields the status "A" and leaves "time: 0".
    for (std::size_t end; (end = Pending.find('\n')) != std::string::npos;) {
        const std::string line = Pending.substr(0, end);
        Pending.erase(0, end + 1);
        // The prefixes of 8 and 6 characters are cut off for statuses and times, while messages
        // keep theirs.
        if (line.starts_with("status: ")) {
            Statuses.push_back(line.substr(8));
        } else if (line.starts_with("time: ")) {
            Times.push_back(line.substr(6));
        } else if (line.starts_with("musicdisc: ")) {
            Messages.push_back(line);
        } else {
            Lines.push_back(line);
        }
    }
    if (AudioFile.empty()) {
        return;
    }
    std::ifstream in(AudioFile, std::ios::binary);
    // Sound counts samples of two bytes, so reading resumes just after the last one kept: 4410
    // samples give offset 8820.
    in.seekg(static_cast<std::streamoff>(Sound.size() * 2));
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A frame is 4 bytes. Of 10 new bytes 8 are used, and the other 2 are read again next time
    // because the offset comes from Sound.
    const std::size_t whole = bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 2) {
        // Low byte first: 0x34 0x12 becomes 0x1234. The casts to unsigned stop a negative char
        // from spreading its sign over the high byte.
        Sound.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                  (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    }
}

std::string TPlayer::Describe() {
    // Gives a process that is just ending a moment, so that the state below is its final one.
    Process.waitForFinished(100);
    const std::string state = Process.state() != QProcess::NotRunning ? "running"
                              : Process.exitStatus() == QProcess::CrashExit
                                  ? "ended by a signal"
                                  : "exited with status " + std::to_string(Process.exitCode());
    std::string messages;
    for (const std::string& line : Messages) {
        messages += line + '\n';
    }
    // This takes the remaining output from the process, so a later Poll will not see it.
    return state + ", messages:\n" + messages + "unread standard error:\n" + Pending +
           Process.readAllStandardError().toStdString();
}

bool TPlayer::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    return appsupport::ProcessUntil(
        [&] {
            // Polling first lets the condition judge fresh data. The condition runs once per look,
            // so it must bear being repeated.
            Poll();
            return ready();
        },
        limit, PollPause);
}

bool TPlayer::WaitForStatus(const std::string& text) {
    // Compares the newest status only. One that was already replaced when the look happens does
    // not count, though it is still in Statuses.
    return WaitFor([&] { return Status() == text; });
}

bool TPlayer::WaitForFrames(std::size_t frames) {
    return WaitFor([&] { return SoundFrames() >= frames; });
}

bool TPlayer::WaitForMessage(const std::string& text, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            // Searches everything since the start, so a message printed before the call also
            // satisfies it.
            return std::any_of(Messages.begin(), Messages.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        },
        limit);
}

std::size_t TPlayer::WaitForSilence(std::size_t fromFrame, std::size_t frames) {
    std::size_t start = SoundFrames();
    WaitFor([&] {
        // Recomputed on each look as the frame after the last sound. From frame 100 with sound up
        // to 149, start is 150, and 50 frames of silence need 200 frames captured.
        start = fromFrame;
        for (std::size_t i = fromFrame; i < SoundFrames(); ++i) {
            if (Sound[2 * i] != 0 || Sound[2 * i + 1] != 0) {
                start = i + 1;
            }
        }
        return SoundFrames() >= start + frames;
    });
    return start;
}

std::size_t TPlayer::WaitForSound(std::size_t fromFrame, std::size_t frames) {
    std::size_t start = SoundFrames();
    WaitFor([&] {
        start = FirstSound(Sound, fromFrame);
        // FirstSound gives the frame count when it finds nothing, which the first test rules out.
        // The frames that follow the start need not be loud.
        return start < SoundFrames() && SoundFrames() >= start + frames;
    });
    return start;
}

QString TPlayer::FindWindow(const QString& title, std::chrono::milliseconds limit) {
    const auto xdotool = [](const QStringList& arguments) {
        // Trimmed because the tool ends its output with a newline, which would spoil the exact
        // title comparison.
        return QString::fromStdString(programrun::RunTool("xdotool", arguments, 10000).Out)
            .trimmed();
    };
    QString window;
    appsupport::ProcessUntil(
        [&] {
            const QString found =
                xdotool({"search", "--onlyvisible", "--pid", QString::number(Process.processId())});
            for (const QString& candidate : found.split('\n', Qt::SkipEmptyParts)) {
                if (xdotool({"getwindowname", candidate}) == title) {
                    window = candidate;
                    break;
                }
            }
            return !window.isEmpty();
        },
        limit, PollPause);
    return window;
}

double TPlayer::NextLevel() {
    Poll();
    // With 100000 frames captured, from is 122050, and the level covers the frames up to 144100.
    const std::size_t from = SoundFrames() + Rate / 2;
    if (!WaitFor([&] { return SoundFrames() >= from + Rate / 2; })) {
        return -1.0;
    }
    return Rms(Sound, from, from + Rate / 2);
}

std::size_t FirstSound(const Frames& samples, std::size_t fromFrame) {
    for (std::size_t i = 2 * fromFrame; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            // Halving turns a sample index into its frame: sample 7, the right channel of frame 3,
            // gives 3.
            return i / 2;
        }
    }
    return samples.size() / 2;
}

bool IsSilent(const Frames& samples, std::size_t fromFrame, std::size_t toFrame) {
    // Needs fromFrame <= toFrame <= the frame count, as the iterators are not checked; an empty
    // range counts as silent.
    return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(2 * fromFrame),
                       samples.begin() + static_cast<std::ptrdiff_t>(2 * toFrame),
                       [](std::int16_t sample) { return sample == 0; });
}

std::size_t CommonRun(const Frames& a, std::size_t start, const Frames& b, std::size_t bStart) {
    std::size_t frames = 0;
    // The + 1 makes sure both channels of a frame exist before they are compared. A start past the
    // end gives 0.
    while (2 * (start + frames) + 1 < a.size() && 2 * (bStart + frames) + 1 < b.size() &&
           a[2 * (start + frames)] == b[2 * (bStart + frames)] &&
           a[2 * (start + frames) + 1] == b[2 * (bStart + frames) + 1]) {
        ++frames;
    }
    return frames;
}

long FindMatch(const Frames& captured, std::size_t aroundFrame, const Frames& reference,
               std::size_t referenceFrame, std::size_t length, std::size_t search) {
    // Stops the unsigned subtraction from wrapping: around 100 with search 300, the scan starts at
    // 0.
    const std::size_t first = aroundFrame > search ? aroundFrame - search : 0;
    for (std::size_t at = first; at <= aroundFrame + search; ++at) {
        // Both ends of the range are tried, and the earliest match wins, not the nearest to
        // aroundFrame. Positions past the end just give short runs.
        if (CommonRun(captured, at, reference, referenceFrame) >= length) {
            return static_cast<long>(at);
        }
    }
    return -1;
}

} // namespace playerprocess
