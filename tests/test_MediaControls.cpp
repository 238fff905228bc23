// The desktop media controls of the built player on a small disc, driven over a session bus of
// the test's own with gdbus as a desktop's controls would drive it; the effects read from the
// player's status trace and from what it plays on SDL's disk driver. The cover they show is read
// by a second client of the bus and by playerctl.
#include "AppSupport.h"
#include "BusSupport.h"
#include "DiscFixture.h"
#include "MediaControls.h"
#include "ModWriter.h"
#include "PlayerProcess.h"
#include "ProgramRun.h"
#include "SoundWriter.h"
#include "TestSupport.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using appsupport::ProcessUntil;
using playerprocess::Patience;
using playerprocess::PollPause;
using playerprocess::Rate;

namespace {

// The name the first player takes on the bus. Get, Set, Act and the monitor address it. A player
// started while it is taken answers to the same name with ".instance" and its process id added,
// which is why Get and Call can be given another service.
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.musicdisc");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const std::string Greeting = "we wish all fellow sceners a merry xmas 2004";
// The texts put the artist before the title, while the rows in WriteDisc list the title first:
// "Frost Waltz", "Ilvo" becomes "Ilvo - Frost Waltz". Change a row and its status together.
const std::string ModuleStatus = "playing: Ilvo - Frost Waltz";
const std::string StreamStatus = "playing: Kestrin - Night Drive";
// The stream's length, repeated as "0:20" in the description and as 20000000 microseconds in the
// metadata check. The loop test seeks to one second before it.
constexpr int StreamSeconds = 20;
// The peak in 16-bit sample units. A sine's effective level is its peak divided by the square root
// of 2, here about 11314, which the volume checks build on.
constexpr double StreamPeak = 16000.0;

// The disc: a module and then a loud stream of a steady tone.
std::string WriteDisc(const testsupport::TempDir& dir) {
    // Starting from a complete disc keeps the images, materials and meshes the player loads; the
    // loop below exchanges just the description and the two sounds.
    std::vector<testsupport::ZipMember> members = discfixture::CompleteDisc();
    const std::vector<std::uint8_t> module = testsupport::MakeModule(64, 4);
    const std::vector<std::uint8_t> stream =
        testsupport::WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, static_cast<int>(Rate), 2,
                                testsupport::SineFrames(static_cast<int>(Rate), 2,
                                                        StreamSeconds * Rate, 441.0, StreamPeak));
    for (testsupport::ZipMember& member : members) {
        if (member.Name == "musicdisc.xml") {
            // The description has to follow the exchange, since the first track is now one.mod.
            // The order of the rows fixes the track ids on the bus: the module is track/1, the
            // stream track/2 and the last one.
            member.Bytes = discfixture::Description(
                "Bus Disc",
                {{"songlist",
                  {},
                  {{"one.mod", "Frost Waltz", "Ilvo", "0:30", "0"},
                   {"two.wav", "Night Drive", "Kestrin", "0:20", "1"}}},
                 {"imagelist", {"flake.bmp"}, {}},
                 {"materiallist", {"snow.ini", "spheres.ini"}, {}},
                 {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}}});
        } else if (member.Name == "one.wav") {
            // The whole member is replaced, name included, so that the archive holds the file the
            // description names.
            member = {"one.mod", std::string(module.begin(), module.end())};
        } else if (member.Name == "two.wav") {
            member = {"two.wav", std::string(stream.begin(), stream.end())};
        }
    }
    const auto path = dir / "bus.zip";
    // A failed write is recorded without ending the test here, because a function that returns a
    // value cannot use ASSERT.
    EXPECT_TRUE(testsupport::WriteZip(path, members));
    return path.string();
}

programrun::Result RunTool(const QString& program, const QStringList& arguments) {
    return programrun::RunTool(program, arguments, 10000);
}

