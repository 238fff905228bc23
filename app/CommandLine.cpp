// The command line of the program.
#include "CommandLine.h"

// Turns the argument list into one TCommandLine in two stages. The loop first gathers flags, texts
// and paths in whatever order they stand, and gives up at once on an unknown option or a missing
// text. The code after it picks the mode, hands out the paths by that mode and refuses options
// that do not belong to it. Every refusal goes through fail, which returns a fresh result with
// just Mode and Error set, so nothing half parsed reaches the caller. UsageText describes the same
// options for the user.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    bool check = false;
    bool pack = false;
    bool made = false; // --new
    bool exported = false;
    bool add = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    auto fail = [](const std::string& error) {
        TCommandLine bad;
        bad.Mode = TRunMode::BadUsage;
        bad.Error = error;
        return bad;
    };
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // Only the first "--" is swallowed; after it even "--check" or a second "--" counts as a
        // path.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--check") {
                check = true;
            } else if (argument == "--pack") {
                pack = true;
            } else if (argument == "--new") {
                made = true;
            } else if (argument == "--export") {
                exported = true;
            } else if (argument == "--add") {
                add = true;
            } else if (argument == "--title" || argument == "--artist") {
                // The text is the next argument, whatever it starts with.
                std::optional<std::string>& text = argument == "--title" ? line.Title : line.Artist;
                if (at + 1 >= arguments.size()) {
                    return fail(argument + " needs a text");
                }
                // An empty text is refused below, so a filled optional means that the option was
                // already given.
                if (text) {
                    return fail(argument + " given twice");
                }
                // The increment skips the text in the loop, but argument still refers to the
                // option itself, so the message below names the right one.
                text = arguments[++at];
                if (text->empty()) {
                    return fail(argument + " needs a text");
                }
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
    // Help wins over version, and both win over the modes: "--help --check --pack" shows the help
    // instead of failing on the pair. With no mode flag at all, Mode keeps its default, Play.
    if (help) {
        line.Mode = TRunMode::Help;
    } else if (version) {
        line.Mode = TRunMode::Version;
    } else if (int(check) + int(pack) + int(made) + int(add) + int(exported) > 1) {
        return fail("--check, --pack, --new, --add and --export exclude each other");
    } else if (check) {
        line.Mode = TRunMode::Check;
    } else if (pack) {
        line.Mode = TRunMode::Pack;
    } else if (made) {
        line.Mode = TRunMode::New;
    } else if (exported) {
        line.Mode = TRunMode::Export;
    } else if (add) {
        line.Mode = TRunMode::Add;
    }
    const bool makes = line.Mode == TRunMode::New || line.Mode == TRunMode::Add;
    if ((line.Title || line.Artist) && !makes && !help && !version) {
        // The choice between two literals yields a plain char pointer; wrapping it in std::string
        // is what lets the next literal be appended. With both options given, --title is the one
        // named.
        return fail(std::string(line.Title ? "--title" : "--artist") + " needs --new or --add");
    }
    // The making modes read the paths as a folder and then tracks, so they finish here, before the
    // rules for a single archive apply. "--new disc a.mod b.mod" gives Archive "disc" and Tracks
    // "a.mod", "b.mod".
    if (makes) {
        const std::string mode = line.Mode == TRunMode::New ? "--new" : "--add";
        if (paths.size() < 2) {
            return fail(mode + " needs a folder and at least one track");
        }
        for (const std::string& path : paths) {
            if (path.empty()) {
                return fail("empty path");
            }
        }
        line.Archive = paths[0];
        line.Tracks.assign(paths.begin() + 1, paths.end());
        if (line.Force || line.Json || line.Geometry) {
            return fail(std::string(line.Force  ? "--force"
                                    : line.Json ? "--json"
                                                : "--geometry") +
                        " does not go with " + mode);
        }
        return line;
    }
    // Here the folder to write comes first and the archive to read second, the reverse of --pack,
    // which reads its first path and writes its second.
    if (line.Mode == TRunMode::Export) {
        if (paths.empty()) {
            return fail("--export needs the folder to write");
        }
        if (paths.size() > 2) {
            return fail("more than one archive given");
        }
        if (line.Force || line.Json || line.Geometry) {
            return fail(std::string(line.Force  ? "--force"
                                    : line.Json ? "--json"
                                                : "--geometry") +
                        " does not go with --export");
        }
        line.Output = paths[0];
        line.Archive = paths.size() > 1 ? paths[1] : std::string();
        // An archive left out stays empty and stands for the default one, so an archive given as
        // an empty text has to be told apart by the path count and refused.
        if (line.Output.empty() || (paths.size() > 1 && line.Archive.empty())) {
            return fail("empty path");
        }
        return line;
    }
    // This asks the flag and not Mode, because "--help --pack FOLDER OUT.zip" has the mode Help
    // and still carries two paths.
    if (paths.size() > (pack ? 2u : 1u)) {
        return fail("more than one archive given");
    }
    if (line.Mode == TRunMode::Pack) {
        if (paths.size() != 2) {
            return fail("--pack needs a folder and the archive to write");
        }
        line.Output = paths[1];
        // With the output taken off, the folder is the one path left and reaches Archive through
        // the same code as in the other modes.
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
    // The options form a chain: --geometry needs --json, which needs --check. The --json rule runs
    // first, so "--json --geometry" without --check is told about --json.
    if (line.Geometry && !line.Json && !help && !version) {
        return fail("--geometry needs --json");
    }
    // Archive is also empty when no path was given, which is allowed; archiveGiven limits the
    // error to a path that was given but is empty.
    if ((line.Archive.empty() && archiveGiven) ||
        (line.Mode == TRunMode::Pack && line.Output.empty())) {
        return fail("empty archive path");
    }
    return line;
}

// The adjacent literals join into one string. Nothing ties it to the parser, so a new or changed
// option has to be entered in both places.
std::string UsageText() {
    return "usage: musicdisc [ARCHIVE]\n"
           "       musicdisc --check [--json [--geometry]] [ARCHIVE]\n"
           "       musicdisc --pack [--force] FOLDER OUT.zip\n"
           "       musicdisc --new FOLDER TRACK... [--title TEXT] [--artist TEXT]\n"
           "       musicdisc --add FOLDER TRACK... [--title TEXT] [--artist TEXT]\n"
           "       musicdisc --export DIR [ARCHIVE]\n"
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
           "  --new       make a disc in FOLDER (new or empty) from the tracks given, with\n"
           "              their own titles and artists; it checks clean and plays at once\n"
           "  --add       add the tracks given to a disc in FOLDER that --new made, and remake\n"
           "              what --new generated, but not what the author changed\n"
           "  --title     with --new: the disc's title (else the folder's name); with --add:\n"
           "              a new title\n"
           "  --artist    with --new or --add: the artist of the new tracks that name none\n"
           "  --export    save the disc's tracks into DIR (new or empty) as tagged files:\n"
           "              modules rendered to FLAC, streams as they are, with the cover\n"
           "              and a playlist\n"
           "  --help      show this text\n"
           "  --version   show the program's version\n";
}
