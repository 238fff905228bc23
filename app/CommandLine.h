// The command line: musicdisc [ARCHIVE], musicdisc --check [--json [--geometry]] [ARCHIVE],
// musicdisc --pack [--force] FOLDER OUT.zip, musicdisc --new FOLDER TRACK... [--title TEXT]
// [--artist TEXT], musicdisc --add FOLDER TRACK... [--title TEXT] [--artist TEXT],
// musicdisc --export DIR [ARCHIVE], --help, --version. ARCHIVE may also be an unpacked folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TRunMode { Play, Check, Pack, New, Add, Export, Help, Version, BadUsage };

struct TCommandLine {
    TRunMode Mode = TRunMode::Play;
    bool Json = false;
    bool Geometry = false;
    bool Force = false;  // --pack: write the archive despite problems
    std::string Archive; // empty: the archive beside the program; --pack, --new, --add: the folder
    std::string Output;  // --pack: the archive to write; --export: the folder to write
    std::vector<std::string> Tracks;   // --new, --add: the tracks, in play order
    std::optional<std::string> Title;  // --new, --add --title
    std::optional<std::string> Artist; // --new, --add --artist: for tracks that name none
    std::string Error;                 // what was wrong, for BadUsage
};

// The arguments after the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, ending in a newline.
std::string UsageText();
