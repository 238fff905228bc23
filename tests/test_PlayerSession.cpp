// The player session without a window or a display: commands, reload and the state the
// desktop's media controls read, on the real engine (SDL's dummy driver), real disc folders and
// a session bus of the test's own.
#include "AppSupport.h"
#include "BusSupport.h"
#include "DiscFixture.h"
#include "MediaControls.h"
#include "PlayerSession.h"
#include "ProgramRun.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using appsupport::CoreApp;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;

namespace {

class PlayerSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoreApp(); }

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
    testsupport::SaveByRename(folder / "two.wav", discfixture::WavBytes(3.0));
    testsupport::SaveByRename(folder / "musicdisc.xml", description);
    ASSERT_TRUE(ProcessUntil([&] { return session.Title() == "Changed Disc"; }, 10000ms));
    EXPECT_EQ(changes.Disc, 1 + static_cast<int>(session.ReloadCount()));
    EXPECT_EQ(session.ReloadNotice(), "reloaded");
    TMediaState state = session.MediaState();
    EXPECT_EQ(state.Status, TMediaStatus::Stopped);
    EXPECT_EQ(state.Track, 1);
    EXPECT_EQ(state.DiscTitle, "Changed Disc");
    EXPECT_EQ(state.Length, 3000000);

    // A broken mesh: the problem is counted; a broken description keeps the last good title.
    testsupport::SaveByRename(folder / "kugeln.obj", "not a mesh\n");
    testsupport::SaveByRename(folder / "musicdisc.xml", "<musicdisc");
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
    ASSERT_TRUE(ProcessUntil([&] { return !observer.Changes.empty(); }));
    observer.Changes.clear();

    // The current track's file gets longer: its new length goes out with the reload.
    testsupport::SaveByRename(folder / "one.wav", discfixture::WavBytes(4.0));
    session.Reload();
    EXPECT_TRUE(ProcessUntil([&] { return lengthAnnounced(4000000); }));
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

// The folder a disc is played from, as an author's shell and editors treat it: the player follows
// what happens to the disc's own files and to the folder itself, and nothing outside it.
TEST_F(PlayerSession, TheFolderWatchFollowsTheDiscAndOnlyTheDisc) {
    const fs::path folder = DiscFolder();
    std::string other = testsupport::ReadFile(folder / "musicdisc.xml");
    other.replace(other.find("Test Disc"), 9, "Other Disc");
    testing::internal::CaptureStderr();
    TPlayerSession session(folder.string());
    session.Load({});
    const auto reloadsWithin = [&](int limitMs) {
        const std::uint64_t before = session.ReloadCount();
        ProcessUntil([&] { return session.ReloadCount() > before; },
                     std::chrono::milliseconds(limitMs));
        // Changes come in bursts: the burst's reload, then quiet.
        ProcessFor(500ms);
        return session.ReloadCount() - before;
    };

    // Links that lead out of the folder are not watched: changes beside it are no change of it.
    fs::create_directory_symlink("..", folder / "up");
    fs::create_directory_symlink("/", folder / "root");
    fs::create_symlink(Dir / "outside.txt", folder / "outside.txt");
    testsupport::WriteFile(Dir / "outside.txt", "beside the disc");
    EXPECT_GE(reloadsWithin(2000), 1u); // the links are new files of the folder
    testsupport::WriteFile(Dir / "outside.txt", "changed beside the disc");
    testsupport::WriteFile(Dir / "elsewhere.txt", "new beside the disc");
    EXPECT_EQ(reloadsWithin(1500), 0u);

    // Deleted: said in a folder's words, the title goes; recreated: it plays again by itself.
    fs::rename(folder, Dir / "away");
    EXPECT_EQ(reloadsWithin(2000), 1u);
    EXPECT_EQ(session.ReloadNotice(), "reloaded: 1 problem");
    EXPECT_TRUE(session.Title().isEmpty());
    EXPECT_TRUE(session.MediaState().DiscTitle.isEmpty());
    testsupport::WriteFile(Dir / "elsewhere.txt", "a change beside the gone folder");
    EXPECT_EQ(reloadsWithin(1500), 0u);
    testsupport::WriteFolder(folder, discfixture::CompleteDisc());
    EXPECT_GE(reloadsWithin(3000), 1u);
    EXPECT_EQ(session.Title(), "Test Disc");

    // Swapped for another disc: the new one plays; the one moved away is no concern any more.
    const fs::path next = Dir / "next";
    testsupport::WriteFolder(next, discfixture::CompleteDisc());
    testsupport::WriteFile(next / "musicdisc.xml", other);
    fs::rename(folder, Dir / "moved");
    fs::rename(next, folder);
    EXPECT_GE(reloadsWithin(3000), 1u);
    EXPECT_EQ(session.Title(), "Other Disc");
    testsupport::SaveByRename(Dir / "moved" / "spheres.ini",
                              discfixture::MaterialIni("spheres", "flake.bmp"));
    testsupport::WriteFile(Dir / "moved" / "musicdisc.xml", "<musicdisc");
    EXPECT_EQ(reloadsWithin(1500), 0u);
    EXPECT_EQ(session.Title(), "Other Disc");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("content folder \"" + folder.string() +
                        "\" is gone; it plays again when the folder is back (or on F5)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("inotify"), std::string::npos) << said;
}

// A folder of many files: the disc's own members are watched first, so that a save in place (an
// editor writing over the file) is seen however many files lie beside them.
TEST_F(PlayerSession, TheDiscsOwnFilesAreWatchedInACrowdedFolder) {
    const fs::path folder = DiscFolder();
    for (int i = 0; i < 20000; ++i) {
        testsupport::WriteFile(folder / ("aaa-note-" + std::to_string(i) + ".txt"), "x");
    }
    testing::internal::CaptureStderr();
    TPlayerSession session(folder.string());
    session.Load({});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not watching in \"" + folder.string() +
                        "\": everything past its first 4096 files and folders"),
              std::string::npos)
        << said;
    std::ofstream(folder / "spheres.ini", std::ios::trunc)
        << "[FileType]\nid=material\nversion=1.0\n[name]\nname=spheres\n";
    EXPECT_TRUE(ProcessUntil([&] { return session.ReloadCount() == 1; }, 3000ms));
}

