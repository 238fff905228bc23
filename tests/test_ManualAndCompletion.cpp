// The manual page and the shell completion: the page renders without a warning and shows the
// command line the player's own usage prints, which the README shows too; every option of the
// usage is described in the page and offered by bash and zsh, and the completion offers what fits
// the words typed so far: the options of that form, folders and zip archives for a disc, and any
// file for a track.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = MUSICDISC_SOURCE_DIR;
const fs::path Manual = fs::path(MUSICDISC_BINARY_DIR) / "data/musicdisc.1";
const fs::path CompletionDir = SourceDir / "data/completion";

// The test's own environment with one variable set.
QProcessEnvironment With(const QString& name, const QString& value) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    return environment;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The line with its runs of blanks made one blank and none at either end.
std::string Squeezed(const std::string& line) {
    std::istringstream stream(line);
    std::string word;
    std::string squeezed;
    while (stream >> word) {
        squeezed += (squeezed.empty() ? "" : " ") + word;
    }
    return squeezed;
}

std::set<std::string> LongOptionsIn(const std::string& text) {
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

// The lines of the manual page as man renders it, wide enough that no entry wraps.
programrun::Result RenderManual() {
    return programrun::RunTool("man",
                               {"--warnings", "-E", "UTF-8", "-l", QString::fromStdString(Manual)},
                               60000, With("MANWIDTH", "200"));
}

// The lines of a rendered section, from its heading to the next one.
std::vector<std::string> Section(const std::vector<std::string>& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : page) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == name;
        } else if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// The usage as the player prints it: the forms of its command line, and the whole text.
struct TUsage {
    std::vector<std::string> Forms;
    std::string Text;
};

TUsage PlayersUsage() {
    const programrun::Result help = programrun::Run({"--help"});
    TUsage usage;
    usage.Text = help.Out;
    for (const std::string& line : Lines(help.Out)) {
        if (line.empty()) {
            break;
        }
        usage.Forms.push_back(Squeezed(line.rfind("usage:", 0) == 0 ? line.substr(6) : line));
    }
    return usage;
}

// A folder to complete in: two discs (one with an upper-case extension), a folder, a text file.
struct TCompletionFolder {
    testsupport::TempDir Dir;
    TCompletionFolder() {
        for (const char* file : {"a.zip", "B.ZIP", "notes.txt"}) {
            testsupport::WriteFile(Dir / file, "");
        }
        fs::create_directory(Dir / "folder");
    }
};

// What bash offers at the end of each line, the words sorted and joined by blanks, through
// bash-completion and the completion file.
const char* const BashDriver = R"bash(
. /usr/share/bash-completion/bash_completion || exit 3
. "$1" || exit 3
shift
for line in "$@"; do
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _musicdisc musicdisc
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
done
)bash";

std::vector<std::string> BashOffers(const std::vector<std::string>& lines, const fs::path& folder) {
    QStringList arguments{
        "--norc", "--noprofile",
        "-c",     BashDriver,
        "bash",   QString::fromStdString((CompletionDir / "musicdisc.bash").string())};
    for (const std::string& line : lines) {
        arguments << QString::fromStdString(line);
    }
    const programrun::Result run =
        programrun::RunTool("bash", arguments, 60000, With("LC_ALL", "C"), folder);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return Lines(run.Out);
}

