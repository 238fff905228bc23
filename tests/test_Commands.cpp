// The plain rules of the program shell: input to commands, media actions, logo stretch, archive
// path.
#include "Commands.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Letters give the same command in both cases, and Y and Z both mean Previous. Keys without a
// command, Escape and the null character among them, give None.
TEST(Commands, KeysIssueTheirCommandsInEitherCase) {
    const std::vector<std::pair<char, TCommand>> table = {
        {'+', TCommand::VolumeUp}, {'-', TCommand::VolumeDown}, {'B', TCommand::Next},
        {'b', TCommand::Next},     {'C', TCommand::Pause},      {'c', TCommand::Pause},
        {'V', TCommand::Stop},     {'v', TCommand::Stop},       {'X', TCommand::Play},
        {'x', TCommand::Play},     {'Y', TCommand::Previous},   {'y', TCommand::Previous},
        {'Z', TCommand::Previous}, {'z', TCommand::Previous},   {KeyEscape, TCommand::None},
        {'a', TCommand::None},     {'=', TCommand::None},       {' ', TCommand::None},
        {'\0', TCommand::None},    {'N', TCommand::None},
    };
    for (const auto& [key, command] : table) {
        // Printed as a number, since Escape and the null character would not be readable in the
        // message.
        EXPECT_EQ(CommandForKey(key), command) << "key " << static_cast<int>(key);
    }
}

// A notch is 120 units. Add returns the whole notches reached and keeps the rest in Remainder for
// the next call: 100 gives none, then 50 makes 150, which is one notch with 30 left over.
TEST(Commands, WheelDeltasAddUpToWholeNotches) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> deltas;
        std::int32_t notches; // summed over the deltas
        std::int32_t remainder;
    };
    // On a change of direction the old remainder is dropped before adding: 100 then -100 leaves
    // -100, not 0. In the last row 2147483647 gives 17895697 notches and leaves 7; adding that 7
    // to the second delta exceeds 32 bits, so the sum needs a wider type. It gives 17895697 again
    // and leaves 14.
    const std::vector<Case> table = {
        {"one notch up", {120}, 1, 0},
        {"one notch down", {-120}, -1, 0},
        {"eight small deltas", {15, 15, 15, 15, 15, 15, 15, 15}, 1, 0},
        {"a fraction carries over", {100, 50}, 1, 30},
        {"several notches at once", {-360}, -3, 0},
        {"gesture start and end", {0, 0}, 0, 0},
        {"direction change drops the remainder", {100, -100}, 0, -100},
        {"and again", {-100, 60, 60}, 1, 0},
        {"large deltas do not overflow", {2147483647, 2147483647}, 35791394, 14},
    };
    for (const Case& c : table) {
        // A new counter for each row, because a remainder from the row before would shift the
        // result.
        TWheelNotches wheel;
        std::int32_t notches = 0;
        for (const std::int32_t delta : c.deltas) {
            notches += wheel.Add(delta);
        }
        EXPECT_EQ(notches, c.notches) << c.what;
        EXPECT_EQ(wheel.Remainder, c.remainder) << c.what;
    }
}

// Another track than the current one is played whatever the last argument says. For the current
// track that argument decides: true gives Pause, false gives Play.
TEST(Commands, SphereClickPlaysOtherTrackTogglesCurrentOrPlaysItWhenStopped) {
    EXPECT_EQ(CommandForSphereClick(2, 0, false), TCommand::PlayTrack);
    EXPECT_EQ(CommandForSphereClick(2, 0, true), TCommand::PlayTrack);
    EXPECT_EQ(CommandForSphereClick(0, 0, true), TCommand::Pause);
    EXPECT_EQ(CommandForSphereClick(0, 0, false), TCommand::Play);
}

TEST(Commands, LogoScaleFollowsVolume) {
    EXPECT_FLOAT_EQ(LogoScaleY(100), 1.0f);
    EXPECT_FLOAT_EQ(LogoScaleY(50), 0.65f);
    EXPECT_FLOAT_EQ(LogoScaleY(0), 0.3f);
    // EXPECT_FLOAT_EQ lets a few rounding steps pass; at full volume the scale must be exactly 1.
    EXPECT_EQ(LogoScaleY(100), 1.0f);
}

