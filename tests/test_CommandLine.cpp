// The command line: modes, options and the usage errors.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each row is parsed on its own and all four fields are compared, so a row also shows that the
// options it leaves out stay off. With no arguments at all the mode is Play and the archive path
// is empty.
TEST(CommandLine, ModesOptionsAndArchive) {
    struct Case {
        // The program's own name is not among the arguments: the first row is an empty list and
        // still counts as a valid call.
        std::vector<std::string> Arguments;
        TRunMode Mode;
        bool Json;
        bool Geometry;
        std::string Archive;
    };
    // After "--" an argument is a path even if it starts with a dash, as "-odd.zip" shows, and a
    // lone "-" is a path too. --help wins over --check, and a trailing slash as in "disc/" is kept
    // as typed.
    const std::vector<Case> table = {
        {{}, TRunMode::Play, false, false, ""},
        {{"/d/xmas.zip"}, TRunMode::Play, false, false, "/d/xmas.zip"},
        {{"--check"}, TRunMode::Check, false, false, ""},
        {{"--check", "a.zip"}, TRunMode::Check, false, false, "a.zip"},
        {{"a.zip", "--check", "--json"}, TRunMode::Check, true, false, "a.zip"},
        {{"--check", "--json", "--geometry", "a.zip"}, TRunMode::Check, true, true, "a.zip"},
        {{"--check", "--", "-odd.zip"}, TRunMode::Check, false, false, "-odd.zip"},
        {{"--help"}, TRunMode::Help, false, false, ""},
        {{"--check", "--help"}, TRunMode::Help, false, false, ""},
        {{"--version"}, TRunMode::Version, false, false, ""},
        {{"-"}, TRunMode::Play, false, false, "-"},
        {{"disc/"}, TRunMode::Play, false, false, "disc/"},
        {{"--check", "disc/"}, TRunMode::Check, false, false, "disc/"},
    };
    for (const Case& c : table) {
        const TCommandLine line = ParseCommandLine(c.Arguments);
        // Joins the row's arguments so that a failed expectation tells which command line it was.
        std::string shown;
        for (const auto& a : c.Arguments) {
            shown += a + " ";
        }
        EXPECT_EQ(line.Mode, c.Mode) << shown;
        EXPECT_EQ(line.Json, c.Json) << shown;
        EXPECT_EQ(line.Geometry, c.Geometry) << shown;
        EXPECT_EQ(line.Archive, c.Archive) << shown;
    }
}

// Two paths are needed, told apart by their order: the first is the folder and lands in Archive,
// the second is the file to write and lands in Output.
TEST(CommandLine, PackTakesAFolderAndTheArchiveToWrite) {
    TCommandLine line = ParseCommandLine({"--pack", "disc", "out.zip"});
    EXPECT_EQ(line.Mode, TRunMode::Pack);
    EXPECT_EQ(line.Archive, "disc");
    EXPECT_EQ(line.Output, "out.zip");
    EXPECT_FALSE(line.Force);
    // Here --pack comes last and --force stands between the paths, so neither option may swallow
    // the argument after it.
    line = ParseCommandLine({"disc", "--force", "out.zip", "--pack"});
    EXPECT_EQ(line.Mode, TRunMode::Pack);
    EXPECT_TRUE(line.Force);
    EXPECT_EQ(line.Output, "out.zip");
}

TEST(CommandLine, NewTakesAFolderTracksAndTexts) {
    TCommandLine line = ParseCommandLine({"--new", "ep", "a.ogg", "b c.xm"});
    EXPECT_EQ(line.Mode, TRunMode::New);
    EXPECT_EQ(line.Archive, "ep");
    EXPECT_EQ(line.Tracks, (std::vector<std::string>{"a.ogg", "b c.xm"}));
    // A title that was not given tests false instead of being an empty text; an empty one on the
    // command line is a usage error, see BadUsage.
    EXPECT_FALSE(line.Title);
    EXPECT_FALSE(line.Artist);
    // The texts are the arguments after their options, whatever they start with; options and
    // paths mix in any order.
    line = ParseCommandLine(
        {"ep", "--title", "--Winter--", "a.ogg", "--new", "--artist", "Anna", "--", "-b.ogg"});
    // The first path is the folder even though it stands before --new, and the remaining paths
    // become tracks in the order given. "-b.ogg" is a track only because "--" precedes it.
    EXPECT_EQ(line.Mode, TRunMode::New);
    EXPECT_EQ(line.Archive, "ep");
    EXPECT_EQ(line.Tracks, (std::vector<std::string>{"a.ogg", "-b.ogg"}));
    EXPECT_EQ(line.Title, "--Winter--");
    EXPECT_EQ(line.Artist, "Anna");
    // --add takes the same.
    line = ParseCommandLine({"--add", "ep", "c.opus", "--artist", "Anna"});
    EXPECT_EQ(line.Mode, TRunMode::Add);
    EXPECT_EQ(line.Archive, "ep");
    EXPECT_EQ(line.Tracks, std::vector<std::string>{"c.opus"});
    EXPECT_EQ(line.Artist, "Anna");
}

