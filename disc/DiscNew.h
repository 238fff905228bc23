// Making a disc folder from tracks alone (--new): the tracks copied in under safe member names,
// their titles and artists read from the tracks, and everything else a disc shows generated, so
// that the folder checks without a problem or a warning and plays at once.
#pragma once

#include "NewDisc.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct TNewDiscRequest {
    std::string Folder;                // must not exist, or be empty
    std::vector<std::string> Tracks;   // paths, in play order
    std::optional<std::string> Title;  // else the folder's name
    std::optional<std::string> Artist; // for the tracks that name none
};

// What carries text on a new disc, drawn with the fonts the program finds.
class TDiscLettering {
public:
    virtual ~TDiscLettering() = default;
    // The title's letters as rows of equal length, top row first, '#' for a filled pixel; empty
    // when no font draws them.
    virtual std::vector<std::string> TitleLetters(const std::string& title) = 0;
    // Writes the title and the lines of the track list into the area of the strip.
    virtual void WriteStrip(TPicture& strip, const TStripTextArea& area, const std::string& title,
                            const std::vector<std::string>& lines) = 0;
};

// Checks everything before anything is written: the folder (refused when it holds files), every
// track (refused by name when it is not a file the engine decodes, or too large for a disc), the
// number of tracks. Then writes the whole disc folder or nothing. The refusals go to err, one
// line each; what was made goes to out. Returns the exit status: 0 when the folder was made, 1
// when it was refused or could not be written.
int RunNew(const TNewDiscRequest& request, TDiscLettering& lettering, std::ostream& out,
           std::ostream& err);