// What a tool printed, trimmed.
QString Printed(const programrun::Result& run) {
    // gdbus and playerctl end their output with a line end. HasOwner and the cover check compare
    // whole texts, so it has to go.
    return QString::fromStdString(run.Out).trimmed();
}

// A method of the player at service, called with gdbus; its printed reply.
programrun::Result Call(const QString& service, const QString& method,
                        const QStringList& arguments = {}) {
    // The arguments follow the method name, one for each D-Bus parameter, and gdbus parses them as
    // values. A call the player answers with an error shows up as an exit code other than 0.
    return RunTool("gdbus", QStringList{"call", "--session", "--dest", service, "--object-path",
                                        TMediaControls::ObjectPath, "--method", method} +
                                arguments);
}

// A property as gdbus prints it: "(<'Playing'>,)" gives "'Playing'".
QString Get(const QString& interface, const QString& property, const QString& service = Service) {
    const programrun::Result run =
        Call(service, "org.freedesktop.DBus.Properties.Get", {interface, property});
    // The greedy group runs to the last ">,)", so the angle brackets inside a dictionary stay in
    // the result: "(<{'a': <1>}>,)" gives "{'a': <1>}". The pattern is static and compiled once,
    // as Get is polled many times.
    static const QRegularExpression reply(QStringLiteral("^\\(<(.*)>,\\)$"));
    const QRegularExpressionMatch match = reply.match(Printed(run));
    // An empty string stands for a failed call or an unexpected reply. It differs from every
    // quoted text the tests expect and converts to the number 0.
    return run.ExitCode == 0 && match.hasMatch() ? match.captured(1) : QString();
}

// The value is written as a variant in gdbus notation, such as "<0.5>" or "<'None'>". The result
// is false when the player refuses it, which the loop test relies on for an unknown mode.
bool Set(const QString& property, const QString& value) {
    return Call(Service, "org.freedesktop.DBus.Properties.Set", {Player, property, value})
               .ExitCode == 0;
}

// For methods of the player interface that take no arguments; Quit belongs to the root interface
// and goes through Call.
bool Act(const QString& method) {
    return Call(Service, Player + "." + method).ExitCode == 0;
}

// The question goes to the bus itself, so it has an answer before the player is there. A failed
// run of gdbus counts as no owner, and a polling caller simply asks again.
bool HasOwner(const QString& name) {
    return Printed(RunTool("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus",
                                     "--object-path", "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.NameHasOwner", name})) == "(true,)";
}

// The player on a disc with its status trace, what it plays read back from SDL's disk driver.
class TBusPlayer : public playerprocess::TPlayer {
public:
    // The environment can be replaced, which is how later tests point the player at a missing bus
    // or at a cache folder of their own.
    TBusPlayer(const std::string& archive, const std::filesystem::path& audioFile,
               const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment())
        : playerprocess::TPlayer({QString::fromStdString(archive)}, audioFile, base) {}
    std::size_t Frames() const { return SoundFrames(); }
};

// Signals of the player's bus name, as `gdbus monitor` prints them.
class TMonitor {
public:
    // Signals sent before the monitor runs are not repeated to it, so it has to exist before the
    // changes a test wants to see.
    TMonitor() {
        Process.start("gdbus", {"monitor", "--session", "--dest", Service});
        Process.waitForStarted(10000);
    }
    ~TMonitor() {
        // gdbus monitor does not end by itself. Waiting after the kill lets the process finish
        // before QProcess is destroyed.
        Process.kill();
        Process.waitForFinished(5000);
    }
    // Waits up to 20 ms for new output and adds it to what came before. The text only grows, so
    // its size at one moment can mark where later signals begin, as the key press checks do.
    QString Printed() {
        Process.waitForReadyRead(20);
        Text += QString::fromUtf8(Process.readAllStandardOutput());
        return Text;
    }

private:
    QProcess Process;
    QString Text;
};

} // namespace

