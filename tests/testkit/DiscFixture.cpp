// Small disc content made on the spot for the program's tests.
#include "DiscFixture.h"

#include "DiscImage.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace discfixture {

// Builds the files of a small disc as byte strings, one function per format, and CompleteDisc
// packs them under the names its description uses. Names tie the pieces together: a mesh names its
// material, a material file names its texture, and the description lists the members, so renaming
// one means changing its partners. The WAV is written by libsndfile into a temporary directory and
// read back, while the other formats are composed directly in memory.
std::string WavBytes(double seconds, int rate) {
    testsupport::TempDir dir;
    const auto path = dir / "tone.wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return {};
    }
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<short> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The peak of 3000 is about a tenth of the 16-bit range, and both channels get the same
        // value.
        const auto value =
            static_cast<short>(3000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
    }
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(frames));
    // Closing must come before the file is read back, because libsndfile completes the header and
    // flushes its data here.
    sf_close(file);
    return testsupport::ReadFile(path);
}

namespace {

// The leading space belongs to the attribute, so one left out with "-" leaves no gap in the tag.
// Values go in unescaped.
std::string Attribute(const std::string& name, const std::string& value) {
    return value == "-" ? std::string() : " " + name + "=\"" + value + "\"";
}

} // namespace

std::string BmpBytes(int width, int height) {
    TPicture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blue across, green up from the bottom row.
            picture.At(x, height - 1 - y) = {
                0x80, static_cast<std::uint8_t>(y * 255 / std::max(height - 1, 1)),
                static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1))};
        }
    }
    return EncodeBmp24(picture);
}

std::string TetrahedraObj(const std::vector<std::string>& groups, const std::string& material) {
    std::ostringstream out;
    out << "# test mesh\n";
    int base = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Groups stand 40 units apart, the first at x = -20 and the second at 20, so the
        // tetrahedra, 5 units wide, never overlap.
        const double x = 40.0 * static_cast<double>(g) - 20.0;
        out << "v " << x << " 30 0\n"
            << "v " << x + 5 << " 30 0\n"
            << "v " << x << " 35 0\n"
            << "v " << x << " 30 5\n";
        out << "g " << groups[g] << "\n";
        if (!material.empty()) {
            out << "usemtl " << material << "\n";
        }
        // OBJ vertex numbers start at 1 and run on through the whole file, so base grows by four
        // per group: the second group's faces use vertices 5 to 8.
        out << "f " << base + 1 << " " << base + 2 << " " << base + 3 << "\n"
            << "f " << base + 1 << " " << base + 4 << " " << base + 2 << "\n"
            << "f " << base + 2 << " " << base + 4 << " " << base + 3 << "\n"
            << "f " << base + 3 << " " << base + 4 << " " << base + 1 << "\n";
        base += 4;
    }
    return out.str();
}

std::string MaterialIni(const std::string& name, const std::string& texture) {
    std::string out = "[FileType]\nid=material\nversion=1.0\n[name]\nname=" + name + "\n";
    out += "[diffuse]\nr=0.5\ng=0.25\nb=1\na=1\n[lighting]\nenabled=true\n";
    if (!texture.empty()) {
        out += "[texture]\nfile=" + texture + "\n";
    }
    return out;
}

std::string Description(const std::string& title, const std::vector<List>& lists,
                        const std::string& root) {
    std::string out = "<?xml version=\"1.0\"?>\n<" + root + Attribute("title", title) + ">\n";
    for (const List& list : lists) {
        out += "  <" + list.Name + ">\n";
        // Songs and plain ids are independent, so a list holding both writes its songs first and
        // then its items.
        for (const Song& song : list.Songs) {
            out += "    <song" + Attribute("id", song.Id) + Attribute("title", song.Title) +
                   Attribute("artist", song.Artist) + Attribute("time", song.Time) +
                   Attribute("type", song.Type) + "/>\n";
        }
        for (const std::string& id : list.Ids) {
            out += "    <item id=\"" + id + "\"/>\n";
        }
        out += "  </" + list.Name + ">\n";
    }
    out += "</" + root + ">\n";
    return out;
}

// A further track needs a stream member, a song entry and a sphere group together. The picture
// bottom.bmp is packed without being listed in the description.
std::vector<testsupport::ZipMember> CompleteDisc() {
    const std::string description = Description(
        "Test Disc",
        {
            {"songlist",
             {},
             {{"one.wav", "First Light", "Someone", "0:01", "1"},
              {"two.wav", "Second Wind", "Someone Else", "0:02", "1"}}},
            {"imagelist", {"flake.bmp"}, {}},
            {"materiallist", {"snow.ini", "spheres.ini"}, {}},
            {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}},
        });
    return {
        {"musicdisc.xml", description},
        {"one.wav", WavBytes(1.0)},
        {"two.wav", WavBytes(2.0)},
        {"flake.bmp", BmpBytes(8, 8)},
        {"bottom.bmp", BmpBytes(396, 66)},
        {"snow.ini", MaterialIni("snow", "flake.bmp")},
        {"spheres.ini", MaterialIni("spheres")},
        // The flakes' material is textured: one texture coordinate gives them texture
        // coordinates.
        {"flockeA.obj", TetrahedraObj({"a"}, "snow") + "vt 0.5 0.5\n"},
        {"flockeB.obj", TetrahedraObj({"b"}, "snow") + "vt 0.5 0.5\n"},
        {"lumvale.obj", TetrahedraObj({"logo"}, "spheres")},
        {"kugeln.obj", TetrahedraObj({"sphere0", "sphere1"}, "spheres")},
    };
}

std::string InArchiveWords(std::string line) {
    for (const auto& [folder, archive] :
         {std::pair{"from the folder", "from the archive"},
          std::pair{"in the folder but", "in the archive but"},
          std::pair{"the folder holds", "the archive holds"},
          std::pair{"the folder does not hold", "the archive does not hold"},
          std::pair{"at the top of the folder", "at the top of the archive"}}) {
        const std::string from = folder;
        for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at)) {
            line.replace(at, from.size(), archive);
        }
    }
    return line;
}

} // namespace discfixture