// A folder nested three thousand levels deep beside the disc: the walk stops at its bound and says
// so once, the watch works for the disc, and no raw warning of the system's watches leaks out.
TEST_F(PlayerSession, DeepFoldersAreWalkedOnlySoFar) {
    const fs::path folder = DiscFolder();
    // Made one level at a time: the whole path is longer than the system takes at once.
    int level = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(level, 0);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(mkdirat(level, "d", 0755), 0);
        const int next = openat(level, "d", O_RDONLY | O_DIRECTORY);
        close(level);
        ASSERT_GE(next, 0);
        level = next;
    }
    close(level);
    testing::internal::CaptureStderr();
    TPlayerSession session(folder.string());
    session.Load({});
    testsupport::SaveByRename(folder / "spheres.ini",
                              discfixture::MaterialIni("spheres", "flake.bmp"));
    EXPECT_TRUE(ProcessUntil([&] { return session.ReloadCount() == 1; }, 3000ms));
    const std::string said = testing::internal::GetCapturedStderr();
    // The reload also names the warnings the change brought: the spheres' texture on meshes
    // without texture coordinates.
    std::string warnings;
    for (const char* group :
         {"mesh \"lumvale.obj\" group \"logo\"", "mesh \"kugeln.obj\" group \"sphere0\""}) {
        warnings += "musicdisc: warning: " + std::string(group) +
                    ": material \"spheres\" has the texture \"flake.bmp\", but the mesh has no "
                    "texture coordinates (vt lines and v/t corners): the texture shows as one "
                    "colour\n";
    }
    EXPECT_EQ(said, "musicdisc: not watching in \"" + folder.string() +
                        "\": 1 folder 16 levels down, not looked into; F5 reloads the disc after "
                        "changes there\n" +
                        warnings);
}

// Entries of the folder that the player may not read: passed over in one line that names them,
// no raw warning of the system's watches, and the disc's own files are still followed. Root reads
// everything, so as root the case runs again in a process of the test user that ./test.sh makes.
TEST_F(PlayerSession, EntriesThatCannotBeReadArePassedOverInOneLine) {
    const char* given = std::getenv("MUSICDISC_UNREADABLE_DISC");
    if (given == nullptr && geteuid() == 0) {
        const passwd* user = getpwnam("musicdisc-test");
        if (user == nullptr) {
            GTEST_SKIP() << "no user musicdisc-test to run as (./test.sh makes it)";
        }
        const fs::path folder = DiscFolder();
        fs::create_directory(folder / "private");
        testsupport::WriteFile(folder / "private" / "take.txt", "x");
        testsupport::WriteFile(folder / "secret.txt", "x");
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ASSERT_EQ(chown(entry.path().c_str(), user->pw_uid, user->pw_gid), 0);
        }
        ASSERT_EQ(chown(folder.c_str(), user->pw_uid, user->pw_gid), 0);
        // Left to root, and closed to anybody else.
        ASSERT_EQ(chown((folder / "private").c_str(), 0, 0), 0);
        ASSERT_EQ(chown((folder / "secret.txt").c_str(), 0, 0), 0);
        fs::permissions(folder / "private", fs::perms::owner_all);
        fs::permissions(folder / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MUSICDISC_UNREADABLE_DISC", QString::fromStdString(folder.string()));
        const programrun::Result run = programrun::RunTool(
            "setpriv",
            {"--reuid=" + QString::number(user->pw_uid), "--regid=" + QString::number(user->pw_gid),
             "--init-groups", "--", QCoreApplication::applicationFilePath(),
             "--gtest_filter=PlayerSession.EntriesThatCannotBeReadArePassedOverInOneLine"},
            60000, environment);
        ASSERT_TRUE(run.Finished);
        const std::string printed = run.Out + run.Err;
        EXPECT_EQ(run.ExitCode, 0) << printed;
        EXPECT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << printed;
        return;
    }
    fs::path folder;
    if (given != nullptr) {
        folder = given;
    } else {
        folder = DiscFolder();
        fs::create_directory(folder / "private");
        testsupport::WriteFile(folder / "secret.txt", "x");
        fs::permissions(folder / "private", fs::perms::none);
        fs::permissions(folder / "secret.txt", fs::perms::none);
    }
    ASSERT_NE(access((folder / "secret.txt").c_str(), R_OK), 0) << "the entry can be read";
    testing::internal::CaptureStderr();
    TPlayerSession session(folder.string());
    session.Load({});
    EXPECT_TRUE(session.Problems().empty());
    testsupport::SaveByRename(folder / "spheres.ini",
                              discfixture::MaterialIni("spheres", "flake.bmp"));
    EXPECT_TRUE(ProcessUntil([&] { return session.ReloadCount() == 1; }, 3000ms));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("musicdisc: not watching in \"" + folder.string() +
                        "\": 2 entries that cannot be read; F5 reloads the disc after changes "
                        "there\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("inotify"), std::string::npos) << said;
    EXPECT_EQ(said.find("ermission denied"), std::string::npos) << said;
}
