// The disc description: "musicdisc.xml" read into plain data (the title, the song lists and the
// image, material and mesh lists in document order) with what is wrong with it. Reading it
// loads nothing; disc/Disc turns it into tracks, images, materials and meshes.
#pragma once

#include "Problem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TMemoryStream;
class TResource;

// The name of the description member.
inline const char* const DiscDescriptionName = "musicdisc.xml";

enum class TDescriptionState { Ok, Missing, Invalid };

// One song of a song list, as the description gives it.
struct TSongEntry {
    std::string Id; // the member that holds the track
    std::string Title;
    std::string Artist;
    std::string Time;       // total playing time, shown as written
    std::int32_t Kind = -1; // "type": 0 module, 1 stream; -1 when missing or not an integer
    // What is wrong with "type", when it is not 0 or 1 (the track's place is left to the list).
    std::optional<TProblem> TypeProblem;
};

enum class TListKind { Songs, Images, Materials, Meshes };

// One list under the root. Its entries' element names are free.
struct TDescriptionList {
    TListKind Kind = TListKind::Songs;
    std::vector<TSongEntry> Songs; // a song list's songs
    std::vector<std::string> Ids;  // an image, material or mesh list's members
};

struct TDescription {
    TDescriptionState State = TDescriptionState::Missing;
    std::string Title;                   // the root's "title"; empty without one
    std::optional<std::string> Greeting; // the root's "greeting": the status line's greeting
    std::optional<std::string> Hint;     // the root's "hint": the window's tooltip
    // The text of the root's first <help> element: the help popup's lines, each without blanks
    // at either end, joined by "\n"; plain text, never markup.
    std::optional<std::string> Help;
    std::vector<TDescriptionList> Lists; // in document order; other elements are passed over
    std::vector<TProblem> Problems;      // a missing or unreadable description; songs carry theirs
};

// Reads the description member of the archive. A missing member gives the state Missing; text
// that is not a readable document with the root "musicdisc" gives Invalid; neither has lists.
TDescription ReadDescription(TResource& resource);
// The same for the description's bytes, from the stream's position on.
TDescription ParseDescription(TMemoryStream& stream);
