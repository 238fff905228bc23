// The unpacked folder as a disc source: members found by exact relative path as in an archive,
// and nothing read from outside the folder or from anything but a regular file.
#include "FolderSource.h"
#include "Resource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using testsupport::TempDir;

struct Found {
    bool Ok = false;
    std::string Bytes;
};

Found Extract(TResource& resource, const std::string& member) {
    TMemoryStream stream;
    const bool ok = resource.Extract(member, stream);
    return {ok, std::string(stream.View())};
}

} // namespace

TEST(FolderSource, FindsMembersByExactNameAsTheArchiveDoes) {
    TempDir dir;
    const std::vector<testsupport::ZipMember> members = {
        {"musicdisc.xml", "<xml/>"},
        {"data/track.bin", std::string("with\0NUL", 8)},
        {"Stored.txt", "kept as is"},
        {"empty", ""},
    };
    ASSERT_TRUE(testsupport::WriteZip(dir / "disc.zip", members));
    testsupport::WriteFolder(dir / "disc", members);
    TResource archive;
    archive.AddSource((dir / "disc.zip").string());
    TResource folder;
    folder.AddSource((dir / "disc").string());
    ASSERT_EQ(folder.SourceCount(), 1);
    EXPECT_NE(dynamic_cast<TFolderEntry*>(folder.Sources[0].get()), nullptr);

    const std::vector<std::string> names = {"musicdisc.xml",
                                            "data/track.bin",
                                            "Stored.txt",
                                            "empty",
                                            "MusicDisc.xml",
                                            "stored.txt",
                                            "track.bin",
                                            "data",
                                            "data/",
                                            "musicdisc.xml ",
                                            "./musicdisc.xml",
                                            "data//track.bin",
                                            "data/./track.bin",
                                            "/musicdisc.xml",
                                            "",
                                            "missing",
                                            std::string("musicdisc.xml\0x", 15)};
    for (const std::string& member : names) {
        const Found fromArchive = Extract(archive, member);
        const Found fromFolder = Extract(folder, member);
        EXPECT_EQ(fromFolder.Ok, fromArchive.Ok) << member;
        EXPECT_EQ(fromFolder.Bytes, fromArchive.Bytes) << member;
    }
    EXPECT_TRUE(Extract(folder, "data/track.bin").Ok);
}

TEST(FolderSource, ReadsNothingOutsideTheFolderNorAnythingButRegularFiles) {
    // outside/ holds what a member must never reach; disc/ is the source.
    TempDir dir;
    const fs::path disc = dir / "disc";
    fs::create_directories(disc / "sub");
    fs::create_directories(dir / "outside");
    testsupport::WriteFile(dir / "secret", "outside");
    testsupport::WriteFile(dir / "outside" / "file", "outside");
    testsupport::WriteFile(disc / "top", "top");
    testsupport::WriteFile(disc / "sub" / "inner", "inner");
    testsupport::WriteFile(disc / "locked", "locked");
    fs::permissions(disc / "locked", fs::perms::none);
    fs::create_directories(disc / "folder");
    ASSERT_EQ(mkfifo((disc / "fifo").c_str(), 0644), 0);
    {
        // A sparse file one byte over the member limit.
        testsupport::WriteFile(disc / "huge", "");
        fs::resize_file(disc / "huge", MaxMemberSize + 1);
    }
    fs::create_symlink("../secret", disc / "link-out");
    fs::create_symlink("../outside", disc / "folder-out");
    fs::create_symlink("../../secret", disc / "sub" / "link-out");
    fs::create_symlink(disc / "top", disc / "absolute"); // inside, but absolute
    fs::create_symlink("sub/inner", disc / "link-in");
    fs::create_symlink("../top", disc / "sub" / "link-up");
    fs::create_symlink("sub", disc / "folder-in");
    fs::create_symlink("loop", disc / "loop");
    // Root may read a file without permissions; anyone else may not.
    const bool lockedReadable = access((disc / "locked").c_str(), R_OK) == 0;

    struct Case {
        std::string Member;
        bool Found;
    };
    const Case cases[] = {
        {"top", true},
        {"sub/inner", true},
        {"link-in", true},          // a relative link that stays inside
        {"sub/link-up", true},      // up, but not above the folder
        {"folder-in/inner", true},  // a linked folder inside
        {"link-out", false},        // a link leading out
        {"sub/link-out", false},    // the same from a subfolder
        {"folder-out/file", false}, // through a linked folder outside
        {"absolute", false},        // absolute links are not followed
        {"../secret", false},       // `..` in a member name
        {"sub/../top", false},      // even when it stays inside
        {"folder", false},          // a folder where a file should be
        {"fifo", false},            // not a regular file (and opening it must not block)
        {"loop", false},            // a link to itself
        {"huge", false},            // over the member size limit
        {"locked", lockedReadable}, // unreadable
    };
    TResource resource;
    resource.AddSource(disc.string());
    for (const Case& c : cases) {
        const Found found = Extract(resource, c.Member);
        EXPECT_EQ(found.Ok, c.Found) << c.Member;
        EXPECT_NE(found.Bytes, "outside") << c.Member;
    }
    EXPECT_EQ(Extract(resource, "sub/link-up").Bytes, "top");
    EXPECT_EQ(Extract(resource, "folder-in/inner").Bytes, "inner");
}

TEST(FolderSource, SourceOpensForFoldersAndArchivesOnly) {
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteZip(dir / "disc.zip", {{"musicdisc.xml", "<xml/>"}}));
    testsupport::WriteFile(dir / "text.zip", "no archive");
    EXPECT_TRUE(SourceOpens(dir.Path().string()));
    EXPECT_TRUE(SourceOpens((dir / "disc.zip").string()));
    EXPECT_FALSE(SourceOpens((dir / "text.zip").string()));
    EXPECT_FALSE(SourceOpens((dir / "absent").string()));
    EXPECT_TRUE(FolderOpens(dir.Path().string()));
    EXPECT_FALSE(FolderOpens((dir / "disc.zip").string()));
}
