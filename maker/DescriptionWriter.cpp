// The description's text: the prolog, the root with its title, then the four lists.
#include "DescriptionWriter.h"

#include <cmath>
#include <stdexcept>

namespace {

const std::string& Value(const std::string& value) {
    for (char c : value) {
        if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw std::invalid_argument("a description value cannot hold quotes or control "
                                        "characters: " +
                                        value);
    }
    return value;
}

} // namespace

std::string TimeText(double seconds) {
    const int whole = static_cast<int>(std::lround(seconds));
    std::string text = std::to_string(whole / 60) + ":";
    if (whole % 60 < 10)
        text += "0";
    return text + std::to_string(whole % 60);
}

std::string DescriptionXml(const TDescriptionLines& description) {
    std::string xml = "<?xml version=\"1.0\"?>\n";
    xml += "<musicdisc title=\"" + Value(description.Title) + "\">\n";
    xml += "  <songlist>\n";
    for (const TSongLine& song : description.Songs)
        xml += "    <song id=\"" + Value(song.Id) + "\" title=\"" + Value(song.Title) +
               "\" artist=\"" + Value(song.Artist) + "\" time=\"" + Value(song.Time) +
               "\" type=\"" + std::to_string(song.Type) + "\"/>\n";
    xml += "  </songlist>\n";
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