// What zsh offers at the end of each line: an interactive zsh on a pseudo-terminal with the
// completion system and the completion folder, whose compadd prints each match it is given.
const char* const ZshDriver = R"zsh(
zmodload zsh/zpty || exit 3
completion_dir=$1
shift
zpty z zsh -f -i
zpty -w z "PROMPT=''; RPROMPT=''; fpath=(${(q)completion_dir} \$fpath)"
zpty -w z 'autoload -Uz compinit; compinit -u -D'
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -O hits "$@"; local hit
  for hit in $hits; do print -r -- "<match>$hit"; done
  builtin compadd "$@"
}'
zpty -w z 'finish() { print -r -- "<end>"; }; zle -N finish'
zpty -w z 'bindkey "^I" complete-word; bindkey "^Xe" finish; setopt nobeep'
zpty -w z 'print "<re""ady>"'
zpty -r -m z out '*<ready>*' || exit 4
for line in "$@"; do
    zpty -n -w z "$line"$'\t\x18e\x15'
    zpty -r -m z out '*<end>*' || exit 4
    hits=(${${(M)${(f)out//$'\r'}:#*<match>*}#*<match>})
    print -r -- ${(j: :)${(ou)hits%%$'\e'*}}
done
zpty -d z
)zsh";

std::vector<std::string> ZshOffers(const std::vector<std::string>& lines, const fs::path& folder) {
    QStringList arguments{"-f", "-c", ZshDriver, "zsh",
                          QString::fromStdString(CompletionDir.string())};
    for (const std::string& line : lines) {
        arguments << QString::fromStdString(line);
    }
    const programrun::Result run =
        programrun::RunTool("zsh", arguments, 60000, With("LC_ALL", "C"), folder);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return Lines(run.Out);
}

// Every option the completion offers after "--" on some line: after nothing, after any one option
// and after any two, which reaches the options that need another before them.
template <typename Offers>
std::set<std::string> OptionsEverOffered(const std::set<std::string>& options, Offers offers,
                                         const fs::path& folder) {
    std::vector<std::string> lines{"musicdisc --"};
    for (const std::string& first : options) {
        lines.push_back("musicdisc " + first + " --");
        for (const std::string& second : options) {
            if (second != first) {
                lines.push_back("musicdisc " + first + " " + second + " --");
            }
        }
    }
    std::set<std::string> offered;
    for (const std::string& words : offers(lines, folder)) {
        std::istringstream stream(words);
        for (std::string word; stream >> word;) {
            offered.insert(word);
        }
    }
    return offered;
}

// Lines of a completion table and the words offered at their end.
struct TCompletionCase {
    std::string Line;
    std::string Offered;
};

} // namespace

TEST(Manual, RendersWithoutWarningsAndNamesItself) {
    const programrun::Result page = RenderManual();
    EXPECT_EQ(page.ExitCode, 0) << page.Err;
    EXPECT_EQ(page.Err, "") << "warnings of man or groff";
    const std::vector<std::string> lines = Lines(page.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Squeezed(lines.front()), "MUSICDISC(1) User Commands MUSICDISC(1)");

    // The NAME line that whatis and apropos index.
    const programrun::Result name =
        programrun::RunTool("lexgrog", {QString::fromStdString(Manual)});
    EXPECT_EQ(name.ExitCode, 0) << name.Out << name.Err;
    EXPECT_NE(name.Out.find("\"musicdisc - play a music release as an interactive 3D scene\""),
              std::string::npos)
        << name.Out;

    // The page names the installed folders and the version of this build.
    const std::string version = programrun::Run({"--version"}).Out;
    ASSERT_EQ(version.rfind("musicdisc ", 0), 0u) << version;
    EXPECT_NE(Squeezed(lines.back()).find(Squeezed(version)), std::string::npos) << lines.back();
    const std::vector<std::string> files = Section(lines, "FILES");
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(fs::path(Squeezed(files.front())).is_absolute()) << files.front();
    EXPECT_EQ(fs::path(Squeezed(files.front())).filename(), "musicdisc.zip") << files.front();
}

TEST(Manual, SynopsisAndReadmeShowTheCommandLineThePlayerPrints) {
    const TUsage usage = PlayersUsage();
    ASSERT_GE(usage.Forms.size(), 2u) << usage.Text;

    const std::vector<std::string> page = Lines(RenderManual().Out);
    std::vector<std::string> synopsis;
    for (const std::string& line : Section(page, "SYNOPSIS")) {
        if (!Squeezed(line).empty()) {
            synopsis.push_back(Squeezed(line));
        }
    }
    EXPECT_EQ(synopsis, usage.Forms);

    // The README's command line section opens with the same forms, as a block of code.
    std::vector<std::string> readme;
    for (const std::string& line : Lines(testsupport::ReadmeSection("Command line"))) {
        if (line.rfind("    ", 0) == 0) {
            readme.push_back(Squeezed(line));
        } else if (!readme.empty()) {
            break;
        }
    }
    EXPECT_EQ(readme, usage.Forms);
}

TEST(Manual, EveryOptionOfTheUsageIsDescribedAndCompleted) {
    const TUsage usage = PlayersUsage();
    const std::set<std::string> options = LongOptionsIn(usage.Text);
    ASSERT_GE(options.size(), 5u) << usage.Text;

    // The page's OPTIONS entries: each tag starts a line at the section's indent.
    std::set<std::string> described;
    for (const std::string& line : Section(Lines(RenderManual().Out), "OPTIONS")) {
        static const std::regex tag("^ {7}(-[^ ]*(, -[^ ]*)*)");
        std::smatch match;
        if (std::regex_search(line, match, tag)) {
            for (const std::string& option : LongOptionsIn(match[1].str())) {
                described.insert(option);
            }
        }
    }
    for (const std::string& option : options) {
        EXPECT_TRUE(described.count(option)) << option << " has no entry under OPTIONS";
    }
    for (const std::string& option : described) {
        EXPECT_TRUE(options.count(option)) << option << " is described but not in the usage";
    }

    const std::set<std::string> readme = LongOptionsIn(testsupport::ReadmeSection("Command line"));
    for (const std::string& option : options) {
        EXPECT_TRUE(readme.count(option)) << option << " is not in the README's command line";
    }

    TCompletionFolder folder;
    EXPECT_EQ(OptionsEverOffered(options, BashOffers, folder.Dir.Path()), options) << "bash";
    EXPECT_EQ(OptionsEverOffered(options, ZshOffers, folder.Dir.Path()), options) << "zsh";
}

TEST(Completion, BashOffersWhatFitsTheWordsTyped) {
    const std::vector<TCompletionCase> cases = {
        // the options of each form
        {"musicdisc --", "--add --check --export --help --new --pack --version"},
        {"musicdisc --c", "--check"},
        {"musicdisc --check --", "--json"},
        {"musicdisc --check --json --", "--geometry"},
        {"musicdisc disc.zip --check --json --geometry --", ""},
        {"musicdisc --pack --", "--force"},
        {"musicdisc --pack --force --", ""},
        {"musicdisc --new --", "--artist --title"},
        {"musicdisc --new folder a.zip --title x --", "--artist"},
        {"musicdisc --new --title x --artist y --", ""},
        {"musicdisc --add --", "--artist --title"},
        {"musicdisc --help ", ""},
        // a disc is a zip archive or a folder; --pack takes a folder, then the archive to write
        {"musicdisc ", "B.ZIP a.zip folder"},
        {"musicdisc --check ", "B.ZIP a.zip folder"},
        {"musicdisc --check --json a", "a.zip"},
        {"musicdisc --pack ", "folder"},
        {"musicdisc --pack folder ", "B.ZIP a.zip folder"},
        {"musicdisc --pack folder out.zip ", ""},
        // --new takes a folder, then tracks of any kind; the texts of --title and --artist are
        // no paths
        {"musicdisc --new ", "folder"},
        {"musicdisc --new folder ", "B.ZIP a.zip folder notes.txt"},
        {"musicdisc --new folder notes.txt ", "B.ZIP a.zip folder notes.txt"},
        {"musicdisc --new --title ", ""},
        {"musicdisc --new --title folder ", "folder"},
        // --export takes the folder to write, then a disc
        {"musicdisc --export ", "folder"},
        {"musicdisc --export folder ", "B.ZIP a.zip folder"},
        {"musicdisc --export folder a.zip ", ""},
        {"musicdisc --export --", ""},
        // --add too, to a disc folder
        {"musicdisc --add ", "folder"},
        {"musicdisc --add folder ", "B.ZIP a.zip folder notes.txt"},
        {"musicdisc --add --artist ", ""},
        {"musicdisc a.zip ", ""},
        // after "--" every word is a path
        {"musicdisc -- ", "B.ZIP a.zip folder"},
        {"musicdisc -- --", ""},
    };
    TCompletionFolder folder;
    std::vector<std::string> lines;
    for (const TCompletionCase& c : cases) {
        lines.push_back(c.Line);
    }
    const std::vector<std::string> offered = BashOffers(lines, folder.Dir.Path());
    ASSERT_EQ(offered.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(offered[i], cases[i].Offered) << "after \"" << cases[i].Line << "\"";
    }
}

TEST(Completion, ZshOffersWhatFitsTheWordsTyped) {
    const std::vector<TCompletionCase> cases = {
        {"musicdisc --", "--add --check --export --help --new --pack --version"},
        {"musicdisc --check --", "--geometry --json"},
        {"musicdisc --pack --", "--force"},
        {"musicdisc --version ", ""},
        {"musicdisc ", "B.ZIP a.zip folder"},
        {"musicdisc --check ", "B.ZIP a.zip folder"},
        {"musicdisc --pack ", "folder"},
        {"musicdisc --pack folder ", "B.ZIP a.zip folder"},
        {"musicdisc --new --", "--artist --title"},
        {"musicdisc --new ", "folder"},
        {"musicdisc --new folder ", "B.ZIP a.zip folder notes.txt"},
        {"musicdisc --add --", "--artist --title"},
        {"musicdisc --add ", "folder"},
        {"musicdisc --add folder ", "B.ZIP a.zip folder notes.txt"},
        {"musicdisc --export ", "folder"},
        {"musicdisc --export folder ", "B.ZIP a.zip folder"},
        // with no path left to give, zsh offers the options without a "-" typed
        {"musicdisc a.zip ", "--add --check --export --help --new --pack --version -h"},
    };
    TCompletionFolder folder;
    std::vector<std::string> lines;
    for (const TCompletionCase& c : cases) {
        lines.push_back(c.Line);
    }
    const std::vector<std::string> offered = ZshOffers(lines, folder.Dir.Path());
    ASSERT_EQ(offered.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(offered[i], cases[i].Offered) << "after \"" << cases[i].Line << "\"";
    }
}
