// The built player on the sample disc, as a person uses it: real X key presses and clicks sent to
// its window, its status texts read from its status trace, what it plays captured by SDL's disk
// driver and compared with libopenmpt's own render, and a screenshot of the window.
#include "AppSupport.h"
#include "AudioSupport.h"
#include "PlayerProcess.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using appsupport::ProcessUntil;
using playerprocess::CommonRun;
using playerprocess::Frames;
using playerprocess::IsSilent;
using playerprocess::Patience;
using playerprocess::PollPause;
using playerprocess::Rate;
using playerprocess::Rms;

namespace {

const QString DiscTitle = QStringLiteral("Lumvale X-mas EP 2k+4");
const std::string Greeting = "we wish all fellow sceners a merry xmas 2004";
const std::string TrackOne = "playing: Lumvale - First Frost";
const std::string TrackTwo = "playing: Lumvale and Kestrin - Midnight Sleighride";

constexpr std::size_t DeviceFrames = TAudioEngine::DeviceBufferFrames;
// Frames of offset searched around an expected start.
constexpr std::size_t Search = 2 * DeviceFrames;

// What xdotool printed, trimmed.
QString XdoTool(const QStringList& arguments) {
    return QString::fromStdString(programrun::RunTool("xdotool", arguments, 10000).Out).trimmed();
}

bool XdoToolSucceeds(const QStringList& arguments) {
    return programrun::RunTool("xdotool", arguments, 10000).Succeeded();
}

long FindMatch(const Frames& captured, std::size_t aroundFrame, const Frames& reference,
               std::size_t referenceFrame, std::size_t length) {
    return playerprocess::FindMatch(captured, aroundFrame, reference, referenceFrame, length,
                                    Search);
}

// The player started on the sample disc beside it, driven through the X server: key presses and
// clicks sent with xdotool, screenshots of its window.
class TPlayer : public playerprocess::TPlayer {
public:
    explicit TPlayer(const std::filesystem::path& audioFile)
        : playerprocess::TPlayer({}, audioFile) {}

    QString Window;

    bool Key(const QString& keys) {
        return XdoToolSucceeds(QStringList{"key", "--window", Window} + keys.split(' '));
    }
    // A left click at (x, y) of the window's client area.
    // Raises the window and moves the pointer to (x, y) of its client area.
    bool MovePointer(int x, int y) {
        const QStringList geometry = XdoTool({"getwindowgeometry", "--shell", Window}).split('\n');
        int left = -1;
        int top = -1;
        for (const QString& line : geometry) {
            if (line.startsWith("X=")) {
                left = line.mid(2).toInt();
            } else if (line.startsWith("Y=")) {
                top = line.mid(2).toInt();
            }
        }
        if (left < 0 || top < 0) {
            return false;
        }
        return XdoToolSucceeds({"windowraise", Window, "mousemove", "--sync",
                                QString::number(left + x), QString::number(top + y)});
    }
    // A left click at (x, y) of the window's client area, sent to the window itself so that a
    // window of another program over the spot cannot take it.
    bool Click(int x, int y) {
        return MovePointer(x, y) && XdoTool({"click", "--window", Window, "1"}).isEmpty();
    }
    // A left click where the pointer is, through the X server: it reaches the 3D view, which is
    // a window of its own inside the main window.
    bool ClickView() { return XdoToolSucceeds({"click", "1"}); }
    // The window's picture as the screen shows it, raised above any other window first.
    QImage Screenshot(const std::filesystem::path& file) {
        XdoTool({"windowraise", Window});
        programrun::RunTool("import", {"-window", Window, QString::fromStdString(file.string())},
                            30000);
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }
};

// Pixels of the area of b that differ from a's at the same place shifted to aAt.
int DifferingPixels(const QImage& a, const QPoint& aAt, const QImage& b, const QRect& area) {
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QPoint at = aAt + QPoint(x - area.left(), y - area.top());
            if (!a.valid(at) || (a.pixel(at) & 0xffffffu) != (b.pixel(x, y) & 0xffffffu)) {
                ++differing;
            }
        }
    }
    return differing;
}

