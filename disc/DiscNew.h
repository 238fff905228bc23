// Making a disc folder from tracks alone (--new): the tracks copied in under safe member names,
// their titles and artists read from the tracks, and everything else a disc shows generated, so
// that the folder checks without a problem or a warning and plays at once.
#pragma once

#include "NewDisc.h"

#include <cstdint>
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

// Whether tracks of total bytes fit on a disc; when they do not, one line on err says so.
bool TracksFitOnADisc(std::uint64_t total, std::ostream& err);

// A track file read and probed as a made disc takes it: its bytes, kind, length, title (else the
// file's name) and artist (else artist); none, with the refusal said in one line on err, when it
// cannot be read, is too large or is no track the player plays. Its member name is left empty.
std::optional<TMadeTrack>
ReadMadeTrack(const std::string& path, const std::optional<std::string>& artist, std::ostream& err);

// Every member of the disc made of the tracks under the title, its lettering drawn with the fonts
// the program finds; lettered false when none draws the title (the logo is then a plain bar).
std::vector<TMadeMember> MakeDisc(const std::string& title, std::vector<TMadeTrack> tracks,
                                  TDiscLettering& lettering, bool& lettered);

// Checks everything before anything is written: the folder (refused when it holds files), every
// track (refused by name when it is not a file the engine decodes, or too large for a disc), the
// number of tracks. Then writes the whole disc folder or nothing. The refusals go to err, one
// line each; what was made goes to out. Returns the exit status: 0 when the folder was made, 1
// when it was refused or could not be written.
int RunNew(const TNewDiscRequest& request, TDiscLettering& lettering, std::ostream& out,
           std::ostream& err);

struct TAddTracksRequest {
    std::string Folder;                // a disc folder that --new made
    std::vector<std::string> Tracks;   // paths, to follow the disc's tracks in this order
    std::optional<std::string> Title;  // a new title for the disc
    std::optional<std::string> Artist; // for the new tracks that name none
};

// Adds tracks to a disc folder that --new made, with the same refusals as RunNew, and remakes
// what --new generated for the disc as it now stands: the spheres with their materials and
// textures, the strip, the lettering (new with a new title), the description. A generated member
// that the author changed since it was made is kept, and a line on out says so and why; a
// changed description keeps what the author wrote, and the new tracks, their pictures and
// materials are added to its lists. Returns the exit status: 0 when the tracks were added, 1
// when they were refused or the folder could not be written.
int RunAdd(const TAddTracksRequest& request, TDiscLettering& lettering, std::ostream& out,
           std::ostream& err);
