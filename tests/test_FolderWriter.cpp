// Writing a folder of files as one step: made whole, or left as it was.
#include "FolderWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Calls WriteFolder on paths in a temporary directory and then compares what is on disk, in the
// target and in its parent, so a leftover temporary entry fails a test just as a missing file
// does. An empty result string means success and any other text is the error. The tests go from
// successful writes through refused targets to writes broken off midway. Each test writes the two
// files made here, of 3 and 5000 bytes, so a size limit between the two stops the second file
// only.
std::vector<TFolderFile> Files() {
    return {{"a.txt", {'a', 'b', 'c'}}, {"b c.ogg", std::vector<std::uint8_t>(5000, 7)}};
}

} // namespace

TEST(FolderWriter, MakesTheFolderOrFillsAnEmptyOneAndLeavesNothingElse) {
    TempDir dir;
    // A new folder, given with a trailing slash: only it appears beside the others.
    fs::create_directory(dir / "other");
    ASSERT_EQ(WriteFolder((dir / "new").string() + "/", Files()), "");
    EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::set<std::string>{"new", "other"}));
    EXPECT_EQ(testsupport::EntryNames(dir / "new"), (std::set<std::string>{"a.txt", "b c.ogg"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "new" / "a.txt"), "abc");
    EXPECT_EQ(fs::file_size(dir / "new" / "b c.ogg"), 5000u);
    // Made as mkdir makes a folder, not with a temporary folder's private permissions.
    const mode_t mask = umask(022);
    // umask can be read only by setting it, so 022 goes in for a moment and the old mask comes
    // straight back. With a mask of 022 the folder must have 0777 & ~022 = 0755.
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "new").permissions()), 0777 & ~mask);

    // An empty folder, and a link to one, take the files in.
    fs::create_directory(dir / "empty");
    ASSERT_EQ(WriteFolder((dir / "empty").string(), Files()), "");
    EXPECT_EQ(testsupport::EntryNames(dir / "empty"), (std::set<std::string>{"a.txt", "b c.ogg"}));
    fs::create_directory(dir / "target");
    fs::create_directory_symlink("target", dir / "link");
    ASSERT_EQ(WriteFolder((dir / "link").string(), Files()), "");
    // A writer that put a new folder in the link's place would fail here and leave target empty.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(testsupport::EntryNames(dir / "target"), (std::set<std::string>{"a.txt", "b c.ogg"}));
}

TEST(FolderWriter, RefusesWhatHoldsFilesOrCannotHoldThem) {
    TempDir dir;
    fs::create_directory(dir / "full");
    // A dot file alone is enough for the folder to count as not empty.
    std::ofstream(dir / "full" / ".hidden") << "mine";
    std::ofstream(dir / "file") << "mine";
    fs::create_symlink("nowhere", dir / "dangling");
    const std::string cases[] = {(dir / "full").string(), (dir / "file").string(),
                                 (dir / "dangling").string(), (dir / "no" / "parent").string()};
    for (const std::string& folder : cases) {
        // The question asked beforehand and the write itself must both refuse the same path.
        EXPECT_FALSE(FolderRefusal(folder).empty()) << folder;
        EXPECT_FALSE(WriteFolder(folder, Files()).empty()) << folder;
    }
    EXPECT_EQ(testsupport::EntryNames(dir / "full"), (std::set<std::string>{".hidden"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "full" / ".hidden"), "mine");
    EXPECT_EQ(testsupport::ReadFile(dir / "file"), "mine");
    // This also shows that neither the missing parent "no" nor the link's target "nowhere" was
    // created.
    EXPECT_EQ(testsupport::EntryNames(dir.Path()),
              (std::set<std::string>{"dangling", "file", "full"}));
    // The contents are empty, so only the names can be the reason for the refusal; either name
    // would lead out of the plain list of files in the folder.
    EXPECT_FALSE(WriteFolder((dir / "bad").string(), {{"a/b", {}}}).empty());
    EXPECT_FALSE(WriteFolder((dir / "bad").string(), {{"..", {}}}).empty());
    EXPECT_FALSE(fs::exists(dir / "bad"));
}

TEST(FolderWriter, AFailureOrACancelMidwayLeavesTheFolderAsItWas) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    // Cancelled while the second file is written.
    for (const std::string& folder : {(dir / "new").string(), (dir / "empty").string()}) {
        int asked = 0;
        // The callback answers false once and true from then on, so work has begun when the cancel
        // comes. The count starts anew for each folder.
        EXPECT_NE(WriteFolder(folder, Files(), [&] { return ++asked > 1; }), "") << folder;
        EXPECT_GT(asked, 1);
    }
    EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::set<std::string>{"empty"}));
    EXPECT_TRUE(testsupport::EntryNames(dir / "empty").empty());

    // A file larger than the process may write, as on a full disk: write fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again. The 3 bytes of a.txt fit in 1000, the 5000 of "b c.ogg" do not.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string newFolder = WriteFolder((dir / "new").string(), Files());
    const std::string emptyFolder = WriteFolder((dir / "empty").string(), Files());
    // The limit holds for the whole process, so it is lifted before the checks, which work on the
    // kept result strings.
    setrlimit(RLIMIT_FSIZE, &before);
    // The default action of this signal ends the process, so it returns only once the limit is
    // gone.
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_NE(newFolder.find("cannot write"), std::string::npos) << newFolder;
    EXPECT_NE(emptyFolder.find("b c.ogg"), std::string::npos) << emptyFolder;
    EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::set<std::string>{"empty"}));
    EXPECT_TRUE(testsupport::EntryNames(dir / "empty").empty());
}
