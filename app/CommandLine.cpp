// The command line of the program.
#include "CommandLine.h"

// Turns the argument list into a run mode with its options and paths, or into a BadUsage result
// carrying one error text. The loop only collects flags and paths, so options may stand in any
// order, before or after the paths. The mode is settled next, and the combination checks then run
// against it. An unknown option returns at once, even after --help, and the first check that fails
// decides the error.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    bool check = false;
    bool pack = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    // Builds a fresh result, so options already gathered in line don't leak into a failure.
    auto fail = [](const std::string& error) {
        TCommandLine bad;
        bad.Mode = TRunMode::BadUsage;
        bad.Error = error;
        return bad;
    };
    for (const std::string& argument : arguments) {
        // After the first "--" each argument is a path, even one that starts with '-'. A lone "-"
        // and an empty argument also count as paths.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--check") {
                check = true;
            } else if (argument == "--pack") {
                pack = true;
            } else if (argument == "--force") {
                line.Force = true;
            } else if (argument == "--json") {
                line.Json = true;
            } else if (argument == "--geometry") {
                line.Geometry = true;
            } else if (argument == "--help" || argument == "-h") {
                help = true;
            } else if (argument == "--version") {
                version = true;
            } else {
                return fail("unknown option " + argument);
            }
        } else {
            paths.push_back(argument);
        }
    }
    // Help beats version, and both beat the clash of --check and --pack; with none of the flags
    // the mode stays Play.
    if (help) {
        line.Mode = TRunMode::Help;
    } else if (version) {
        line.Mode = TRunMode::Version;
    } else if (check && pack) {
        return fail("--check and --pack exclude each other");
    } else if (check) {
        line.Mode = TRunMode::Check;
    } else if (pack) {
        line.Mode = TRunMode::Pack;
    }
    // Tests the flag, not the mode, so that --help --pack A B still passes; one path too many is
    // refused even with --help.
    if (paths.size() > (pack ? 2u : 1u)) {
        return fail("more than one archive given");
    }
    if (line.Mode == TRunMode::Pack) {
        if (paths.size() != 2) {
            return fail("--pack needs a folder and the archive to write");
        }
        line.Output = paths[1];
        // Leaves the folder as the sole path, which the code below then stores in Archive.
        paths.pop_back();
    } else if (line.Force && !help && !version) {
        return fail("--force needs --pack");
    }
    const bool archiveGiven = !paths.empty();
    if (archiveGiven) {
        line.Archive = paths[0];
    }
    if (line.Json && !check && !help && !version) {
        return fail("--json needs --check");
    }
    // Needs only --json here, since the check above has already tied --json to --check.
    if (line.Geometry && !line.Json && !help && !version) {
        return fail("--geometry needs --json");
    }
    // An empty Archive means the default one, so an empty argument given explicitly must fail
    // here, or it would pass for no argument at all.
    if ((line.Archive.empty() && archiveGiven) ||
        (line.Mode == TRunMode::Pack && line.Output.empty())) {
        return fail("empty archive path");
    }
    return line;
}

std::string UsageText() {
    return "usage: musicdisc [ARCHIVE]\n"
           "       musicdisc --check [--json [--geometry]] [ARCHIVE]\n"
           "       musicdisc --pack [--force] FOLDER OUT.zip\n"
           "       musicdisc --help | --version\n"
           "\n"
           "Plays the music disc in ARCHIVE, by default the zip archive beside the program.\n"
           "ARCHIVE may also be an unpacked folder; the player then reloads it when it changes.\n"
           "  --check     load the disc without a window or sound device, report what it\n"
           "              holds and every problem; exit 0 when complete, 1 with problems\n"
           "  --json      print the report as one JSON object\n"
           "  --geometry  add the meshes' positions, texture coordinates and triangles\n"
           "  --pack      check the disc in FOLDER and, without problems, write OUT.zip\n"
           "  --force     with --pack: write the archive despite problems\n"
           "  --help      show this text\n"
           "  --version   show the program's version\n";
}
