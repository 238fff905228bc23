// The command line: musicdisc [ARCHIVE], musicdisc --check [--json [--geometry]] [ARCHIVE],
// --help, --version.
#pragma once

#include <string>
#include <vector>

enum class TRunMode { Play, Check, Help, Version, BadUsage };

struct TCommandLine {
    TRunMode Mode = TRunMode::Play;
    bool Json = false;
    bool Geometry = false;
    std::string Archive; // empty: the archive beside the program
    std::string Error;   // what was wrong, for BadUsage
};

// The arguments after the program name.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, ending in a newline.
std::string UsageText();
