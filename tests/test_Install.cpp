// The install: `cmake --install` into a fresh prefix places the player, its sample disc, the menu
// entry, the icon, the metainfo, the manual page, the shell completion and the README; the
// installed player finds its disc; the desktop's own validators accept the entry and the metainfo.
#include "DiscFixture.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct TToolRun {
    int Exit = -1;
    std::string Out;
};

TToolRun
RunTool(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    TToolRun run;
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit) {
        run.Exit = tool.exitCode();
    }
    run.Out = tool.readAll().toStdString();
    return run;
}

// One install into a fresh prefix for all tests.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Prefix = new testsupport::TempDir;
        const TToolRun install =
            RunTool("cmake", {"--install", MUSICDISC_BINARY_DIR, "--prefix",
                              QString::fromStdString(Prefix->Path().string())});
        Installed = install.Exit == 0;
        InstallOutput = install.Out;
    }
    static void TearDownTestSuite() {
        delete Prefix;
        Prefix = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(Installed) << InstallOutput; }

    static inline testsupport::TempDir* Prefix = nullptr;
    static inline bool Installed = false;
    static inline std::string InstallOutput;
};

} // namespace

TEST_F(Install, PlacesThePlayerItsDiscAndItsDesktopFiles) {
    const testsupport::TempDir& prefix = *Prefix;

    const auto program = prefix / "bin/musicdisc";
    const auto disc = prefix / "share/musicdisc/musicdisc.zip";
    const auto entry = prefix / "share/applications/musicdisc.desktop";
    const auto metainfo = prefix / "share/metainfo/org.musicdisc.musicdisc.metainfo.xml";
    for (const auto& file : {program, disc, entry, metainfo,
                             prefix / "share/icons/hicolor/scalable/apps/musicdisc.svg",
                             prefix / "share/man/man1/musicdisc.1",
                             prefix / "share/bash-completion/completions/musicdisc",
                             prefix / "share/zsh/site-functions/_musicdisc",
                             prefix / "share/doc/musicdisc/README.md"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }

    // Without an archive beside it, the installed player checks the installed disc; one beside
    // it comes first.
    const QString check = QString::fromStdString(program.string());
    TToolRun report = RunTool(check, {"--check"});
    EXPECT_EQ(report.Exit, 0) << report.Out;
    EXPECT_NE(report.Out.find("archive: " + disc.string() + "\n"), std::string::npos) << report.Out;
    const auto beside = prefix / "bin/musicdisc.zip";
    ASSERT_TRUE(testsupport::WriteZip(beside, discfixture::CompleteDisc()));
    report = RunTool(check, {"--check"});
    EXPECT_EQ(report.Exit, 0) << report.Out;
    EXPECT_NE(report.Out.find("archive: " + beside.string() + "\n"), std::string::npos)
        << report.Out;
    std::filesystem::remove(beside);

    const TToolRun entryCheck =
        RunTool("desktop-file-validate", {QString::fromStdString(entry.string())});
    EXPECT_EQ(entryCheck.Exit, 0) << entryCheck.Out;
    EXPECT_EQ(entryCheck.Out, "") << "hints or warnings";
    const TToolRun metainfoCheck = RunTool(
        "appstreamcli", {"validate", "--no-net", QString::fromStdString(metainfo.string())});
    EXPECT_EQ(metainfoCheck.Exit, 0) << metainfoCheck.Out;
}

// The installed player, started without an archive from its menu entry, plays the installed
// disc: the first frame greets and nothing is reported missing.
TEST_F(Install, InstalledPlayerStartsOnTheInstalledDisc) {
    const testsupport::TempDir& prefix = *Prefix;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MUSICDISC_TRACE_STATUS", "1");
    QProcess player;
    player.setProcessEnvironment(environment);
    player.start(QString::fromStdString((prefix / "bin/musicdisc").string()), {});
    ASSERT_TRUE(player.waitForStarted(10000));
    std::string printed;
    const std::string greeting = "status: we wish all fellow sceners a merry xmas 2004\n";
    for (int i = 0; i < 600 && printed.find(greeting) == std::string::npos; ++i) {
        player.waitForReadyRead(50);
        printed += player.readAllStandardError().toStdString();
    }
    player.kill();
    player.waitForFinished(5000);
    EXPECT_NE(printed.find(greeting), std::string::npos) << printed;
    EXPECT_EQ(printed.find("not found"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("missing"), std::string::npos) << printed;
}
