// The player session without a window or a display: commands, reload and the state the
// desktop's media controls read, on the real engine (SDL's dummy driver), real disc folders and
// a session bus of the test's own.
#include "BusSupport.h"
#include "DiscFixture.h"
#include "MediaControls.h"
#include "PlayerSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "musicdisc-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Saves a file as editors do: written beside it, then renamed over it.
void Save(const fs::path& path, const std::string& bytes) {
    testsupport::WriteFile(path.string() + ".new", bytes);
    fs::rename(path.string() + ".new", path);
}

class PlayerSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoreApp();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr));
    }
    static void TearDownTestSuite() { BASS_Free(); }

    // The complete test disc as a folder of its own.
    fs::path DiscFolder() {
        const fs::path folder =
            Dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        testsupport::WriteFolder(folder, discfixture::CompleteDisc());
        return folder;
    }

    // Counts the session's change signals by what they touched.
    struct TChanges {
        int Playback = 0;
        int Disc = 0;
    };
    static void Count(TPlayerSession& session, TChanges& changes) {
        QObject::connect(&session, &TPlayerSession::Changed, [&changes](TSessionChange what) {
            changes.Playback += what & TSessionChange::Playback ? 1 : 0;
            changes.Disc += what & TSessionChange::Disc ? 1 : 0;
        });
    }

    testsupport::TempDir Dir;
};

} // namespace

TEST_F(PlayerSession, CommandsPlayTheDiscAndSayEachChangeOnce) {
    TPlayerSession session(DiscFolder().string());
    TChanges changes;
    Count(session, changes);
    session.Load({});
    EXPECT_EQ(changes.Disc, 1);
    EXPECT_TRUE(session.Problems().empty());
    EXPECT_EQ(session.Title(), "Test Disc");

    struct Step {
        TCommand Command;
        std::int32_t Value;
        TMediaStatus Status;
        std::int32_t Track;
        std::int32_t Volume;
    };
    const std::vector<Step> steps = {
        {TCommand::Play, 0, TMediaStatus::Playing, 0, 100},
        {TCommand::Pause, 0, TMediaStatus::Paused, 0, 100},
        {TCommand::Pause, 0, TMediaStatus::Playing, 0, 100},
        {TCommand::Next, 0, TMediaStatus::Playing, 1, 100},
        {TCommand::Next, 0, TMediaStatus::Playing, 0, 100}, // wraps round
        {TCommand::VolumeDown, 0, TMediaStatus::Playing, 0, 95},
        {TCommand::Stop, 0, TMediaStatus::Stopped, 0, 95},
        {TCommand::PlayTrack, 1, TMediaStatus::Playing, 1, 95},
        {TCommand::Previous, 0, TMediaStatus::Playing, 0, 95},
        {TCommand::VolumeUp, 0, TMediaStatus::Playing, 0, 100},
        {TCommand::VolumeUp, 0, TMediaStatus::Playing, 0, 100}, // the range ends at 100
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const int before = changes.Playback;
        session.Execute(step.Command, step.Value);
        const TMediaState state = session.MediaState();
        EXPECT_EQ(state.Status, step.Status) << "step " << i;
        EXPECT_EQ(state.Track, step.Track) << "step " << i;
        EXPECT_EQ(state.Volume, step.Volume) << "step " << i;
        EXPECT_EQ(changes.Playback, before + 1) << "step " << i;
    }
    const TMediaState state = session.MediaState();
    EXPECT_EQ(state.Title, "First Light");
    EXPECT_EQ(state.Artist, "Someone");
    EXPECT_EQ(state.DiscTitle, "Test Disc");
    EXPECT_EQ(state.Length, 1000000);
}

