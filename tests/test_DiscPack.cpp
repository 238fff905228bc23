// The packer behind --pack, run as the program: the archive it writes passes the check with the
// folder's report and is the same byte for byte each time; problems, and a write that fails
// midway, leave nothing behind.
#include "AppSupport.h"
#include "DiscFixture.h"
#include "DiscPack.h"
#include "ProgramRun.h"
#include "SoundWriter.h"

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::string SampleFolder = MUSICDISC_BINARY_DIR "/sample/disc";

programrun::Result Pack(const fs::path& folder, const fs::path& archive, bool force = false) {
    QStringList arguments{"--pack"};
    if (force) {
        arguments << "--force";
    }
    arguments << QString::fromStdString(folder.string())
              << QString::fromStdString(archive.string());
    return programrun::Run(arguments);
}

// --check --json --geometry of a source, without the source's path.
json Report(const fs::path& source) {
    const auto run = programrun::Run(
        {"--check", "--json", "--geometry", QString::fromStdString(source.string())});
    json report = json::parse(run.Out);
    report.erase("archive");
    return report;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(DiscPack, PackedSampleChecksAsItsFolderTheSameBytesEachTime) {
    testsupport::TempDir dir;
    const auto first = Pack(SampleFolder, dir / "first.zip");
    ASSERT_EQ(first.ExitCode, 0) << first.Err;
    EXPECT_TRUE(first.Err.empty()) << first.Err;
    EXPECT_EQ(first.Out.find("not packed"), std::string::npos) << first.Out;
    const auto second = Pack(SampleFolder, dir / "second.zip");
    ASSERT_EQ(second.ExitCode, 0);
    const std::string bytes = testsupport::ReadFile(dir / "first.zip");
    EXPECT_TRUE(bytes == testsupport::ReadFile(dir / "second.zip"));
    EXPECT_TRUE(bytes == testsupport::ReadFile(MUSICDISC_BINARY_DIR "/musicdisc.zip"))
        << "the build packs the sample disc the same way";

    const json report = Report(dir / "first.zip");
    EXPECT_TRUE(report["problems"].empty()) << report["problems"].dump();
    EXPECT_EQ(report, Report(SampleFolder));

    // The description first, then the listed members in order; compressed tracks are stored and
    // everything else deflated.
    const std::vector<testsupport::ZipMember> entries = testsupport::ReadZip(dir / "first.zip");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().Name, "musicdisc.xml");
    for (const testsupport::ZipMember& entry : entries) {
        const bool compressedTrack = entry.Name.ends_with(".ogg") ||
                                     entry.Name.ends_with(".flac") || entry.Name.ends_with(".mp3");
        EXPECT_EQ(entry.Store, compressedTrack) << entry.Name;
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(SampleFolder)) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(entries.size(), files);
}

TEST(DiscPack, OnlyWhatTheDiscUsesIsPackedAndTheRestIsNamed) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "disc";
    auto members = discfixture::CompleteDisc();
    members.push_back({"notes.txt", "to do"});
    members.push_back({"drafts/old.ini", "[x]"});
    members.push_back({".hidden", "editor state"});
    testsupport::WriteFolder(folder, members);
    const auto run = Pack(folder, dir / "disc.zip");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "not packed: drafts/old.ini\nnot packed: notes.txt\npacked 11 member(s) into " +
                  (dir / "disc.zip").string() + "\n");
    std::vector<std::string> packed;
    for (const testsupport::ZipMember& entry : testsupport::ReadZip(dir / "disc.zip")) {
        packed.push_back(entry.Name);
    }
    EXPECT_EQ(packed,
              (std::vector<std::string>{"musicdisc.xml", "one.wav", "two.wav", "flake.bmp",
                                        "snow.ini", "spheres.ini", "flockeA.obj", "flockeB.obj",
                                        "lumvale.obj", "kugeln.obj", "bottom.bmp"}));
    // Packing again over the archive gives the same archive.
    const std::string bytes = testsupport::ReadFile(dir / "disc.zip");
    ASSERT_EQ(Pack(folder, dir / "disc.zip").ExitCode, 0);
    EXPECT_TRUE(bytes == testsupport::ReadFile(dir / "disc.zip"));
}

