// Saving a disc's tracks as files a music library takes (--export): modules rendered as the
// player plays them at full volume into FLAC, streams kept as they are with their tags
// rewritten, every file tagged and given the cover, a cover.png and an .m3u8 playlist beside
// them, the folder written whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class TDisc;

struct TExportRequest {
    std::string Folder;    // must not exist, or be empty
    std::string Archive;   // the disc: a zip archive or a folder
    bool Progress = false; // a progress line goes to out while the tracks are rendered
};

// Draws the loaded disc's cover as a PNG; empty, with why set, when none can be drawn.
using TCoverDrawer = std::function<std::vector<std::uint8_t>(TDisc& disc, std::string& why)>;

// "NN Title.ext": the track number in two digits or more, the title made safe for any folder
// (no path separators, none of the characters FAT refuses, no control characters, no leading or
// trailing dots and spaces, at most 200 bytes cut at a character's start).
std::string ExportFileName(std::int32_t number, const std::string& title,
                           const std::string& extension);

// Loads the disc and writes its tracks into the folder, on every core. Refusals and the tracks
// that do not decode (named and left out) go to err, one line each, the result to out. Returns
// the exit status: 0 when every track was written, 1 otherwise.
int RunExport(const TExportRequest& request, const TCoverDrawer& drawCover, std::ostream& out,
              std::ostream& err);
