// The soak's own parts: a wrapper's words split as a shell splits them, where core files land,
// and, with the real player, that a player which crashes or hangs leaves its standard error and a
// core file behind, named in the soak's report.
#include "AppSupport.h"
#include "SoakSupport.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TSplitCase {
    const char* Line;
    std::optional<QStringList> Words;
};

TEST(SoakWrap, SplitsWordsAsAShellDoesWithoutRunningOne) {
    const TSplitCase cases[] = {
        {"taskset -c 2,3", QStringList{"taskset", "-c", "2,3"}},
        {"  heaptrack\t-o  FILE \n", QStringList{"heaptrack", "-o", "FILE"}},
        {"", QStringList{}},
        {"valgrind --log-file='/tmp/a b/%p.log'",
         QStringList{"valgrind", "--log-file=/tmp/a b/%p.log"}},
        {R"(env "X=a \"q\" \\ \n $HOME `id`")", QStringList{"env", R"(X=a "q" \ \n $HOME `id`)"}},
        {R"(a\ b c\'d)", QStringList{"a b", "c'd"}},
        {R"('' "" x)", QStringList{"", "", "x"}},
        {R"("it's" 'say "hi"' mi"x"'e'd)", QStringList{"it's", R"(say "hi")", "mixed"}},
        {"$(rm -rf x); ls | cat", QStringList{"$(rm", "-rf", "x);", "ls", "|", "cat"}},
        {"a\\\nb", QStringList{"ab"}},
        {"'open", std::nullopt},
        {"\"open", std::nullopt},
        {"trailing\\", std::nullopt},
    };
    for (const TSplitCase& test : cases) {
        const std::optional<QStringList> words = soak::SplitCommand(QString::fromUtf8(test.Line));
        ASSERT_EQ(words.has_value(), test.Words.has_value()) << test.Line;
        if (words) {
            EXPECT_EQ(*words, *test.Words) << test.Line;
        }
    }
}

struct TPatternCase {
    const char* Pattern;
    bool Piped;
    const char* Folder; // relative: in the working folder
    const char* Prefix;
};

TEST(SoakCores, TheKernelsPatternNamesTheFolderAndTheNamesStart) {
    const fs::path work = "/run/soak/work";
    const TPatternCase cases[] = {
        {"core", false, "", "core"},
        {"", false, "", "core"},
        {"core.%e.%p", false, "", "core."},
        {"cores/core-%p", false, "cores/", "core-"},
        {"/var/crash/%e.%p.core", false, "/var/crash/", ""},
        {"|/usr/lib/systemd/systemd-coredump %P %u %g", true, "", ""},
    };
    for (const TPatternCase& test : cases) {
        const soak::TCoreTarget target = soak::CoreTarget(test.Pattern, work);
        EXPECT_EQ(target.Piped, test.Piped) << test.Pattern;
        if (!test.Piped) {
            EXPECT_EQ(target.Folder, fs::path(test.Folder).is_absolute() ? fs::path(test.Folder)
                                     : *test.Folder == 0                 ? work
                                                                         : work / test.Folder)
                << test.Pattern;
            EXPECT_EQ(target.Prefix, test.Prefix) << test.Pattern;
        }
    }
}

TEST(SoakCores, FindsOnlyTheCoreFilesWrittenSinceTheStart) {
    testsupport::TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work / "core.folder");
    testsupport::WriteFile(work / "core.old", "old");
    fs::last_write_time(work / "core.old", fs::file_time_type::clock::now() - 1h);
    const fs::file_time_type since = fs::file_time_type::clock::now() - 1s;
    for (const char* name : {"core.4242", "vgcore.4243", "player.err", "notcore"}) {
        testsupport::WriteFile(work / name, "x");
    }
    const std::vector<fs::path> found =
        soak::CoresSince(soak::CoreTarget("core", work), work, since);
    std::vector<std::string> names;
    for (const fs::path& path : found) {
        names.push_back(path.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"core.4242", "vgcore.4243"}));
    // A pattern elsewhere is looked for there, and valgrind's still in the working folder.
    EXPECT_EQ(soak::CoresSince(soak::CoreTarget("|/bin/false", work), work, since).size(), 1u);
}