// The order is the reverse of --pack: the first path is the folder to write and goes to Output,
// while the optional second one is the disc and goes to Archive.
TEST(CommandLine, ExportTakesTheFolderToWriteAndADisc) {
    TCommandLine line = ParseCommandLine({"--export", "out"});
    EXPECT_EQ(line.Mode, TRunMode::Export);
    EXPECT_EQ(line.Output, "out");
    EXPECT_EQ(line.Archive, ""); // the disc beside the program
    line = ParseCommandLine({"out", "--export", "--", "-disc.zip"});
    EXPECT_EQ(line.Mode, TRunMode::Export);
    EXPECT_EQ(line.Output, "out");
    EXPECT_EQ(line.Archive, "-disc.zip");
}

TEST(CommandLine, BadUsage) {
    // The rows cover unknown options, missing, surplus and empty paths, two modes at once, options
    // the mode does not take, and texts that are missing, empty or given twice. --json needs
    // --check, and --geometry needs --json as well.
    const std::vector<std::vector<std::string>> table = {
        {"--frobnicate"},
        {"-x"},
        {"a.zip", "b.zip"},
        {"--json"},
        {"--json", "a.zip"},
        {"--check", "--geometry"},
        {"--check", "--json", "--bogus"},
        {""},
        {"--pack"},
        {"--pack", "disc"},
        {"--pack", "disc", "out.zip", "more.zip"},
        {"--pack", "disc", ""},
        {"--pack", "--check", "disc", "out.zip"},
        {"--pack", "--json", "disc", "out.zip"},
        {"--force", "disc"},
        {"--check", "--force", "disc"},
        {"--new"},
        {"--new", "ep"},
        {"--new", "", "a.ogg"},
        {"--new", "ep", ""},
        {"--new", "ep", "a.ogg", "--title"},
        {"--new", "ep", "a.ogg", "--title", ""},
        {"--new", "ep", "a.ogg", "--title", "A", "--title", "B"},
        {"--new", "ep", "a.ogg", "--artist"},
        {"--new", "--pack", "ep", "a.ogg"},
        {"--new", "--check", "ep", "a.ogg"},
        {"--new", "--force", "ep", "a.ogg"},
        {"--new", "--json", "ep", "a.ogg"},
        {"--add", "ep"},
        {"--add", "--new", "ep", "a.ogg"},
        {"--add", "--json", "ep", "a.ogg"},
        {"--title", "A", "a.zip"},
        {"--artist", "A", "--check", "a.zip"},
        {"--pack", "--title", "A", "disc", "out.zip"},
        {"--export"},
        {"--export", ""},
        {"--export", "out", ""},
        {"--export", "out", "a.zip", "b.zip"},
        {"--export", "--pack", "out", "a.zip"},
        {"--export", "--new", "out", "a.zip"},
        {"--export", "--json", "out"},
        {"--export", "--force", "out"},
        {"--export", "--title", "A", "out"},
    };
    for (const auto& arguments : table) {
        const TCommandLine line = ParseCommandLine(arguments);
        // The check for an empty row keeps arguments[0] from being read where there is none.
        EXPECT_EQ(line.Mode, TRunMode::BadUsage) << (arguments.empty() ? "" : arguments[0]);
        // A refusal has to come with a message, not just with the mode.
        EXPECT_FALSE(line.Error.empty());
    }
    EXPECT_NE(UsageText().find("--check"), std::string::npos);
}