TEST(MediaControls, VolumeLevelsBecomeWholeStepsOfFive) {
    // Levels go to the nearest twentieth: 0.52 is 10.4 steps and gives 50, 0.53 is 10.6 steps and
    // gives 55; 0.024 falls to 0 and 0.026 rises to 5. Levels outside 0 to 1 end at the nearer
    // limit. That includes -1e300 and infinity, which no integer can hold, so the limit must come
    // before the conversion.
    const std::vector<std::pair<double, std::int32_t>> table = {
        {0.0, 0},
        {1.0, 100},
        {0.5, 50},
        {0.52, 50},
        {0.53, 55},
        {0.024, 0},
        {0.026, 5},
        {-0.3, 0},
        {1.7, 100},
        {-1e300, 0},
        {std::numeric_limits<double>::infinity(), 100},
    };
    for (const auto& [level, volume] : table) {
        EXPECT_EQ(VolumeForLevel(level), volume) << level;
    }
    // NaN lies on neither side of a limit and has no nearest step, so the result holds no value at
    // all.
    EXPECT_FALSE(VolumeForLevel(std::nan("")).has_value());
}

TEST(MediaControls, StreamPositionCountsAsTheTimeText) {
    EXPECT_EQ(StreamPositionMicroseconds(0), 0);
    EXPECT_EQ(StreamPositionMicroseconds(4 * 44100), 1000000);
    // The position comes in bytes, four to a frame of 16-bit stereo, at 44100 frames a second: 61
    // full seconds and 22050 frames more make 61.5 s.
    EXPECT_EQ(StreamPositionMicroseconds(4 * 44100 * 61 + 4 * 22050), 61500000);
    EXPECT_EQ(StreamPositionMicroseconds(std::uint64_t(-1)), 0); // a failed query
}

