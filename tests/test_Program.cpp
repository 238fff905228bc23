// The built program as a user starts it, under Xvfb: the first-frame report, Esc, and the exit
// status after a fatal start-up error box, answered with real X key events through xdotool.
#include "AppSupport.h"
#include "DiscFixture.h"
#include "PlayerProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

using namespace std::chrono_literals;

namespace {

QString XdoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    tool.waitForFinished(5000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// The id of the first shown window of the process with exactly this name, waiting up to the
// limit; empty when there is none.
QString FindWindow(qint64 pid, const QString& name, std::chrono::milliseconds limit) {
    QString window;
    appsupport::ProcessUntil(
        [&] {
            const QString found =
                XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", name});
            for (const QString& candidate : found.split('\n', Qt::SkipEmptyParts)) {
                if (XdoTool({"getwindowname", candidate}) == name) {
                    window = candidate;
                    break;
                }
            }
            return !window.isEmpty();
        },
        limit, 100ms);
    return window;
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSICDISC_REPORT_FIRST_FRAME", "1");
    environment.insert("SDL_AUDIODRIVER", "dummy");
    playerprocess::TPlayer program({QString::fromStdString(archive.string())}, {}, environment);
    ASSERT_TRUE(program.Started());

    const auto reported = [&] {
        return std::any_of(program.Lines.begin(), program.Lines.end(), [](const std::string& line) {
            return line.starts_with("first frame: ");
        });
    };
    program.WaitFor([&] { return reported() || program.Process.state() != QProcess::Running; },
                    20000ms);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(program.Printed, match, std::regex("first frame: (\\d+)\n")))
        << program.Printed;
    const long milliseconds = std::stol(match[1]);
    std::cout << "first frame after " << milliseconds << " ms\n";
    EXPECT_GT(milliseconds, 0);

    const QString window = FindWindow(program.Process.processId(), "Test Disc", 10000ms);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(PressKey(window, "Escape"));
    ASSERT_TRUE(program.Process.waitForFinished(10000));
    EXPECT_EQ(program.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process.exitCode(), 0);
    program.Poll();
    EXPECT_EQ(QByteArray::fromStdString(program.Printed).count("first frame: "), 1);
}

TEST(Program, FatalStartUpErrorEndsWithStatusZeroAfterTheBox) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SDL_AUDIODRIVER", "no-such-driver");
    playerprocess::TPlayer program({"/nonexistent/disc.zip"}, {}, environment);
    ASSERT_TRUE(program.Started());
    const QString box = FindWindow(program.Process.processId(), "Error", 20000ms);
    ASSERT_FALSE(box.isEmpty());
    // The program waits for the box; its main window is not shown.
    EXPECT_FALSE(program.Process.waitForFinished(300));
    EXPECT_TRUE(FindWindow(program.Process.processId(), "musicdisc", 200ms).isEmpty());
    ASSERT_TRUE(PressKey(box, "Return"));
    ASSERT_TRUE(program.Process.waitForFinished(10000));
    EXPECT_EQ(program.Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.Process.exitCode(), 0);
}
