// The texts of a disc made from tracks: member names that every part of the player, a zip
// archive and a file system take as they are, and title and artist texts that the description
// can hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A text read from a track or given on the command line, as the description can hold it: valid
// UTF-8 (a text that is not is read as Latin-1), control characters and runs of blanks as one
// space, no blanks at either end, at most 200 characters, and typographic quotes in place of the
// two quotes that end a value: an opening ' becomes ‘ and any other ’ (the apostrophe), an
// opening " becomes “ and a closing one ”. A quote opens at the start and after a blank or an
// opening bracket.
std::string DescriptionText(std::string_view text);

// The member name for a track file named fileName: the name itself when it is safe, else a
// cleaned one. Safe names are valid UTF-8 of letters and digits of any script, blanks and
// - _ . , + ( ) ! ~ , at most 120 bytes before the extension, not starting with a dot or a blank
// and with no blank or dot before the extension. Every other character (control characters,
// / \ : * ? " ' < > | & % $ ` ; and the like, invalid UTF-8, invisible and direction marks) becomes
// _, a run of them one _; a name left empty becomes "track" with the file's extension.
std::string MemberNameFor(std::string_view fileName);

// Member names for files in order: each one's MemberNameFor, made unique with -2, -3, ... before
// the extension. Names compare without regard to the case of ASCII letters, against each other
// and against reserved (the names the rest of the disc takes), so that the disc unpacks on file
// systems that ignore case.
std::vector<std::string> UniqueMemberNames(const std::vector<std::string>& fileNames,
                                           const std::vector<std::string>& reserved);

// The name of a file without its folder and extension, as a description text: a track's title
// when it names none.
std::string TitleFromFileName(std::string_view fileName);