// Where the archive may go: never into the folder it packs (where the next pack would find it,
// or over a file the author keeps there), and through a symbolic link to the file it names.
TEST(DiscPack, TheArchiveGoesOutsideTheFolderAndThroughLinks) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "disc";
    auto members = discfixture::CompleteDisc();
    members.push_back({"notes.txt", "to do"});
    members.push_back({"drafts/old.ini", "[x]"});
    testsupport::WriteFolder(folder, members);
    testsupport::WriteFile(dir / "shipped.zip", "the archive shipped before");
    fs::create_symlink(dir / "shipped.zip", dir / "latest.zip");
    fs::create_symlink(folder / "notes.txt", dir / "notes-link.zip");
    fs::create_symlink(dir / "nowhere.zip", dir / "dangling.zip");
    fs::create_directory_symlink(folder, dir / "alias");
    const std::string before = testsupport::ReadFile(folder / "notes.txt");

    const struct {
        const char* What;
        fs::path Archive;
        int ExitCode;
        const char* Says; // on standard error; empty when written
    } cases[] = {
        {"a new file in the folder", folder / "disc.zip", 1, "lies inside the disc folder"},
        {"over a file the disc does not list", folder / "notes.txt", 1, "lies inside"},
        {"in a subfolder", folder / "drafts" / "disc.zip", 1, "lies inside"},
        {"through a link to the folder", dir / "alias" / "disc.zip", 1, "lies inside"},
        {"a link to a file of the folder", dir / "notes-link.zip", 1, "lies inside"},
        {"a link that leads nowhere", dir / "dangling.zip", 1, "leads nowhere"},
        {"a link to an archive outside", dir / "latest.zip", 0, ""},
    };
    for (const auto& c : cases) {
        const auto run = Pack(folder, c.Archive, true);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.What << "\n" << run.Err;
        if (*c.Says != '\0') {
            EXPECT_NE(run.Err.find(c.Says), std::string::npos) << c.What << "\n" << run.Err;
            EXPECT_NE(run.Err.find("nothing written"), std::string::npos) << c.What;
        }
    }
    // Nothing came into the folder, nothing of it changed; the links are links still, and the
    // one to the archive outside now leads to the new archive.
    EXPECT_EQ(testsupport::ReadFile(folder / "notes.txt"), before);
    EXPECT_FALSE(fs::exists(folder / "disc.zip"));
    EXPECT_FALSE(fs::exists(folder / "drafts" / "disc.zip"));
    EXPECT_FALSE(fs::exists(dir / "nowhere.zip"));
    EXPECT_TRUE(fs::is_symlink(dir / "latest.zip"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.zip"));
    EXPECT_EQ(testsupport::ReadZip(dir / "shipped.zip").size(), 11u);
}

// An interrupt, a terminate or a hang-up while the archive is written: the program removes what
// it wrote, says so and ends by that signal; an archive that was there stays as it was.
TEST(DiscPack, InterruptedPackLeavesNothing) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "disc";
    auto members = discfixture::CompleteDisc();
    // A long track of noise, which takes the writer a while to deflate.
    std::string noise = discfixture::WavBytes(180.0);
    std::uint32_t state = 2004;
    for (std::size_t i = 44; i < noise.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        noise[i] = static_cast<char>(state >> 24);
    }
    for (auto& member : members) {
        if (member.Name == "two.wav") {
            member.Bytes = noise;
        }
    }
    testsupport::WriteFolder(folder, members);
    fs::create_directories(dir / "out");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        testsupport::WriteFile(dir / "out" / "disc.zip", "the archive shipped before");
        QProcess pack;
        // As from a terminal: the signals do what they do by default.
        pack.setChildProcessModifier([] {
            for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
                std::signal(each, SIG_DFL);
            }
        });
        pack.start(programrun::ProgramPath(),
                   {"--pack", QString::fromStdString(folder.string()),
                    QString::fromStdString((dir / "out" / "disc.zip").string())});
        ASSERT_TRUE(pack.waitForStarted());
        // The moment the archive is being written: a file of its own appears beside it.
        const auto writing = [&] { return FilesIn(dir / "out").size() > 1; };
        appsupport::ProcessUntil([&] { return writing() || pack.state() != QProcess::Running; },
                                 std::chrono::milliseconds(30000), std::chrono::milliseconds(2));
        ASSERT_TRUE(writing()) << "signal " << signal << ": the pack never wrote";
        ::kill(static_cast<pid_t>(pack.processId()), signal);
        ASSERT_TRUE(pack.waitForFinished(10000));
        EXPECT_EQ(pack.exitStatus(), QProcess::CrashExit) << "signal " << signal;
        EXPECT_EQ(pack.exitCode(), signal);
        EXPECT_NE(pack.readAllStandardError().indexOf("interrupted; nothing written"), -1);
        EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"disc.zip"}) << signal;
        EXPECT_EQ(testsupport::ReadFile(dir / "out" / "disc.zip"), "the archive shipped before");
    }
}

