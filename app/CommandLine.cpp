// The command line of the program.
#include "CommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    bool check = false;
    bool help = false;
    bool version = false;
    bool archiveGiven = false;
    bool optionsEnded = false;
    auto fail = [](const std::string& error) {
        TCommandLine bad;
        bad.Mode = TRunMode::BadUsage;
        bad.Error = error;
        return bad;
    };
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--check") {
                check = true;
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
        } else if (archiveGiven) {
            return fail("more than one archive given");
        } else {
            line.Archive = argument;
            archiveGiven = true;
        }
    }
    if (help) {
        line.Mode = TRunMode::Help;
    } else if (version) {
        line.Mode = TRunMode::Version;
    } else if (check) {
        line.Mode = TRunMode::Check;
    }
    if (line.Json && !check && !help && !version) {
        return fail("--json needs --check");
    }
    if (line.Geometry && !line.Json && !help && !version) {
        return fail("--geometry needs --json");
    }
    if (line.Archive.empty() && archiveGiven) {
        return fail("empty archive path");
    }
    return line;
}

std::string UsageText() {
    return "usage: musicdisc [ARCHIVE]\n"
           "       musicdisc --check [--json [--geometry]] [ARCHIVE]\n"
           "       musicdisc --help | --version\n"
           "\n"
           "Plays the music disc in ARCHIVE, by default the zip archive beside the program.\n"
           "  --check     load the disc without a window or sound device, report what it\n"
           "              holds and every problem; exit 0 when complete, 1 with problems\n"
           "  --json      print the report as one JSON object\n"
           "  --geometry  add the meshes' positions, texture coordinates and triangles\n"
           "  --help      show this text\n"
           "  --version   show the program's version\n";
}
