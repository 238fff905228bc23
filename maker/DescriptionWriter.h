// The disc description musicdisc.xml written in code, in the subset of XML the player reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSongLine {
    std::string Id;
    std::string Title;
    std::string Artist;
    std::string Time;      // as shown: TimeText of the playing time
    std::int32_t Type = 0; // 0 module, 1 stream
};

struct TDescriptionLines {
    std::string Title;
    // The status line's greeting, the window's tooltip and the help popup's lines, when given.
    std::string Greeting;
    std::string Hint;
    std::vector<std::string> Help;
    std::vector<TSongLine> Songs;
    std::vector<std::string> Images;
    std::vector<std::string> Materials; // before the meshes that use them
    std::vector<std::string> Meshes;
};

// The description text. Throws std::invalid_argument for a value the reader cannot hold: one
// with a quote (either kind ends a value) or a control character, or a help line with "<" or a
// control character. An empty artist, greeting or hint is left out.
std::string DescriptionXml(const TDescriptionLines& description);

// The help popup's instructions, the lines between its title and its farewell: the player shows
// them under a disc's title when the disc has no help text of its own.
const std::vector<std::string>& HelpInstructions();

// A made disc's own texts from its title and the artist its tracks share (empty for none): the
// greeting and the tooltip name the disc and its artist, the help names them above the
// instructions.
void SetDiscTexts(TDescriptionLines& description, const std::string& artist);

// A playing time as minutes and seconds, "4:05".
std::string TimeText(double seconds);
