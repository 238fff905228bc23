// The description's text: the prolog, the root with its title, then the four lists.
#include "DescriptionWriter.h"

#include <cmath>
#include <stdexcept>

namespace {

// Checks an attribute value and hands back the same reference, so it can stand inside the
// concatenations of DescriptionXml. The cast matters: where char is signed, the bytes of UTF-8
// letters are negative and would count as control characters.
const std::string& Value(const std::string& value) {
    for (char c : value) {
        if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw std::invalid_argument("a description value cannot hold quotes or control "
                                        "characters: " +
                                        value);
    }
    return value;
}

// A line of the help element's text, which ends at the first "<".
const std::string& HelpLine(const std::string& line) {
    // Quotes may stand here, unlike in Value, since this is element text and not an attribute.
    for (char c : line) {
        if (c == '<' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw std::invalid_argument("a help line cannot hold < or control characters: " + line);
    }
    return line;
}

// A text for the help element, whose text ends at a "<": each one shown as the look-alike "‹".
std::string HelpText(const std::string& text) {
    // One byte becomes the three UTF-8 bytes of the look-alike, so a title or artist with "<" does
    // not make HelpLine throw later. Control characters are left in and still throw there.
    std::string shown;
    for (char c : text) {
        shown += c == '<' ? std::string("\xE2\x80\xB9") : std::string(1, c);
    }
    return shown;
}

} // namespace

const std::vector<std::string>& HelpInstructions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> lines = {
        "Click one of the spheres to start playing a track,",
        "and click it again to pause playing. You can also",
        "use the X, C and V keys to play, pause and stop.",
        "Clicking on the image below the 3D view will also",
        "stop playback. The Y and B keys can be used to",
        "choose between the tracks. Use the mouse wheel",
        "to change the volume as well as the + and - keys.",
    };
    return lines;
}

void SetDiscTexts(TDescriptionLines& description, const std::string& artist) {
    // Title must be set before the call, as all the texts derive from it. Title "Disc" and artist
    // "Band" give the greeting "Disc by Band" and the hint "Band - Disc".
    const std::string& title = description.Title;
    description.Greeting = artist.empty() ? title : title + " by " + artist;
    description.Hint = artist.empty() ? title : artist + " - " + title;
    // Assigning replaces any earlier help, so a second call does not pile up lines. The empty
    // strings become blank lines in the popup's text.
    description.Help = {HelpText(description.Greeting), ""};
    description.Help.insert(description.Help.end(), HelpInstructions().begin(),
                            HelpInstructions().end());
    description.Help.push_back("");
    if (artist.empty()) {
        description.Help.push_back("Have fun!");
    } else {
        description.Help.push_back("Have fun,");
        description.Help.push_back(HelpText(artist));
    }
}

std::string TimeText(double seconds) {
    // Rounding comes before the split into minutes and seconds: 59.6 becomes 60 and then "1:00",
    // where rounding the seconds alone would give "0:60". Hours are not split off, so 3600 gives
    // "60:00".
    const int whole = static_cast<int>(std::lround(seconds));
    std::string text = std::to_string(whole / 60) + ":";
    if (whole % 60 < 10)
        text += "0";
    return text + std::to_string(whole % 60);
}

std::string DescriptionXml(const TDescriptionLines& description) {
    // The text grows in a local string, so when Value or HelpLine throws, the caller gets no
    // partial description.
    std::string xml = "<?xml version=\"1.0\"?>\n";
    xml += "<musicdisc title=\"" + Value(description.Title) + "\"";
    if (!description.Greeting.empty())
        xml += " greeting=\"" + Value(description.Greeting) + "\"";
    if (!description.Hint.empty())
        xml += " hint=\"" + Value(description.Hint) + "\"";
    xml += ">\n";
    if (!description.Help.empty()) {
        xml += "  <help>\n";
        // A blank line is written without the indent; the others get four spaces, which become
        // part of the element's text.
        for (const std::string& line : description.Help)
            xml += line.empty() ? "\n" : "    " + HelpLine(line) + "\n";
        xml += "  </help>\n";
    }
    xml += "  <songlist>\n";
    for (const TSongLine& song : description.Songs) {
        xml += "    <song id=\"" + Value(song.Id) + "\" title=\"" + Value(song.Title) + "\"";
        // Only the artist is optional; time and type are written for each song, even when the time
        // is empty.
        if (!song.Artist.empty())
            xml += " artist=\"" + Value(song.Artist) + "\"";
        xml += " time=\"" + Value(song.Time) + "\" type=\"" + std::to_string(song.Type) + "\"/>\n";
    }
    xml += "  </songlist>\n";
    // Appends one list of ids in the order given. An empty list still gets its opening and closing
    // tags.
    auto list = [&](const std::string& name, const std::string& item,
                    const std::vector<std::string>& ids) {
        xml += "  <" + name + ">\n";
        for (const std::string& id : ids)
            xml += "    <" + item + " id=\"" + Value(id) + "\"/>\n";
        xml += "  </" + name + ">\n";
    };
    list("imagelist", "image", description.Images);
    list("materiallist", "material", description.Materials);
    list("meshlist", "mesh", description.Meshes);
    xml += "</musicdisc>\n";
    return xml;
}