TEST_F(PlayerSession, ReloadLeavesNothingOfTheOldDisc) {
    const fs::path folder = DiscFolder();
    TPlayerSession session(folder.string());
    TChanges changes;
    Count(session, changes);
    session.Load({});
    session.Execute(TCommand::PlayTrack, 1);
    EXPECT_EQ(session.MediaState().Length, 2000000);

    // The playing track's file replaced by a longer one, a new title: the session follows by
    // itself, stops the track whose bytes changed and knows its new length.
    std::string description = testsupport::ReadFile(folder / "musicdisc.xml");
    description.replace(description.find("Test Disc"), 9, "Changed Disc");
    Save(folder / "two.wav", discfixture::WavBytes(3.0));
    Save(folder / "musicdisc.xml", description);
    ASSERT_TRUE(RunUntil([&] { return session.Title() == "Changed Disc"; }, 10000));
    EXPECT_EQ(changes.Disc, 1 + static_cast<int>(session.ReloadCount()));
    EXPECT_EQ(session.ReloadNotice(), "reloaded");
    TMediaState state = session.MediaState();
    EXPECT_EQ(state.Status, TMediaStatus::Stopped);
    EXPECT_EQ(state.Track, 1);
    EXPECT_EQ(state.DiscTitle, "Changed Disc");
    EXPECT_EQ(state.Length, 3000000);

    // A broken mesh: the problem is counted; a broken description keeps the last good title.
    Save(folder / "kugeln.obj", "not a mesh\n");
    Save(folder / "musicdisc.xml", "<musicdisc");
    session.Reload();
    EXPECT_EQ(session.Title(), "Changed Disc");
    EXPECT_FALSE(session.Problems().empty());
    EXPECT_EQ(session.ReloadNotice(),
              "reloaded: " + std::to_string(session.Problems().size()) +
                  (session.Problems().size() == 1 ? " problem" : " problems"));
    EXPECT_EQ(session.MediaState().Track, -1) << "an empty disc has no current track";

    // And back: nothing of the broken disc stays.
    testsupport::WriteFolder(folder, discfixture::CompleteDisc());
    session.Reload();
    EXPECT_TRUE(session.Problems().empty());
    EXPECT_EQ(session.ReloadNotice(), "reloaded");
    EXPECT_EQ(session.Title(), "Test Disc");
    ASSERT_NE(session.Disc().SphereMesh, nullptr);
    EXPECT_EQ(session.Disc().SphereMesh->GroupCount, 2);
}

// The desktop's media controls announce on the bus what a reload changed: PropertiesChanged as a
// second client of the bus receives it.
TEST_F(PlayerSession, MediaControlsAnnounceWhatAReloadChanged) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    const fs::path folder = DiscFolder();
    TPlayerSession session(folder.string());
    session.Load({});
    TMediaControls controls(session);
    ASSERT_FALSE(controls.ServiceName().isEmpty());

    bussupport::TObserver observer;
    ASSERT_TRUE(observer.Connected());
    const auto lengthAnnounced = [&](qlonglong length) {
        for (const QVariantMap& change : observer.Changes) {
            if (bussupport::LengthOf(change.value("Metadata")) == length) {
                return true;
            }
        }
        return false;
    };

    session.Execute(TCommand::Play);
    ASSERT_TRUE(RunUntil([&] { return !observer.Changes.empty(); }));
    observer.Changes.clear();

    // The current track's file gets longer: its new length goes out with the reload.
    Save(folder / "one.wav", discfixture::WavBytes(4.0));
    session.Reload();
    EXPECT_TRUE(RunUntil([&] { return lengthAnnounced(4000000); }));
    EXPECT_EQ(bussupport::LengthOf(observer.PlayerProperties(controls.ServiceName())["Metadata"]),
              4000000);
}

