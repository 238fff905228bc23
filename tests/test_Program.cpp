// The built program as a user starts it, under Xvfb: the first-frame report, Esc, and the exit
// status after a fatal start-up error box, answered with real X key events through xdotool.
#include "DiscFixture.h"
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <regex>

namespace {

// Runs one xdotool command and blocks for at most five seconds. The exit status is not examined,
// so a failed command and a search without a match both come back as empty text. Trimming removes
// the final line end, which lets FindWindow compare a window name exactly.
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
        // The body runs before the clock is looked at, so at least one search is made however
        // small limitMs is. The limit is checked only between rounds, so slow xdotool calls can
        // run past it.
        const QString found =
            XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", name});
        for (const QString& window : found.split('\n', Qt::SkipEmptyParts)) {
            // The search takes the name as a pattern that may match part of a title, so "Error"
            // would also find "Error log". Asking for the full name and comparing it leaves only
            // exact matches.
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
    // The key goes to whichever window has the focus, so the same command first moves the focus
    // and waits for that to happen. Modifiers that are held down are released for the key press.
    press.start("xdotool", {"windowfocus", "--sync", window, "key", "--clearmodifiers", key});
    return press.waitForFinished(5000) && press.exitCode() == 0;
}

} // namespace

TEST(Program, ReportsTheFirstFrameAndEscapeEndsIt) {
    testsupport::TempDir dir;
    const auto archive = dir / "disc.zip";
    ASSERT_TRUE(testsupport::WriteZip(archive, discfixture::CompleteDisc()));
    QProcess program;
    // Starting from the inherited environment keeps DISPLAY, without which neither the program nor
    // xdotool would reach the X server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSICDISC_REPORT_FIRST_FRAME", "1");
    // SDL's dummy driver lets audio open on a machine without a sound device.
    environment.insert("SDL_AUDIODRIVER", "dummy");
    program.setProcessEnvironment(environment);
    program.start(programrun::ProgramPath(), {QString::fromStdString(archive.string())});
    ASSERT_TRUE(program.waitForStarted(10000));

    QByteArray errors;
    QElapsedTimer timer;
    timer.start();
    while (!errors.contains("first frame: ") && timer.elapsed() < 20000 &&
           program.state() == QProcess::Running) {
        // This wait only paces the loop: it returns after 200 ms at the latest, whatever its
        // result, and standard error is then drained. The loop also ends early if the program
        // exits.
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
    // What was written after the first report is added before counting, so a second report at any
    // time up to the exit would fail the test.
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
    // The search is expected to find nothing and so uses up its whole limit, which is why the
    // limit is short.
    EXPECT_TRUE(FindWindow(program.processId(), "musicdisc", 200).isEmpty());
    ASSERT_TRUE(PressKey(box, "Return"));
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}
