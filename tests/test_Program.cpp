// The built program as a user starts it, under Xvfb: the first-frame report, Esc, and the exit
// status after a fatal start-up error box, answered with real X key events through xdotool.
#include "DiscFixture.h"
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <regex>

#include <unistd.h>

namespace {

QString XdoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    tool.waitForFinished(5000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// The id of the first shown window of the process with exactly this name, waiting up to limitMs;
// empty when there is none.
QString FindWindow(qint64 pid, const QString& name, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    do {
        const QString found =
            XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", name});
        for (const QString& window : found.split('\n', Qt::SkipEmptyParts)) {
            if (XdoTool({"getwindowname", window}) == name) {
                return window;
            }
        }
        QThread::msleep(100);
    } while (timer.elapsed() < limitMs);
    return {};
}

bool PressKey(const QString& window, const QString& key) {
    QProcess press;
    press.start("xdotool", {"windowfocus", "--sync", window, "key", "--clearmodifiers", key});
    return press.waitForFinished(5000) && press.exitCode() == 0;
}

} // namespace

TEST(Program, ReportsTheFirstFrameAndEscapeEndsIt) {
    testsupport::TempDir dir;
    const auto archive = dir / "disc.zip";
    ASSERT_TRUE(testsupport::WriteZip(archive, discfixture::CompleteDisc()));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSICDISC_REPORT_FIRST_FRAME", "1");
    environment.insert("SDL_AUDIODRIVER", "dummy");
    program.setProcessEnvironment(environment);
    program.start(programrun::ProgramPath(), {QString::fromStdString(archive.string())});
    ASSERT_TRUE(program.waitForStarted(10000));

    QByteArray errors;
    QElapsedTimer timer;
    timer.start();
    while (!errors.contains("first frame: ") && timer.elapsed() < 20000 &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        errors += program.readAllStandardError();
    }
    const std::string text = errors.toStdString();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("first frame: (\\d+)\n"))) << text;
    const long milliseconds = std::stol(match[1]);
    std::cout << "first frame after " << milliseconds << " ms\n";
    EXPECT_GT(milliseconds, 0);

    const QString window = FindWindow(program.processId(), "Test Disc", 10000);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(PressKey(window, "Escape"));
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    errors += program.readAllStandardError();
    EXPECT_EQ(errors.count("first frame: "), 1);
}

TEST(Program, FatalStartUpErrorEndsWithStatusZeroAfterTheBox) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SDL_AUDIODRIVER", "no-such-driver");
    program.setProcessEnvironment(environment);
    program.start(programrun::ProgramPath(), {"/nonexistent/disc.zip"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString box = FindWindow(program.processId(), "Error", 20000);
    ASSERT_FALSE(box.isEmpty());
    // The program waits for the box; its main window is not shown.
    EXPECT_FALSE(program.waitForFinished(300));
    EXPECT_TRUE(FindWindow(program.processId(), "musicdisc", 200).isEmpty());
    ASSERT_TRUE(PressKey(box, "Return"));
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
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
            QProcess run;
            if (closed) {
                run.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
            } else {
                run.setStandardOutputFile("/dev/full");
            }
            run.start(programrun::ProgramPath(), command.Arguments);
            ASSERT_TRUE(run.waitForFinished(60000)) << command.What;
            const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
            const QString what = QString(command.What) + (closed ? ", closed" : ", full disk");
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << what.toStdString();
            EXPECT_EQ(run.exitCode(), 1) << what.toStdString();
            EXPECT_TRUE(errors.endsWith(closed ? "musicdisc: cannot write to standard output: "
                                                 "Bad file descriptor\n"
                                               : "musicdisc: cannot write to standard output: No "
                                                 "space left on device\n"))
                << what.toStdString() << ": " << errors.toStdString();
            EXPECT_EQ(errors.count('\n'), 1) << what.toStdString();
        }
    }
}