// What callers send over the bus is taken only in the types the interfaces name: a volume that
// is a string, a Boolean or a byte, an array for a number, a method with arguments it does not
// take are refused, and nothing changes; a rate of 0 pauses, as the interface asks.
TEST_F(PlayerSession, MediaControlsRefuseWhatIsNotOfTheirTypes) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    TPlayerSession session(DiscFolder().string());
    session.Load({});
    TMediaControls controls(session);
    ASSERT_FALSE(controls.ServiceName().isEmpty());
    bussupport::TObserver observer;
    session.Execute(TCommand::Play);
    session.Execute(TCommand::VolumeDown); // 95

    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const auto method = [&](const QString& interface, const QString& name,
                            const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            controls.ServiceName(), TMediaControls::ObjectPath, interface, name);
        call.setArguments(arguments);
        return call;
    };
    const auto set = [&](const char* name, const QVariant& value) {
        return method(properties, "Set",
                      {player, QString(name), QVariant::fromValue(QDBusVariant(value))});
    };
    const struct {
        const char* What;
        QDBusMessage Call;
        const char* Error; // empty: answered
        TMediaStatus Status;
        std::int32_t Volume;
    } cases[] = {
        {"Volume as a string", set("Volume", QString("0.5")),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 95},
        {"Volume as a Boolean", set("Volume", true), "org.freedesktop.DBus.Error.InvalidArgs",
         TMediaStatus::Playing, 95},
        {"Volume as a byte", set("Volume", QVariant::fromValue(uchar(255))),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 95},
        {"Volume as an empty string array", set("Volume", QStringList()),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 95},
        {"Volume as an integer", set("Volume", 1), "org.freedesktop.DBus.Error.InvalidArgs",
         TMediaStatus::Playing, 95},
        {"Volume as a double", set("Volume", 0.5), "", TMediaStatus::Playing, 50},
        {"a read-only property", set("PlaybackStatus", QString("Stopped")),
         "org.freedesktop.DBus.Error.PropertyReadOnly", TMediaStatus::Playing, 50},
        {"a property there is not", set("Shuffle", true),
         "org.freedesktop.DBus.Error.UnknownProperty", TMediaStatus::Playing, 50},
        {"Rate as a string", set("Rate", QString("0")), "org.freedesktop.DBus.Error.InvalidArgs",
         TMediaStatus::Playing, 50},
        {"Rate 2", set("Rate", 2.0), "", TMediaStatus::Playing, 50},
        {"Next with an argument", method(player, "Next", {1}),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 50},
        {"Seek with a string", method(player, "Seek", {QString("10")}),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 50},
        {"Get with one argument", method(properties, "Get", {player}),
         "org.freedesktop.DBus.Error.InvalidArgs", TMediaStatus::Playing, 50},
        {"a method there is not", method(player, "Shuffle", {}),
         "org.freedesktop.DBus.Error.UnknownMethod", TMediaStatus::Playing, 50},
        {"Rate 0", set("Rate", 0.0), "", TMediaStatus::Paused, 50},
        {"Rate 0 again", set("Rate", 0.0), "", TMediaStatus::Paused, 50},
    };
    for (const auto& c : cases) {
        const QDBusMessage reply = observer.Call(c.Call);
        if (*c.Error == '\0') {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << c.What << ": " << reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.What;
            EXPECT_EQ(reply.errorName().toStdString(), c.Error) << c.What;
        }
        const TMediaState state = session.MediaState();
        EXPECT_EQ(state.Status, c.Status) << c.What;
        EXPECT_EQ(state.Volume, c.Volume) << c.What;
    }
    // Tools that introspect the object find both interfaces with their properties' types.
    const QDBusMessage introspection =
        observer.Call(method("org.freedesktop.DBus.Introspectable", "Introspect", {}));
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage);
    const QString document = introspection.arguments().value(0).toString();
    EXPECT_TRUE(document.contains(R"(<interface name="org.mpris.MediaPlayer2">)"));
    EXPECT_TRUE(document.contains(R"(<property name="Volume" type="d" access="readwrite"/>)"));
    EXPECT_TRUE(document.contains(R"(<property name="Metadata" type="a{sv}" access="read"/>)"));

    // The properties read back in their own types.
    const QVariantMap shown = observer.PlayerProperties(controls.ServiceName());
    EXPECT_EQ(shown.value("Volume").metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(shown.value("Rate").toDouble(), 1.0);
    EXPECT_EQ(shown.value("Position").metaType(), QMetaType::fromType<qlonglong>());
    EXPECT_EQ(shown.value("PlaybackStatus").toString(), "Paused");
}