TEST(MediaControls, DrivenOverTheSessionBus) {
    // Declared before the player so that it is destroyed after it: the player reads its disc from
    // here and writes its sound here.
    testsupport::TempDir dir;
    const std::string archive = WriteDisc(dir);
    TBusPlayer player(archive, dir / "played.raw");
    ASSERT_TRUE(player.Process.waitForStarted(10000));
    // A started process is not yet on the bus. The calls below need the name to have an owner, and
    // the greeting to show that the player is ready.
    ASSERT_TRUE(ProcessUntil([] { return HasOwner(Service); }, Patience, PollPause))
        << "the player is not on the bus";
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    TMonitor monitor;

    // What the desktop shows before anything plays: the disc and its first track, stopped.
    EXPECT_EQ(Get(Root, "Identity"), "'Bus Disc'");
    EXPECT_EQ(Get(Root, "DesktopEntry"), "'musicdisc'");
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Stopped'");
    const QString first = Get(Player, "Metadata");
    EXPECT_TRUE(first.contains("'mpris:trackid': <objectpath '/org/musicdisc/track/1'>"))
        << first.toStdString();
    EXPECT_TRUE(first.contains("'xesam:title': <'Frost Waltz'>")) << first.toStdString();
    EXPECT_TRUE(first.contains("'xesam:artist': <['Ilvo']>")) << first.toStdString();
    EXPECT_TRUE(first.contains("'xesam:album': <'Bus Disc'>")) << first.toStdString();
    // Seven digits mean at least 1000000 microseconds, one second. The module's exact length is
    // left open, unlike the stream's further down.
    EXPECT_TRUE(first.contains(QRegularExpression("'mpris:length': <int64 \\d{7,}>")))
        << first.toStdString();
    EXPECT_EQ(Get(Player, "Volume").toDouble(), 1.0);

    // PlayPause starts the stopped track; Next moves to the stream and plays on.
    ASSERT_TRUE(Act("PlayPause"));
    ASSERT_TRUE(player.WaitForStatus(ModuleStatus));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Playing'");
    // The reply reads like "int64 1234", and mid(6) cuts the type away. An empty reply gives 0, so
    // the wait goes on.
    EXPECT_TRUE(ProcessUntil([] { return Get(Player, "Position").mid(6).toLongLong() > 0; },
                             Patience, PollPause))
        << "a module's position moves";
    ASSERT_TRUE(Act("Next"));
    ASSERT_TRUE(player.WaitForStatus(StreamStatus));
    const QString second = Get(Player, "Metadata");
    EXPECT_TRUE(second.contains("'mpris:trackid': <objectpath '/org/musicdisc/track/2'>"));
    EXPECT_TRUE(second.contains("'mpris:length': <int64 20000000>")) << second.toStdString();

    // Volume 0.5 halves the stream as ten presses of "-" would.
    const double full = player.NextLevel();
    EXPECT_NEAR(full, StreamPeak / std::sqrt(2.0), 200.0);
    ASSERT_TRUE(Set("Volume", "<0.5>"));
    EXPECT_EQ(Get(Player, "Volume").toDouble(), 0.5);
    EXPECT_NEAR(player.NextLevel(), full / 2, 100.0);
    // 0.33 is 6.6 steps of 0.05 and becomes 7, so the property reads back 0.35 and not the value
    // that was set.
    ASSERT_TRUE(Set("Volume", "<0.33>"));
    EXPECT_EQ(Get(Player, "Volume").toDouble(), 0.35);

    // Pause silences the stream and keeps it paused when repeated; Play resumes it.
    ASSERT_TRUE(Act("Pause"));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Paused'");
    EXPECT_EQ(player.NextLevel(), 0.0);
    // Pause must not act as a toggle: a second one that resumed the stream would turn the status
    // to 'Playing'.
    ASSERT_TRUE(Act("Pause"));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Paused'");
    const QString position = Get(Player, "Position");
    // More than a second has to be reported, which a position reset to the start by the pause
    // would fail.
    EXPECT_TRUE(position.startsWith("int64 ") && position.mid(6).toLongLong() > 1000000)
        << position.toStdString();
    // A second reading must give the identical text, as a clock that ran on would have moved
    // between two runs of gdbus.
    EXPECT_EQ(Get(Player, "Position"), position) << "the position moves while paused";
    EXPECT_EQ(player.Status(), StreamStatus);
    ASSERT_TRUE(Act("Play"));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Playing'");
    // The volume is still 0.35, which would give about 3960, so 1000 tells sound from silence
    // without fixing the level again.
    EXPECT_GT(player.NextLevel(), 1000.0);

    // Stop ends the track: the greeting returns.
    ASSERT_TRUE(Act("Stop"));
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Stopped'");

    // Every change above was announced.
    const QString announced = monitor.Printed();
    // The braces around a change require that it was the single entry of its dictionary. Order and
    // number of the signals are not checked here.
    for (const char* change :
         {"{'PlaybackStatus': <'Playing'>}", "<objectpath '/org/musicdisc/track/2'>",
          "{'Volume': <0.5>}", "{'PlaybackStatus': <'Paused'>}",
          "{'PlaybackStatus': <'Stopped'>}"}) {
        EXPECT_TRUE(announced.contains(change)) << change << " not in\n" << announced.toStdString();
    }

    // Key presses on the window are announced too, and the media keys act.
    const QString window = player.FindWindow("Bus Disc", std::chrono::milliseconds(0));
    ASSERT_FALSE(window.isEmpty());
    // 'Playing' has been announced before, so without this mark the wait below would be met at
    // once by an old signal.
    const qsizetype before = monitor.Printed().size();
    // The key starts the stream, not the module: Stop ended the playing but left the second track
    // current.
    ASSERT_EQ(RunTool("xdotool", {"key", "--window", window, "x"}).ExitCode, 0);
    ASSERT_TRUE(player.WaitForStatus(StreamStatus));
    EXPECT_TRUE(ProcessUntil(
        [&] {
            return monitor.Printed().mid(before).contains(
                "PropertiesChanged ('org.mpris.MediaPlayer2.Player', {'PlaybackStatus': "
                "<'Playing'>}");
        },
        Patience, PollPause))
        << monitor.Printed().mid(before).toStdString();
    // Next on the last track leads to the first, as the player starts with the loop mode
    // 'Playlist'.
    ASSERT_EQ(RunTool("xdotool", {"key", "--window", window, "XF86AudioNext"}).ExitCode, 0);
    ASSERT_TRUE(player.WaitForStatus(ModuleStatus));
    EXPECT_TRUE(ProcessUntil(
        [&] {
            return monitor.Printed().mid(before).contains("<objectpath '/org/musicdisc/track/1'>");
        },
        Patience, PollPause));

    // A second player takes a name of its own; Quit closes it, as Esc would.
    {
        // The first player still holds the plain name, so this one has to take the one with its
        // process id. It writes its sound to a file of its own.
        TBusPlayer other(archive, dir / "other.raw");
        ASSERT_TRUE(other.Process.waitForStarted(10000));
        const QString name = Service + ".instance" + QString::number(other.Process.processId());
        ASSERT_TRUE(ProcessUntil([&] { return HasOwner(name); }, Patience, PollPause))
            << name.toStdString();
        EXPECT_EQ(Get(Root, "Identity", name), "'Bus Disc'");
        EXPECT_EQ(Call(name, Root + ".Quit").ExitCode, 0);
        ASSERT_TRUE(other.Process.waitForFinished(Patience.count()));
        // The exit code means something only after a normal exit, so that is checked first.
        EXPECT_EQ(other.Process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(other.Process.exitCode(), 0);
    }
    // The second player's end must leave the first one's name alone.
    EXPECT_TRUE(HasOwner(Service));
    EXPECT_EQ(Call(Service, Root + ".Quit").ExitCode, 0);
    ASSERT_TRUE(player.Process.waitForFinished(Patience.count()));
    EXPECT_EQ(player.Process.exitCode(), 0);
    player.Poll();
    // front() is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(player.Messages.empty()) << player.Messages.front();
}

namespace {

// The Position property in microseconds; -1 when it cannot be read.
qlonglong PositionNow() {
    // -1 keeps an unreadable position apart from the start of a track, which is 0.
    const QString position = Get(Player, "Position");
    return position.startsWith("int64 ") ? position.mid(6).toLongLong() : -1;
}

// Naming the player keeps playerctl from driving another one that happens to run in the same
// session.
programrun::Result Playerctl(const QStringList& arguments) {
    return RunTool("playerctl", QStringList{"--player", "musicdisc"} + arguments);
}

} // namespace

TEST(MediaControls, SeekPositionAndLoopModesOverTheBus) {
    testsupport::TempDir dir;
    const std::string archive = WriteDisc(dir);
    TBusPlayer player(archive, dir / "played.raw");
    ASSERT_TRUE(player.Process.waitForStarted(10000));
    ASSERT_TRUE(ProcessUntil([] { return HasOwner(Service); }, Patience, PollPause));
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    TMonitor monitor;
    // Seeking is offered while the player is still stopped, since the first track already counts
    // as current.
    EXPECT_EQ(Get(Player, "CanSeek"), "true") << "a track is current";
    EXPECT_EQ(Get(Player, "LoopStatus"), "'Playlist'");

    // playerctl moves the module absolutely (SetPosition) and relatively (Seek); each jump is
    // followed by Seeked.
    ASSERT_TRUE(Act("Play"));
    ASSERT_TRUE(player.WaitForStatus(ModuleStatus));
    ASSERT_EQ(Playerctl({"position", "10"}).ExitCode, 0);
    EXPECT_TRUE(ProcessUntil([] { return PositionNow() >= 10000000; }, Patience, PollPause));
    // Two seconds are left for the playing that goes on between the jump and the reading.
    EXPECT_LT(PositionNow(), 12000000);
    // "5-" means five seconds back. From somewhere between 10 and 12 s this lands between 5 and 7
    // s.
    ASSERT_EQ(Playerctl({"position", "5-"}).ExitCode, 0);
    const qlonglong back = PositionNow();
    EXPECT_GE(back, 5000000);
    EXPECT_LT(back, 7000000);
    EXPECT_TRUE(ProcessUntil([&] { return monitor.Printed().count("Seeked (int64") >= 2; },
                             Patience, PollPause))
        << monitor.Printed().toStdString();

    // A stale track id, a negative place or one past the track's length change nothing.
    for (const QStringList& arguments : {QStringList{"/org/musicdisc/track/2", "1000000"},
                                         QStringList{"/org/musicdisc/track/1", "--", "-1000000"},
                                         QStringList{"/org/musicdisc/track/1", "900000000"}}) {
        EXPECT_EQ(Call(Service, Player + ".SetPosition", arguments).ExitCode, 0)
            << arguments.join(' ').toStdString();
    }
    // The stale request asked for 1 s, which lies below the position read before, so obeying it
    // would show here. The count of Seeked signals, still two, covers the others.
    EXPECT_GE(PositionNow(), back);
    EXPECT_EQ(monitor.Printed().count("Seeked (int64"), 2);

    // Right and Left move 5 s within the track, Home to its start.
    const QString window = player.FindWindow("Bus Disc", std::chrono::milliseconds(0));
    ASSERT_FALSE(window.isEmpty());
    const qlonglong before = PositionNow();
    ASSERT_EQ(RunTool("xdotool", {"key", "--window", window, "Right"}).ExitCode, 0);
    EXPECT_TRUE(
        ProcessUntil([&] { return PositionNow() >= before + 5000000; }, Patience, PollPause));
    ASSERT_EQ(RunTool("xdotool", {"key", "--window", window, "Home"}).ExitCode, 0);
    EXPECT_TRUE(ProcessUntil([&] { return PositionNow() < 1000000; }, Patience, PollPause));
    // Home goes back within the track and must not change to another one.
    EXPECT_EQ(player.Status(), ModuleStatus);

    // The loop modes across the end of the disc: the stream is the last track.
    ASSERT_TRUE(Act("Next"));
    ASSERT_TRUE(player.WaitForStatus(StreamStatus));
    // Leaves about one second of the stream, so the end of the track is reached soon. The loop
    // mode has to be set before this jump to be in force when the end comes.
    const auto nearTheEnd = [] {
        return Playerctl({"position", QString::number(StreamSeconds - 1)}).ExitCode == 0;
    };
    // Track: the stream again, from its start.
    ASSERT_EQ(Playerctl({"loop", "Track"}).ExitCode, 0);
    EXPECT_EQ(Get(Player, "LoopStatus"), "'Track'");
    ASSERT_TRUE(nearTheEnd());
    // The lower bound rejects the -1 of an unreadable position, which would otherwise pass for the
    // start of the track.
    EXPECT_TRUE(ProcessUntil([] { return PositionNow() >= 0 && PositionNow() < 1000000; }, Patience,
                             PollPause));
    EXPECT_TRUE(Get(Player, "Metadata").contains("/org/musicdisc/track/2"));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Playing'");
    // Playlist: on to the first track.
    ASSERT_EQ(Playerctl({"loop", "Playlist"}).ExitCode, 0);
    ASSERT_TRUE(nearTheEnd());
    ASSERT_TRUE(player.WaitForStatus(ModuleStatus));
    // None: after the last track the disc stops, its first track current.
    ASSERT_TRUE(Act("Next"));
    ASSERT_TRUE(player.WaitForStatus(StreamStatus));
    ASSERT_EQ(Playerctl({"loop", "None"}).ExitCode, 0);
    ASSERT_TRUE(nearTheEnd());
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    EXPECT_EQ(Get(Player, "PlaybackStatus"), "'Stopped'");
    EXPECT_TRUE(Get(Player, "Metadata").contains("/org/musicdisc/track/1"));
    // An unknown mode is refused with an error, and the next line checks that the mode before it
    // stays.
    EXPECT_FALSE(Set("LoopStatus", "<'Shuffle'>"));
    EXPECT_EQ(Get(Player, "LoopStatus"), "'None'");
    for (const char* change : {"{'LoopStatus': <'Track'>}", "{'LoopStatus': <'Playlist'>}",
                               "{'LoopStatus': <'None'>}"}) {
        EXPECT_TRUE(monitor.Printed().contains(change)) << change;
    }
    EXPECT_EQ(Call(Service, Root + ".Quit").ExitCode, 0);
    ASSERT_TRUE(player.Process.waitForFinished(Patience.count()));
    EXPECT_EQ(player.Process.exitCode(), 0);
}

TEST(MediaControls, WithoutASessionBusThePlayerRunsAndSaysSoOnce) {
    testsupport::TempDir dir;
    const std::string archive = WriteDisc(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No socket exists at this path, so connecting fails and the real session bus stays untouched.
    environment.insert("DBUS_SESSION_BUS_ADDRESS",
                       "unix:path=" + QString::fromStdString((dir / "no-bus").string()));
    TBusPlayer player(archive, dir / "played.raw", environment);
    ASSERT_TRUE(player.Process.waitForStarted(10000));
    ASSERT_TRUE(player.WaitForStatus(Greeting));
    // A quarter of a second of output shows that the sound works without the bus, and gives a
    // repeated message time to appear.
    ASSERT_TRUE(player.WaitFor([&] { return player.Frames() >= Rate / 4; }));
    // Comparing the whole list checks the wording and also that nothing else was said.
    EXPECT_EQ(player.Messages,
              std::vector<std::string>{"musicdisc: no D-Bus session bus; media controls are off"});
    EXPECT_EQ(player.Process.state(), QProcess::Running);
}

namespace {

// The cover the player at Service shows, as a second client of the bus reads it; empty while it
// shows none.
QString ShownArt(bussupport::TObserver& observer) {
    return bussupport::ArtUrlOf(observer.PlayerProperties(Service).value("Metadata"));
}

// Moves the cache into the test's folder, so that covers from the user's own cache can neither be
// found nor added to.
QProcessEnvironment WithCache(const std::filesystem::path& cache) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.string()));
    return environment;
}

} // namespace

