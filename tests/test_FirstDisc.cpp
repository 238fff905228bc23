// The README's "Your first disc in five minutes", every command of it run as written in a shell,
// over tracks and a logo the test makes: --new, the player on the folder reloading after each
// edit with no problem, the check without a problem or a warning, the pack, and the packed
// archive playing.
#include "DiscMeshes.h"
#include "ModWriter.h"
#include "PlayerProcess.h"
#include "ProgramRun.h"
#include "SoundWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using playerprocess::TPlayer;

namespace {

// The commands of the README's section, one a line of its code blocks, in order.
std::vector<std::string> SectionCommands(const std::string& heading) {
    std::istringstream section(testsupport::ReadmeSection(heading));
    std::vector<std::string> commands;
    for (std::string line; std::getline(section, line);) {
        if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos) {
            commands.push_back(line.substr(4));
        }
    }
    return commands;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Whether the command plays a disc: the player with a disc and no option, maybe in the
// background.
bool Plays(const std::vector<std::string>& words) {
    return words.size() >= 2 && words[0] == "musicdisc" && words[1].rfind("-", 0) != 0 &&
           (words.size() == 2 || (words.size() == 3 && words[2] == "&"));
}

// Every file below the folder with its bytes, to tell whether a command changed the disc.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files[entry.path().lexically_relative(folder).string()] =
                    testsupport::ReadFile(entry.path());
            }
        }
    }
    return files;
}

// The value of key in the section of a material file.
double MaterialValue(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream lines(text);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) == 0) {
            inside = line == "[" + section + "]";
        } else if (inside && line.rfind(key + "=", 0) == 0) {
            return std::stod(line.substr(key.size() + 1));
        }
    }
    return -1;
}

bool FirstFrameShown(TPlayer& player) {
    return player.WaitFor(
               [&] {
                   return player.Printed.find("first frame: ") != std::string::npos ||
                          player.Process.state() != QProcess::Running;
               },
               30000ms) &&
           player.Printed.find("first frame: ") != std::string::npos;
}

} // namespace

TEST(FirstDisc, EveryCommandOfTheReadmeWorksAsWritten) {
    const std::vector<std::string> commands = SectionCommands("Your first disc in five minutes");
    ASSERT_GE(commands.size(), 6u) << "the README's section is missing or has lost its commands";

    // What the reader brings: three tracks and a logo of their own.
    testsupport::TempDir dir;
    const auto tone = testsupport::SineFrames(22050, 2, 22050, 440, 8000);
    const std::map<std::string, std::vector<std::uint8_t>> brought = {
        {"first light.xm", testsupport::MakeXmModule("First Light", "Anna")},
        {"dawn.ogg", testsupport::WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2, tone,
                                             {"Dawn", "Anna"})},
        {"snowfall.flac",
         testsupport::WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, tone)},
        {"last snow.ogg", testsupport::WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2, tone,
                                                  {"Last Snow", "Anna"})},
    };
    for (const auto& [name, bytes] : brought) {
        testsupport::WriteFile(dir / name, std::string(bytes.begin(), bytes.end()));
    }
    TDiscMeshPlan plan;
    plan.LogoComment = "my own logo";
    plan.LogoText = "MUM";
    plan.StageRings = 3;
    const std::string logo = BuildDiscMeshes(plan).Logo.Text();
    testsupport::WriteFile(dir / "my-logo.obj", logo);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString programFolder =
        QString::fromStdString(fs::path(programrun::ProgramPath().toStdString()).parent_path());
    environment.insert("PATH", programFolder + ":" + environment.value("PATH"));
    environment.insert("MUSICDISC_REPORT_FIRST_FRAME", "1");

    std::vector<std::unique_ptr<TPlayer>> players;
    std::map<std::string, std::string> outputs; // of each command that is not a player
    const fs::path disc = dir / "winter-ep";
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::vector<std::string> words = Words(command);
        if (Plays(words)) {
            players.push_back(std::make_unique<TPlayer>(
                QStringList{QString::fromStdString((dir / words[1]).string())}, fs::path(),
                environment));
            ASSERT_TRUE(FirstFrameShown(*players.back())) << players.back()->Describe();
            continue;
        }
        const auto before = Snapshot(disc);
        const programrun::Result run = programrun::RunTool(
            "bash", {"-e", "-c", QString::fromStdString(command)}, 60000, environment, dir.Path());
        ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        outputs[words[0] == "musicdisc" && words.size() > 1 ? words[1] : words[0]] = run.Out;
        if (!players.empty() && fs::exists(disc) && Snapshot(disc) != before) {
            // The player on the folder reloads by itself, without a problem, and is ready for
            // the next edit once its notice is gone.
            TPlayer& player = *players.back();
            const std::size_t seen = player.Statuses.size();
            ASSERT_TRUE(player.WaitFor([&] {
                return std::any_of(
                    player.Statuses.begin() + static_cast<long>(seen), player.Statuses.end(),
                    [](const std::string& status) { return status.rfind("reloaded", 0) == 0; });
            })) << player.Describe();
            const auto notice = std::find_if(
                player.Statuses.begin() + static_cast<long>(seen), player.Statuses.end(),
                [](const std::string& status) { return status.rfind("reloaded", 0) == 0; });
            EXPECT_EQ(*notice, "reloaded");
            ASSERT_TRUE(player.WaitFor([&] { return player.Status() != "reloaded"; }))
                << player.Describe();
        }
    }

    // What the commands made: the disc with the reader's tracks, the first sphere red, the
    // reader's logo; a check without a problem or a warning; the archive.
    for (const auto& [name, bytes] : brought) {
        EXPECT_EQ(testsupport::ReadFile(disc / name), std::string(bytes.begin(), bytes.end()))
            << name;
    }
    EXPECT_NE(outputs["--new"].find("first light.xm: First Light by Anna"), std::string::npos)
        << outputs["--new"];
    EXPECT_NE(outputs["--new"].find("play it: musicdisc winter-ep/"), std::string::npos)
        << outputs["--new"];
    // The track added later kept the reader's own sphere material and logo.
    EXPECT_NE(outputs["--add"].find("4  last snow.ogg: Last Snow by Anna"), std::string::npos)
        << outputs["--add"];
    EXPECT_NE(outputs["--add"].find("\nkept sphere1.ini: "), std::string::npos) << outputs["--add"];
    EXPECT_NE(outputs["--add"].find("\nkept lumvale.obj: "), std::string::npos) << outputs["--add"];
    const std::string material = testsupport::ReadFile(disc / "sphere1.ini");
    EXPECT_GT(MaterialValue(material, "diffuse", "r"), 2 * MaterialValue(material, "diffuse", "g"))
        << material;
    EXPECT_GT(MaterialValue(material, "diffuse", "r"), 2 * MaterialValue(material, "diffuse", "b"))
        << material;
    EXPECT_EQ(testsupport::ReadFile(disc / "lumvale.obj"), logo);
    EXPECT_NE(outputs["--check"].find("no problems found"), std::string::npos)
        << outputs["--check"];
    EXPECT_EQ(outputs["--check"].find("warnings:"), std::string::npos) << outputs["--check"];
    EXPECT_TRUE(fs::is_regular_file(dir / "winter-ep.zip"));

    // Both players, on the folder and on the archive, drew the disc and said nothing of it.
    ASSERT_EQ(players.size(), 2u);
    for (const auto& player : players) {
        player->Poll();
        EXPECT_EQ(player->Process.state(), QProcess::Running) << player->Describe();
        EXPECT_TRUE(player->Messages.empty()) << player->Describe();
    }
}
