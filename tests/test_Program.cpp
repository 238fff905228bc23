// The built program as a user starts it, under Xvfb: the first-frame report, Esc, and the exit
// status after a fatal start-up error box, answered with real X key events through xdotool.
#include "DiscFixture.h"
#include "PlayerProcess.h"
#include "ProgramRun.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The focus change and the key go in one xdotool call: --sync waits until the window has the
// focus, and key names no window of its own, so the event goes to whichever window is focused
// then. True says only that xdotool succeeded; callers learn from the process ending that the key
// took effect.
bool PressKey(const QString& window, const QString& key) {
    return programrun::RunTool(
               "xdotool", {"windowfocus", "--sync", window, "key", "--clearmodifiers", key}, 5000)
        .Succeeded();
}

} // namespace

TEST(Program, ReportsTheFirstFrameAndEscapeEndsIt) {
    testsupport::TempDir dir;
    const auto archive = dir / "disc.zip";
    ASSERT_TRUE(testsupport::WriteZip(archive, discfixture::CompleteDisc()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSICDISC_REPORT_FIRST_FRAME", "1");
    // The dummy driver lets SDL open audio on a machine without a sound device.
    environment.insert("SDL_AUDIODRIVER", "dummy");
    playerprocess::TPlayer program({QString::fromStdString(archive.string())}, {}, environment);
    ASSERT_TRUE(program.Started());

    const auto reported = [&] {
        return std::any_of(program.Lines.begin(), program.Lines.end(), [](const std::string& line) {
            return line.starts_with("first frame: ");
        });
    };
    // An early exit ends the wait too, so a program that dies at start fails at the match below
    // without using up the 20 seconds.
    program.WaitFor([&] { return reported() || program.Process.state() != QProcess::Running; },
                    20000ms);
    std::smatch match;
    // The newline in the pattern keeps a half-read number from matching: "first frame: 12" is not
    // accepted while the rest of "123" is still to come. The match points into program.Printed, so
    // the number is taken out before later polling can change that string.
    ASSERT_TRUE(std::regex_search(program.Printed, match, std::regex("first frame: (\\d+)\n")))
        << program.Printed;
    const long milliseconds = std::stol(match[1]);
    std::cout << "first frame after " << milliseconds << " ms\n";
    EXPECT_GT(milliseconds, 0);

    const QString window = program.FindWindow("Test Disc", 10000ms);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(PressKey(window, "Escape"));
    ASSERT_TRUE(program.Process.waitForFinished(10000));
    EXPECT_EQ(program.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process.exitCode(), 0);
    // Polls once more after the exit, so that the count covers output printed up to the end and a
    // second report would show.
    program.Poll();
    EXPECT_EQ(QByteArray::fromStdString(program.Printed).count("first frame: "), 1);
}

TEST(Program, FatalStartUpErrorEndsWithStatusZeroAfterTheBox) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SDL audio initialisation fails for a driver name it does not know.
    environment.insert("SDL_AUDIODRIVER", "no-such-driver");
    playerprocess::TPlayer program({"/nonexistent/disc.zip"}, {}, environment);
    ASSERT_TRUE(program.Started());
    const QString box = program.FindWindow("Error", 20000ms);
    ASSERT_FALSE(box.isEmpty());
    // The program waits for the box; its main window is not shown.
    EXPECT_FALSE(program.Process.waitForFinished(300));
    // Absence is the expected answer here, so a passing run spends this whole wait; hence the
    // short time.
    EXPECT_TRUE(program.FindWindow("musicdisc", 200ms).isEmpty());
    ASSERT_TRUE(PressKey(box, "Return"));
    ASSERT_TRUE(program.Process.waitForFinished(10000));
    EXPECT_EQ(program.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process.exitCode(), 0);
}

// A report or a listing that cannot be written (a full disk, a closed standard output) is a
// failure: one line says so and the status is 1, whatever the command would have returned.
TEST(Program, ReportsThatCannotBeWrittenFail) {
    testsupport::TempDir dir;
    const QString sample = MUSICDISC_BINARY_DIR "/sample/disc";
    const QString archive = QString::fromStdString((dir / "out.zip").string());
    const struct {
        const char* What;
        QStringList Arguments;
    } commands[] = {
        {"check", {"--check", sample}},
        {"check as JSON with geometry", {"--check", "--json", "--geometry", sample}},
        {"pack", {"--pack", sample, archive}},
        {"help", {"--help"}},
        {"version", {"--version"}},
    };
    for (const auto& command : commands) {
        for (const bool closed : {false, true}) {
            // Each run gets a fresh QProcess, because a child modifier or an output file set on
            // one would stay in force for its next start.
            QProcess run;
            if (closed) {
                // The modifier runs in the child between fork and exec, where only
                // async-signal-safe calls such as close are allowed. The program then starts
                // without descriptor 1, and writing to it gives EBADF.
                run.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
            } else {
                // /dev/full opens normally but refuses writes with ENOSPC, so the failure appears
                // only when output is really written, which for buffered output can be as late as
                // the final flush.
                run.setStandardOutputFile("/dev/full");
            }
            run.start(programrun::ProgramPath(), command.Arguments);
            ASSERT_TRUE(run.waitForFinished(60000)) << command.What;
            const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
            const QString what = QString(command.What) + (closed ? ", closed" : ", full disk");
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << what.toStdString();
            EXPECT_EQ(run.exitCode(), 1) << what.toStdString();
            // The endings carry the system's words for EBADF and ENOSPC. Together with the newline
            // count below, this makes the message the end of the only line.
            EXPECT_TRUE(errors.endsWith(closed ? "musicdisc: cannot write to standard output: "
                                                 "Bad file descriptor\n"
                                               : "musicdisc: cannot write to standard output: No "
                                                 "space left on device\n"))
                << what.toStdString() << ": " << errors.toStdString();
            EXPECT_EQ(errors.count('\n'), 1) << what.toStdString();
        }
    }
}