// The soak on the real player, which the test ends from outside the way a fault would.
class SoakFailure : public testing::Test {
protected:
    // Starts the soak; returns the player's process id once the soak has found it.
    pid_t Start(const QStringList& extra) {
        Soak.setProcessChannelMode(QProcess::MergedChannels);
        Soak.start("dbus-run-session", QStringList{"--", SOAK_PROGRAM, "--minutes", "3", "--keep",
                                                   QString::fromStdString(Kept.string())} +
                                           extra);
        pid_t pid = 0;
        appsupport::ProcessUntil(
            [&] {
                Soak.waitForReadyRead(100);
                Out += Soak.readAll().toStdString();
                std::smatch match;
                static const std::regex found(R"(\(pid (\d+)\))");
                if (std::regex_search(Out, match, found)) {
                    pid = static_cast<pid_t>(std::stol(match[1]));
                }
                return pid != 0 || Soak.state() == QProcess::NotRunning;
            },
            120s, 0ms);
        return pid;
    }
    // Waits for the soak's end; its exit code, -1 when it did not end.
    int Finish() {
        const bool ended = appsupport::ProcessUntil(
            [&] {
                Soak.waitForReadyRead(100);
                Out += Soak.readAll().toStdString();
                return Soak.state() == QProcess::NotRunning;
            },
            180s, 0ms);
        Out += Soak.readAll().toStdString();
        return ended && Soak.exitStatus() == QProcess::NormalExit ? Soak.exitCode() : -1;
    }
    // The report names the standard error and the core file, both there and not empty.
    void ExpectEvidence() {
        EXPECT_NE(Out.find("kept in " + Kept.string()), std::string::npos) << Out;
        const std::string err = testsupport::ReadFile(Kept / "player.err");
        EXPECT_NE(err.find("status: "), std::string::npos) << "player.err:\n" << err;
        const soak::TCoreTarget target = soak::KernelCoreTarget(Kept / "work");
        if (target.Piped) {
            EXPECT_NE(Out.find("hands cores to"), std::string::npos) << Out;
            return;
        }
        std::smatch match;
        static const std::regex named("core file: ([^\n]+)");
        ASSERT_TRUE(std::regex_search(Out, match, named)) << Out;
        std::error_code error;
        EXPECT_GT(fs::file_size(match[1].str(), error), 0u) << match[1];
        fs::remove(match[1].str(), error); // a core of the player is hundreds of megabytes
    }

    testsupport::TempDir Dir;
    fs::path Kept = Dir / "run";
    QProcess Soak;
    std::string Out;
};

#ifdef SOAK_PLAYER_SANITIZED
// AddressSanitizer takes the player's fatal signals (a crash ends in its report and an abort) and
// turns core files off: the evidence these tests look for is the plain build's.
#define SKIP_FOR_SANITIZED_PLAYER()                                                                \
    GTEST_SKIP() << "the sanitizers take over a crashing player's signals and core file"
#else
#define SKIP_FOR_SANITIZED_PLAYER()
#endif

TEST_F(SoakFailure, ACrashLeavesTheStandardErrorAndACore) {
    SKIP_FOR_SANITIZED_PLAYER();
    const pid_t pid = Start({});
    ASSERT_NE(pid, 0) << Out;
    appsupport::ProcessFor(3s);
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    EXPECT_EQ(Finish(), 1) << Out;
    EXPECT_NE(Out.find("SOAK FAILED: the player crashed (ended by signal 11"), std::string::npos)
        << Out;
    ExpectEvidence();
}

TEST_F(SoakFailure, AHangUnderAShortDeadlineIsToldAndAskedForACore) {
    SKIP_FOR_SANITIZED_PLAYER();
    const pid_t pid = Start({"--deadline", "2"});
    ASSERT_NE(pid, 0) << Out;
    appsupport::ProcessFor(3s);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    EXPECT_EQ(Finish(), 1) << Out;
    EXPECT_NE(Out.find("SOAK FAILED: the player stopped answering the bus"), std::string::npos)
        << Out;
    ExpectEvidence();
}

} // namespace