TEST(DiscPack, ProblemsWriteNothingUnlessForced) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "disc";
    auto members = discfixture::CompleteDisc();
    std::erase_if(members, [](const auto& m) { return m.Name == "two.wav"; });
    testsupport::WriteFolder(folder, members);
    fs::create_directories(dir / "out");
    testsupport::WriteFile(dir / "out" / "disc.zip", "the archive shipped before");

    const auto refused = Pack(folder, dir / "out" / "disc.zip");
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("track 2 \"two.wav\": member missing"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(testsupport::ReadFile(dir / "out" / "disc.zip"), "the archive shipped before");
    EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"disc.zip"});

    // Never over a file of the disc, forced or not.
    const std::string strip = testsupport::ReadFile(folder / "bottom.bmp");
    EXPECT_EQ(Pack(folder, folder / "bottom.bmp", true).ExitCode, 1);
    EXPECT_TRUE(testsupport::ReadFile(folder / "bottom.bmp") == strip);

    const auto forced = Pack(folder, dir / "out" / "disc.zip", true);
    EXPECT_EQ(forced.ExitCode, 0) << forced.Err;
    EXPECT_NE(forced.Err.find("two.wav"), std::string::npos);
    // The same lines, save that the folder's name the folder.
    json fromFolder = Report(folder);
    for (json& line : fromFolder["problems"]) {
        line = discfixture::InArchiveWords(line.get<std::string>());
    }
    EXPECT_EQ(Report(dir / "out" / "disc.zip"), fromFolder);
    EXPECT_EQ(FilesIn(dir / "out"), std::vector<std::string>{"disc.zip"});
}

TEST(DiscPack, WriteFailingMidwayLeavesNoFile) {
    testsupport::TempDir dir;
    const auto packLimited = [&](const fs::path& archive) {
        // Files may grow to 256 KB: the sample disc's archive passes that while it is written.
        return programrun::RunTool(
            "bash", {"-c", "ulimit -f 256; trap '' XFSZ; exec \"$0\" --pack \"$1\" \"$2\"",
                     programrun::ProgramPath(), QString::fromStdString(SampleFolder),
                     QString::fromStdString(archive.string())});
    };
    fs::create_directories(dir / "fresh");
    const auto fresh = packLimited(dir / "fresh" / "disc.zip");
    EXPECT_EQ(fresh.ExitCode, 1);
    EXPECT_NE(fresh.Err.find("cannot write"), std::string::npos) << fresh.Err;
    EXPECT_TRUE(FilesIn(dir / "fresh").empty());

    fs::create_directories(dir / "existing");
    testsupport::WriteFile(dir / "existing" / "disc.zip", "the archive shipped before");
    const auto existing = packLimited(dir / "existing" / "disc.zip");
    EXPECT_EQ(existing.ExitCode, 1);
    EXPECT_EQ(testsupport::ReadFile(dir / "existing" / "disc.zip"), "the archive shipped before");
    EXPECT_EQ(FilesIn(dir / "existing"), std::vector<std::string>{"disc.zip"});

    // A destination folder that does not exist: nothing is made there either.
    const auto missing = Pack(SampleFolder, dir / "absent" / "disc.zip");
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

// Which tracks are stored is told by their content, as the encoders write it.
TEST(DiscPack, CompressedTracksAreToldByTheirContent) {
    const std::vector<std::int16_t> tone = testsupport::SineFrames(44100, 2, 44100, 440, 8000);
    const struct {
        const char* Name;
        int Format;
        bool Compressed;
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
    };
    for (const auto& format : formats) {
        const int rate = (format.Format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 48000 : 44100;
        const std::vector<std::uint8_t> bytes =
            testsupport::WriteSound(format.Format, rate, 2, tone);
        ASSERT_FALSE(bytes.empty()) << format.Name;
        EXPECT_EQ(CompressedTrack(bytes), format.Compressed) << format.Name;
    }
    const std::string module = discfixture::WavBytes(0.1).replace(0, 4, "Extended Module: ");
    EXPECT_FALSE(CompressedTrack(std::vector<std::uint8_t>(module.begin(), module.end())));
    EXPECT_FALSE(CompressedTrack({}));
}