// Only an extension of three characters is replaced. With two or four, as in "a.ex" and "a.long",
// the dot counts as part of the name and ".zip" is appended. Of several extensions only the last
// one goes.
TEST(Commands, ArchiveBesideTheProgram) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"/d/xmas.exe", "/d/xmas.zip"},
        {"/d/disc.scr", "/d/disc.zip"},
        {"/opt/xmas/xmas", "/opt/xmas/xmas.zip"},
        {"/d/a.ex", "/d/a.ex.zip"},
        {"/d/a.long", "/d/a.long.zip"},
        {"/d.bin/xmas", "/d.bin/xmas.zip"}, // a dot in a folder name is no extension
        {"/d/x.y.abc", "/d/x.y.zip"},
        {"xmas.exe", "xmas.zip"},
    };
    for (const auto& [program, archive] : table) {
        EXPECT_EQ(ArchivePathFor(program), archive) << program;
    }
}

TEST(Commands, MediaActionsFollowThePlaybackState) {
    // Commands when stopped, playing and paused.
    struct Case {
        TMediaAction action;
        TCommand stopped, playing, paused;
    };
    // PlayPause issues Pause while paused too, so that command has to lift a pause as well as set
    // it. The Pause action therefore gives None while paused; otherwise a second one would resume
    // playback.
    const std::vector<Case> table = {
        {TMediaAction::Play, TCommand::Play, TCommand::Play, TCommand::Play},
        {TMediaAction::Pause, TCommand::None, TCommand::Pause, TCommand::None},
        {TMediaAction::PlayPause, TCommand::Play, TCommand::Pause, TCommand::Pause},
        {TMediaAction::Stop, TCommand::Stop, TCommand::Stop, TCommand::Stop},
        {TMediaAction::Next, TCommand::Next, TCommand::Next, TCommand::Next},
        {TMediaAction::Previous, TCommand::Previous, TCommand::Previous, TCommand::Previous},
        {TMediaAction::VolumeUp, TCommand::VolumeUp, TCommand::VolumeUp, TCommand::VolumeUp},
        {TMediaAction::VolumeDown, TCommand::VolumeDown, TCommand::VolumeDown,
         TCommand::VolumeDown},
    };
    for (const Case& c : table) {
        const int action = static_cast<int>(c.action);
        // The two flags are playing and paused. A paused track counts as playing as well, hence
        // true for both in the third call.
        EXPECT_EQ(CommandForMediaAction(c.action, false, false), c.stopped) << action;
        EXPECT_EQ(CommandForMediaAction(c.action, true, false), c.playing) << action;
        EXPECT_EQ(CommandForMediaAction(c.action, true, true), c.paused) << action;
    }
}

// The archive is looked for in share/musicdisc next to the bin folder. That folder name is fixed,
// while the file name follows the program, as "xmas.zip" shows. The ".." in the last row must be
// resolved first, or the path would not come out in its short form.
TEST(Commands, InstalledArchiveLiesInTheSharedFolderBesideBin) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"/usr/bin/musicdisc", "/usr/share/musicdisc/musicdisc.zip"},
        {"/opt/x/bin/xmas.exe", "/opt/x/share/musicdisc/xmas.zip"},
        {"/home/u/.local/bin/../bin/musicdisc", "/home/u/.local/share/musicdisc/musicdisc.zip"},
    };
    for (const auto& [program, archive] : table) {
        EXPECT_EQ(InstalledArchivePathFor(program), archive) << program;
    }
}

// The files appear one after the other, so the three answers cover neither file, only the
// installed one, and both.
TEST(Commands, ArchiveBesideTheProgramComesBeforeTheInstalledOne) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "share/musicdisc");
    const std::string program = (dir / "bin/musicdisc").string();
    const std::string beside = (dir / "bin/musicdisc.zip").string();
    const std::string installed = (dir / "share/musicdisc/musicdisc.zip").string();

    EXPECT_EQ(DefaultArchivePathFor(program), beside) << "neither exists: the one beside is named";
    // Three letters are no ZIP archive, so the choice rests on the file being there and not on
    // what it holds.
    testsupport::WriteFile(installed, "zip");
    EXPECT_EQ(DefaultArchivePathFor(program), installed);
    testsupport::WriteFile(beside, "zip");
    EXPECT_EQ(DefaultArchivePathFor(program), beside);
}