TEST(MediaControls, CoverArtIsTheDiscsSceneDrawnIntoTheCacheOncePerContent) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path disc = dir / "disc";
    // Unpacked into a folder, because the test later changes one file of the running disc.
    testsupport::WriteFolder(disc, testsupport::ReadZip(WriteDisc(dir)));
    bussupport::TObserver observer;
    ASSERT_TRUE(observer.Connected());
    TBusPlayer player(disc.string(), dir / "played.raw", WithCache(dir / "cache"));
    ASSERT_TRUE(player.Process.waitForStarted(10000));
    ASSERT_TRUE(ProcessUntil([] { return HasOwner(Service); }, Patience, PollPause));
    QString art;
    // The cover may come later than the bus name, so it is polled for. The assignment inside the
    // condition leaves the address found in art for the checks below.
    ASSERT_TRUE(
        ProcessUntil([&] { return !(art = ShownArt(observer)).isEmpty(); }, Patience, PollPause))
        << player.Describe();

    const QUrl url(art);
    ASSERT_TRUE(url.isLocalFile()) << art.toStdString();
    const fs::path cover = url.toLocalFile().toStdString();
    EXPECT_EQ(cover.parent_path(), dir / "cache" / "musicdisc");
    EXPECT_TRUE(QRegularExpression("^cover-[0-9a-f]{32}\\.png$")
                    .match(QString::fromStdString(cover.filename().string()))
                    .hasMatch())
        << cover;
    const QImage image(QString::fromStdString(cover.string()), "PNG");
    // This has to hold before the pixels are read: an image that failed to load has no size, and
    // the loops would reach outside it.
    ASSERT_EQ(image.size(), QSize(512, 512));
    // The scene's small tetrahedra, lit.
    int lit = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            lit += qGray(image.pixel(x, y)) > 20;
    EXPECT_GT(lit, 50);
    // playerctl, a desktop's own client, reads the same.
    EXPECT_EQ(Printed(RunTool("playerctl", {"--player=musicdisc", "metadata", "mpris:artUrl"})),
              art);

    // An edited folder gets a cover of its own once it is reloaded; the one before stays among
    // the few kept, and the player's cache holds nothing but covers.
    std::string strip = testsupport::ReadFile(disc / "bottom.bmp");
    // Flipping one bit changes the content for certain while the file keeps its length, so a cover
    // chosen by size alone would not be noticed as new.
    strip.back() = static_cast<char>(strip.back() ^ 0x40);
    // Started before the file is saved, so the signal about the new cover cannot come too early
    // for it.
    TMonitor monitor;
    testsupport::SaveByRename(disc / "bottom.bmp", strip);
    QString edited;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            edited = ShownArt(observer);
            // While the disc is reloaded the cover may be missing for a moment; an empty answer
            // does not count as the new one.
            return !edited.isEmpty() && edited != art;
        },
        Patience, PollPause))
        << player.Describe();
    EXPECT_TRUE(ProcessUntil(
        [&] { return monitor.Printed().contains("'mpris:artUrl': <'" + edited + "'>"); }, Patience,
        PollPause))
        << monitor.Printed().toStdString();
    // Comparing the whole set also rules out a temporary file left behind by the drawing.
    EXPECT_EQ(testsupport::EntryNames(dir / "cache" / "musicdisc"),
              (std::set<std::string>{
                  cover.filename().string(),
                  fs::path(QUrl(edited).toLocalFile().toStdString()).filename().string()}));
    player.Poll();
    EXPECT_TRUE(player.Messages.empty()) << player.Messages.front();
}