// Pixels of the area whose red, green and blue satisfy the test.
int CountPixels(const QImage& image, const QRect& area,
                const std::function<bool(int r, int g, int b)>& test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += test(qRed(pixel), qGreen(pixel), qBlue(pixel)) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(EndToEnd, PlaysTheSampleDiscDrivenByKeysAndClicks) {
    const std::string archive = MUSICDISC_BINARY_DIR "/musicdisc.zip";
    const std::vector<testsupport::ZipMember> members = testsupport::ReadZip(archive);
    const auto module = std::find_if(members.begin(), members.end(), [](const auto& member) {
        return member.Name == "first_frost.xm";
    });
    ASSERT_TRUE(module != members.end() && !module->Bytes.empty())
        << "the sample disc is not built";
    const Frames reference = testsupport::ReferenceModuleRender(
        std::vector<std::uint8_t>(module->Bytes.begin(), module->Bytes.end()), 1024, 12 * Rate);
    ASSERT_EQ(reference.size(), 12 * Rate * 2);

    // The pointer rests outside the window, where it cannot steer the camera or pick a sphere.
    XdoTool({"mousemove", "--sync", "0", "0"});
    testsupport::TempDir dir;
    TPlayer player(dir / "played.raw");
    ASSERT_TRUE(player.Process.waitForStarted(10000));

    // The window carries the disc's title; the first frame greets, and nothing plays yet.
    player.Window = player.FindWindow(DiscTitle);
    ASSERT_FALSE(player.Window.isEmpty()) << "no window titled " << DiscTitle.toStdString()
                                          << "; the player is " << player.Describe();
    EXPECT_EQ(XdoTool({"getwindowname", player.Window}), DiscTitle);
    ASSERT_TRUE(player.WaitFor([&] { return !player.Statuses.empty(); }));
    EXPECT_EQ(player.Statuses.front(), Greeting);
    ASSERT_TRUE(player.WaitForFrames(Rate));
    EXPECT_TRUE(IsSilent(player.Sound, 0, player.SoundFrames()));
    EXPECT_EQ(player.Statuses, std::vector<std::string>{Greeting});

    // X plays track 1: what is played is libopenmpt's render of the module, sample for sample.
    std::size_t pressed = player.SoundFrames();
    ASSERT_TRUE(player.Key("x"));
    ASSERT_TRUE(player.WaitForStatus(TrackOne));
    std::size_t sound = player.WaitForSound(pressed, 2 * Rate);
    ASSERT_LT(sound, player.SoundFrames()) << "track 1 stays silent";
    const long started = FindMatch(player.Sound, sound, reference, 0, Rate);
    ASSERT_GE(started, 0) << "the first second differs from the module's render";
    const auto trackStart = static_cast<std::size_t>(started);
    EXPECT_TRUE(IsSilent(player.Sound, 0, trackStart));
    EXPECT_TRUE(player.WaitFor([&] { return player.Time() == "?:?? - 1:01"; })) << player.Time();

    // C pauses: the module stops where it was and silence follows; the status still names it.
    ASSERT_TRUE(player.Key("c"));
    pressed = player.SoundFrames();
    const std::size_t paused = player.WaitForSilence(pressed - Search, Rate);
    ASSERT_GE(player.SoundFrames(), paused + Rate) << "no silence after the pause";
    const std::size_t playedFrames = CommonRun(player.Sound, trackStart, reference, 0);
    EXPECT_GE(trackStart + playedFrames, paused)
        << "the module was not played unbroken up to the pause";
    EXPECT_EQ(player.Status(), TrackOne);

    // C resumes from the same place in the module.
    pressed = player.SoundFrames();
    ASSERT_TRUE(player.Key("c"));
    sound = player.WaitForSound(pressed, Rate);
    ASSERT_LT(sound, player.SoundFrames()) << "the track did not resume";
    EXPECT_TRUE(IsSilent(player.Sound, paused, sound));
    EXPECT_GE(FindMatch(player.Sound, sound, reference, playedFrames, Rate / 2), 0)
        << "the track resumed elsewhere than where it paused";

    // B moves to track 2, a stream: its time counts up.
    pressed = player.SoundFrames();
    ASSERT_TRUE(player.Key("b"));
    ASSERT_TRUE(player.WaitForStatus(TrackTwo));
    EXPECT_TRUE(player.WaitFor([&] { return player.Time() == "0:01 - 0:53"; }))
        << "time text " << player.Time();
    ASSERT_TRUE(player.WaitForFrames(pressed + 2 * Rate));
    const double streamLevel = Rms(player.Sound, player.SoundFrames() - Rate, player.SoundFrames());
    EXPECT_GT(streamLevel, 100.0);

    // Twenty "-" take the volume to 0: the stream goes silent but plays on.
    ASSERT_TRUE(player.Key(QString("minus ").repeated(20).trimmed()));
    pressed = player.SoundFrames();
    const std::size_t muted = player.WaitForSilence(pressed - Search, Rate);
    ASSERT_GE(player.SoundFrames(), muted + Rate) << "the stream is still audible at volume 0";
    const std::string mutedTime = player.Time();
    EXPECT_TRUE(player.WaitFor([&] { return player.Time() != mutedTime; }))
        << "the stream stopped instead of playing on silently";
    EXPECT_EQ(player.Status(), TrackTwo);

    // Y goes back to track 1, a module: the volume does not touch it, it plays at full level
    // from its start.
    pressed = player.SoundFrames();
    ASSERT_TRUE(player.Key("y"));
    ASSERT_TRUE(player.WaitForStatus(TrackOne));
    sound = player.WaitForSound(pressed, 2 * Rate);
    ASSERT_LT(sound, player.SoundFrames()) << "track 1 is silent at volume 0";
    EXPECT_GE(FindMatch(player.Sound, sound, reference, 0, Rate), 0)
        << "the module does not keep its level at volume 0";

    // The picture strip shows the disc's picture. A window of another program that covers part
    // of the window spoils a screenshot: take another then.
    const QImage strip =
        QImage(QString::fromStdString(MUSICDISC_BINARY_DIR "/sample/disc/bottom.bmp"))
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(strip.size(), QSize(396, 66));
    QImage shot;
    int stripDifference = -1;
    EXPECT_TRUE(ProcessUntil(
        [&] {
            shot = player.Screenshot(dir / "window.png");
            stripDifference = DifferingPixels(shot, QPoint(0, 330), strip, QRect(0, 0, 396, 38));
            return stripDifference == 0;
        },
        Patience, PollPause))
        << stripDifference << " pixels of the strip differ from the picture";
    ASSERT_EQ(shot.size(), QSize(396, 396));

    // The view shows the scene on a dark sky: the red of the candy and ruby spheres, the green of
    // the wreath sphere, the blue of the wireframe stage; and the picture moves.
    const QRect view(0, 0, 396, 330);
    const int lit = CountPixels(shot, view, [](int r, int g, int b) { return r + g + b > 0; });
    const int dark = CountPixels(shot, view, [](int r, int g, int b) { return r + g + b < 30; });
    const int red =
        CountPixels(shot, view, [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; });
    const int green =
        CountPixels(shot, view, [](int r, int g, int b) { return g > 100 && r < 90 && b < 90; });
    const int blue = CountPixels(
        shot, view, [](int r, int g, int b) { return b > 150 && b > r + 60 && b > g + 20; });
    const int area = view.width() * view.height();
    EXPECT_GT(lit, area / 6) << "the view is nearly black";
    EXPECT_GT(dark, area / 3) << "the sky is not dark";
    EXPECT_GT(red, 200) << "no red spheres";
    EXPECT_GT(green, 200) << "no green sphere";
    EXPECT_GT(blue, 3000) << "no blue stage";
    appsupport::ProcessFor(std::chrono::milliseconds(500));
    const QImage later = player.Screenshot(dir / "later.png");
    EXPECT_GT(DifferingPixels(later, QPoint(0, 0), shot, view), 500) << "the view stands still";

    // A click on the picture strip stops: the greeting returns and silence follows.
    pressed = player.SoundFrames();
    ASSERT_TRUE(player.Click(200, 340));
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    const std::size_t stopped = player.WaitForSilence(pressed - Search, Rate);
    EXPECT_GE(player.SoundFrames(), stopped + Rate) << "sound goes on after the stop";
    EXPECT_TRUE(player.WaitFor([&] { return player.Time().empty(); })) << player.Time();

    // Resting the pointer on a sphere flies the camera to it and names its track; a click on
    // the sphere plays that track. Moving the pointer to a corner of the view ends the zoom.
    constexpr int FrostSphereX = 238; // where the resting camera shows the frost sphere
    constexpr int FrostSphereY = 153;
    ASSERT_TRUE(player.MovePointer(FrostSphereX, FrostSphereY));
    ASSERT_TRUE(player.WaitFor([&] { return player.Status().rfind("play: ", 0) == 0; }))
        << "no sphere under the pointer: " << player.Status();
    const std::string hovered = player.Status().substr(6);
    EXPECT_EQ(hovered, "Ilvo Marrant - Candle Waltz");
    ASSERT_TRUE(player.ClickView());
    // The zoom leaves only once it has arrived, so the pointer keeps moving until it does.
    int step = 0;
    ASSERT_TRUE(player.WaitFor([&] {
        player.MovePointer(10 + step++ % 2, 10);
        return player.Status().rfind("play: ", 0) != 0;
    })) << "the zoom does not end";
    ASSERT_TRUE(player.WaitForStatus("playing: " + hovered));
    // The hovered track's time runs. A slow machine may skip a whole second between two frames,
    // so any elapsed time of that track counts, not only the first second.
    const std::size_t seenTimes = player.Times.size();
    EXPECT_TRUE(player.WaitFor([&] {
        for (std::size_t i = seenTimes == 0 ? 0 : seenTimes - 1; i < player.Times.size(); ++i) {
            const std::string& time = player.Times[i];
            if (time.size() == 11 && time.ends_with(" - 0:31") && time != "0:00 - 0:31") {
                return true;
            }
        }
        return false;
    })) << "time text "
        << player.Time();

    // Esc ends the program with status 0.
    ASSERT_TRUE(player.Key("Escape"));
    ASSERT_TRUE(player.Process.waitForFinished(Patience.count()));
    EXPECT_EQ(player.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.Process.exitCode(), 0);
}

// Interrupting or terminating the player ends it, as for any program started from a terminal.
TEST(EndToEnd, InterruptAndTerminateEndThePlayer) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testsupport::TempDir dir;
        TPlayer player(dir / "played.raw");
        ASSERT_TRUE(player.Process.waitForStarted(10000));
        // Signals sent once the sound device is open and frames are drawn.
        ASSERT_TRUE(player.WaitFor([&] { return !player.Statuses.empty(); }));
        ASSERT_TRUE(player.WaitForFrames(DeviceFrames));
        ::kill(static_cast<pid_t>(player.Process.processId()), signal);
        EXPECT_TRUE(player.Process.waitForFinished(Patience.count()))
            << "the player ignores the signal";
    }
}