TEST(MediaControls, AnUnwritableCacheLeavesTheArtOutAndSaysSoOnce) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const std::string archive = WriteDisc(dir);
    // Its musicdisc folder cannot be made, by any user: a file stands in its place.
    fs::create_directories(dir / "cache");
    testsupport::WriteFile(dir / "cache" / "musicdisc", "not a folder");
    // Taking away the right to write keeps an ordinary user from replacing the file. The file
    // itself is what stops a user whom permissions do not bind.
    fs::permissions(dir / "cache", fs::perms::owner_read | fs::perms::owner_exec);
    bussupport::TObserver observer;
    TBusPlayer player(archive, dir / "played.raw", WithCache(dir / "cache"));
    ASSERT_TRUE(player.Process.waitForStarted(10000));
    ASSERT_TRUE(ProcessUntil([] { return HasOwner(Service); }, Patience, PollPause));
    ASSERT_TRUE(player.WaitForMessage("the media controls show no cover")) << player.Describe();
    EXPECT_EQ(ShownArt(observer), "");
    // Starting a track brings new properties to the bus. Neither a cover nor a second message may
    // come with them.
    ASSERT_TRUE(Act("PlayPause"));
    ASSERT_TRUE(player.WaitForStatus(ModuleStatus));
    EXPECT_EQ(ShownArt(observer), "");
    player.Poll();
    ASSERT_EQ(player.Messages.size(), 1u);
    // rfind with position 0 tests how the text begins; what follows depends on the temporary
    // folder.
    EXPECT_EQ(
        player.Messages[0].rfind("musicdisc: the media controls show no cover: cannot make ", 0),
        0u)
        << player.Messages[0];
    // The rights are given back so that the temporary folder can be removed at the end.
    fs::permissions(dir / "cache", fs::perms::owner_all);
    EXPECT_EQ(testsupport::ReadFile(dir / "cache" / "musicdisc"), "not a folder");
}
