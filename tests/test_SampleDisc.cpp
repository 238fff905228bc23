// The packed sample disc: every named member present, tracks as long as their time texts say,
// meshes bound to materials and in range, pictures that the image library decodes.
#include "Bitmap.h"
#include "ImagePool.h"
#include "Material.h"
#include "Mesh.h"
#include "Resource.h"
#include "TestSupport.h"
#include "TrackProbe.h"
#include "XmlReader.h"

#include <IL/il.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sndfile.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Tests the packed archive twice over: with small readers written here, then with the program's
// own classes. The suite's setup unzips it once into a map from member name to bytes, and most
// tests take the description and the members from there. ListItems turns the XML lists into
// attribute maps, whose id values lead to tracks, material settings, meshes and pictures for the
// helpers to decode and measure. Problems in a mesh are gathered rather than thrown, so one run
// shows them together. The last test runs the generator again and compares its output with that
// map byte by byte.
const std::filesystem::path ArchivePath =
    std::filesystem::path(MUSICDISC_BINARY_DIR) / "musicdisc.zip";

using TAttributes = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------------------------
// Reading the archive and its description

std::map<std::string, std::string> ReadArchive() {
    // An archive that cannot be opened gives an empty map, and a member that cannot be read is
    // left out. Neither is reported here: the tests notice it when they look for a name.
    std::map<std::string, std::string> members;
    int error = 0;
    zip_t* archive = zip_open(ArchivePath.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            continue;
        std::string bytes(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file)
            continue;
        const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // Keeps a member only when its full unpacked size arrived, so a short read counts as
        // missing instead of passing on as a truncated file.
        if (read == static_cast<zip_int64_t>(stat.size))
            members[stat.name] = bytes;
    }
    zip_close(archive);
    return members;
}

// The children of <listName> in the description, as attribute maps.
std::vector<TAttributes> ListItems(const std::string& xml, const std::string& listName) {
    std::vector<TAttributes> items;
    // The opening tag has to stand without attributes. The body starts at that tag, which does no
    // harm, since the element pattern below takes nothing but self-closing tags.
    const std::size_t open = xml.find("<" + listName + ">");
    const std::size_t close = xml.find("</" + listName + ">");
    if (open == std::string::npos || close == std::string::npos)
        return items;
    const std::string body = xml.substr(open, close - open);
    // A repeated group keeps just its last match, so this pattern captures the whole run of
    // attributes as one text and the second pattern then splits it. A value that contains either
    // kind of quote does not match, and its element is passed over.
    static const std::regex element(R"(<[A-Za-z_]+((?:\s+[A-Za-z_]+="[^"']*")*)\s*/>)");
    static const std::regex attribute(R"(([A-Za-z_]+)="([^"']*)\")");
    for (auto e = std::sregex_iterator(body.begin(), body.end(), element);
         e != std::sregex_iterator(); ++e) {
        TAttributes attributes;
        const std::string text = (*e)[1];
        for (auto a = std::sregex_iterator(text.begin(), text.end(), attribute);
             a != std::sregex_iterator(); ++a)
            attributes[(*a)[1]] = (*a)[2];
        items.push_back(attributes);
    }
    return items;
}

// Reads minutes and two-digit seconds: in "1:05" the colon is at 1 and the size is 4, so 4 - 1 = 3
// passes and the result is 1 * 60 + 5 = 65. Text of another shape gives -1, which the lower bound
// in the track test turns down.
double TimeTextSeconds(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.size() - colon != 3)
        return -1;
    return std::stoi(text.substr(0, colon)) * 60 + std::stoi(text.substr(colon + 1));
}

// INI sections with lower-case section and key names.
std::map<std::string, TAttributes> ParseIni(const std::string& text) {
    // A section enters the map with its first key, so a header with no keys under it leaves no
    // trace. Callers rely on this when they ask count() whether a section is there. Keys before
    // any header go under the empty name, and a repeated key keeps its last value.
    std::map<std::string, TAttributes> sections;
    std::istringstream lines(text);
    std::string line, section;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which a plain char can hold for non-ASCII bytes.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    while (std::getline(lines, line)) {
        // std::getline strips the line feed alone; with Windows line ends the carriage return
        // would stay on the value and stop a header from ending in a bracket.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = lower(line.substr(1, line.size() - 2));
        else if (const std::size_t eq = line.find('='); eq != std::string::npos)
            sections[section][lower(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return sections;
}

// ---------------------------------------------------------------------------------------------
// Decoding tracks

class TNullBuffer : public std::streambuf {
protected:
    // Returning the character reports success, so a stream on this buffer swallows its output
    // without going into a failed state.
    int overflow(int c) override { return c; }
};

// The user data behind the libsndfile callbacks below. It borrows the bytes, so the string has to
// outlive the open sound. Position stays within 0 and the size, which VirtualRead depends on.
struct TMemoryFile {
    const std::string* Bytes;
    sf_count_t Position = 0;
};

sf_count_t VirtualLength(void* user) {
    return static_cast<sf_count_t>(static_cast<TMemoryFile*>(user)->Bytes->size());
}
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<TMemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(file->Bytes->size());
    sf_count_t target = whence == SEEK_SET   ? offset
                        : whence == SEEK_CUR ? file->Position + offset
                                             : size + offset;
    // With 100 bytes, a seek to 20 past the end aims at 120 and lands on 100, where the next read
    // returns 0. Without the clamp the remaining length in VirtualRead could turn negative and
    // reach memcpy as a huge size.
    file->Position = std::clamp<sf_count_t>(target, 0, size);
    return file->Position;
}
sf_count_t VirtualRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<TMemoryFile*>(user);
    const sf_count_t size = static_cast<sf_count_t>(file->Bytes->size());
    const sf_count_t n = std::min(count, size - file->Position);
    std::memcpy(destination, file->Bytes->data() + file->Position, static_cast<std::size_t>(n));
    file->Position += n;
    return n;
}
sf_count_t VirtualWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t VirtualTell(void* user) {
    return static_cast<TMemoryFile*>(user)->Position;
}

struct TDecoded {
    bool Opened = false;
    int Format = 0;
    double Seconds = 0;
    double Peak = 0, Rms = 0;
};

// Decodes a stream whole; its length is what was decoded, not what the header claims.
TDecoded DecodeStream(const std::string& bytes) {
    TDecoded result;
    // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
    TMemoryFile file{&bytes};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sound)
        return result;
    result.Opened = true;
    // The mask drops the sample encoding and byte order and leaves the container, so two WAV files
    // of different bit depth count as one format in the track test.
    result.Format = info.format & SF_FORMAT_TYPEMASK;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t frames = 0;
    double energy = 0;
    // sf_readf_float counts frames, not samples, so a block holds 4096 times the channel count and
    // n * channels values are valid after each call. The last block is usually shorter; 0 ends the
    // loop.
    for (sf_count_t n; (n = sf_readf_float(sound, block.data(), 4096)) > 0;) {
        frames += n;
        for (sf_count_t i = 0; i < n * info.channels; ++i) {
            result.Peak = std::max(
                result.Peak, static_cast<double>(std::fabs(block[static_cast<std::size_t>(i)])));
            energy += block[static_cast<std::size_t>(i)] * block[static_cast<std::size_t>(i)];
        }
    }
    sf_close(sound);
    result.Seconds = static_cast<double>(frames) / info.samplerate;
    // Energy is averaged over the samples of all channels. The lower limit of 1 avoids dividing by
    // zero when a stream opens but holds no frames.
    result.Rms =
        std::sqrt(energy / std::max<double>(1, static_cast<double>(frames) * info.channels));
    return result;
}

// Renders a module to its end; its length is where the render stops.
TDecoded RenderModule(const std::string& bytes, double& reportedSeconds, int& channels) {
    TDecoded result;
    static TNullBuffer nothing;
    static std::ostream quiet(&nothing);
    // libopenmpt reports unreadable data by throwing from the constructor. The catch then leaves
    // Opened false and both output parameters as the caller set them.
    try {
        // The library's log goes to the discarding stream, and dither is turned off so that no
        // added noise enters the peak and level measured below.
        openmpt::module module(bytes.data(), bytes.size(), quiet, {{"dither", "0"}});
        result.Opened = true;
        reportedSeconds = module.get_duration_seconds();
        channels = module.get_num_channels();
        std::vector<float> left(4096), right(4096);
        std::size_t frames = 0;
        double energy = 0;
        // read() returns 0 once the song is over. A module plays once unless a repeat count is
        // set, so the loop ends even where the song would jump back to its start.
        for (std::size_t n; (n = module.read(44100, 4096, left.data(), right.data())) > 0;) {
            frames += n;
            for (std::size_t i = 0; i < n; ++i) {
                result.Peak = std::max({result.Peak, static_cast<double>(std::fabs(left[i])),
                                        static_cast<double>(std::fabs(right[i]))});
                energy += left[i] * left[i] + right[i] * right[i];
            }
        }
        result.Seconds = frames / 44100.0;
        result.Rms = std::sqrt(energy / std::max<double>(1, 2.0 * frames));
    } catch (const openmpt::exception&) {
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Meshes

struct TGroup {
    // Bounds and sums grow with each valid face corner. The minima start high and the maxima low,
    // so the first corner sets both. The sums count a vertex once for every corner that uses it,
    // so sum over Corners is a mean weighted by use, not the mean of distinct vertices.
    std::string Name, Material;
    int Triangles = 0;
    double MinX = 1e9, MaxX = -1e9, MinY = 1e9, MaxY = -1e9, MinZ = 1e9, MaxZ = -1e9;
    double SumX = 0, SumY = 0, SumZ = 0;
    int Corners = 0;
};

struct TObj {
    std::vector<TGroup> Groups;
    std::vector<std::string> Problems;
};

// Reads the OBJ subset line by line and reports anything the program's byte walk would take
// differently: other line kinds, faces outside the pools, faces before a group.
TObj ReadObj(const std::string& text) {
    TObj obj;
    std::vector<std::array<double, 3>> vertices;
    int texCoords = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "#" || line.rfind("# ", 0) == 0) {
            continue;
        } else if (kind == "v") {
            std::array<double, 3> p{};
            if (!(words >> p[0] >> p[1] >> p[2]))
                obj.Problems.push_back(where + "bad vertex");
            // A bad vertex is stored too, with zeros for what could not be read, because faces
            // refer to vertices by position: leaving it out would shift every later index and bury
            // the one real problem under false ones.
            vertices.push_back(p);
        } else if (kind == "vt") {
            ++texCoords;
        } else if (kind == "g") {
            // The name is the rest of the line after "g ", so spaces inside it are kept; usemtl
            // below does the same for material names.
            obj.Groups.push_back({line.substr(2), "", 0});
        } else if (kind == "usemtl") {
            if (obj.Groups.empty())
                obj.Problems.push_back(where + "material before any group");
            else
                obj.Groups.back().Material = line.substr(7);
        } else if (kind == "f") {
            if (obj.Groups.empty()) {
                obj.Problems.push_back(where + "face before any group");
                continue;
            }
            std::vector<std::string> corners;
            for (std::string c; words >> c;)
                corners.push_back(c);
            if (corners.size() < 3 || corners.size() > 4)
                obj.Problems.push_back(where + "a face has three or four corners");
            TGroup& g = obj.Groups.back();
            for (const std::string& c : corners) {
                int v = 0, t = 0;
                char slash = 0;
                std::istringstream corner(c);
                // A corner is a vertex and a texture coordinate index, both counted from 1 in OBJ
                // files. "12/7" needs at least 12 vertices and 7 texture coordinates read so far,
                // so a face cannot point ahead. "3//1" fails because a second slash stands where a
                // number is due.
                if (!(corner >> v >> slash >> t) || slash != '/' || v < 1 ||
                    v > static_cast<int>(vertices.size()) || t < 1 || t > texCoords) {
                    obj.Problems.push_back(where + "corner " + c + " outside the pools");
                    continue;
                }
                const auto& p = vertices[static_cast<std::size_t>(v - 1)];
                g.MinX = std::min(g.MinX, p[0]);
                g.MaxX = std::max(g.MaxX, p[0]);
                g.MinY = std::min(g.MinY, p[1]);
                g.MaxY = std::max(g.MaxY, p[1]);
                g.MinZ = std::min(g.MinZ, p[2]);
                g.MaxZ = std::max(g.MaxZ, p[2]);
                g.SumX += p[0];
                g.SumY += p[1];
                g.SumZ += p[2];
                ++g.Corners;
            }
            // A face is cut into corners - 2 triangles: 1 for three corners, 2 for four. Rejected
            // corners still count here, while they stay out of the bounds and sums.
            g.Triangles += static_cast<int>(corners.size()) - 2;
        } else {
            // A blank line ends up here too, with an empty kind.
            obj.Problems.push_back(where + "line kind the reader does not take: " + kind);
        }
    }
    // std::getline returns the last line whether or not a line feed follows it, so this has to be
    // checked on the text itself.
    if (!text.empty() && text.back() != '\n')
        obj.Problems.push_back("last line without a line end");
    return obj;
}

// ---------------------------------------------------------------------------------------------

class SampleDisc : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the archive is unpacked a single time. The
    // tests share the result and must not change it. If the archive is missing, the map and Xml
    // are empty, and the first test says so.
    static void SetUpTestSuite() {
        Members = new std::map<std::string, std::string>(ReadArchive());
        Xml = Members->count("musicdisc.xml") ? (*Members)["musicdisc.xml"] : std::string();
    }
    static void TearDownTestSuite() {
        delete Members;
        Members = nullptr;
    }
    // A missing member comes back as an empty string rather than an exception, and the decoders
    // then fail with their own message. The reference stays valid until the suite is torn down.
    static const std::string& Member(const std::string& name) {
        static const std::string none;
        auto found = Members->find(name);
        return found == Members->end() ? none : found->second;
    }
    static std::map<std::string, std::string>* Members;
    static std::string Xml;
};

std::map<std::string, std::string>* SampleDisc::Members = nullptr;
std::string SampleDisc::Xml;

TEST_F(SampleDisc, ArchiveHoldsEveryNamedMemberUnderThreeMegabytes) {
    ASSERT_TRUE(std::filesystem::exists(ArchivePath)) << ArchivePath;
    EXPECT_LT(std::filesystem::file_size(ArchivePath), 3u * 1024 * 1024);
    ASSERT_FALSE(Xml.empty());
    EXPECT_EQ(Xml.rfind("<?xml version=\"1.0\"?>", 0), 0u) << "the prolog stands first, exactly";
    EXPECT_EQ(Xml.find("<!--"), std::string::npos) << "the reader takes no comments";
    EXPECT_NE(Xml.find("<musicdisc title=\"Lumvale X-mas EP 2k+4\">"), std::string::npos);
    EXPECT_LT(Xml.find("<materiallist>"), Xml.find("<meshlist>"))
        << "materials bind only to later meshes";

    // The set starts with bottom.bmp because no list is relied on to name it, yet the picture test
    // needs it. The ids of the four lists are added to it.
    std::set<std::string> named = {"bottom.bmp"};
    for (const char* list : {"songlist", "imagelist", "materiallist", "meshlist"}) {
        const auto items = ListItems(Xml, list);
        EXPECT_FALSE(items.empty()) << list;
        // at() throws if an element has no id, and GoogleTest reports that as a failure of this
        // test.
        for (const TAttributes& item : items)
            named.insert(item.at("id"));
    }
    // The mesh test below looks these names up directly.
    for (const char* fixed : {"kugeln.obj", "flockeA.obj", "flockeB.obj", "lumvale.obj"})
        EXPECT_TRUE(named.count(fixed)) << fixed << " is not in the mesh list";
    for (const std::string& name : named)
        EXPECT_TRUE(Members->count(name)) << name << " is named but not packed";
}

TEST_F(SampleDisc, TracksLastWhatTheirTimeTextsSay) {
    const auto songs = ListItems(Xml, "songlist");
    ASSERT_GE(songs.size(), 4u);
    std::set<int> streamFormats;
    int modules = 0;
    for (const TAttributes& song : songs) {
        const std::string& id = song.at("id");
        SCOPED_TRACE(id);
        EXPECT_FALSE(song.at("title").empty());
        EXPECT_FALSE(song.at("artist").empty());
        const double stated = TimeTextSeconds(song.at("time"));
        // The lower bound also catches the -1 that stands for an unreadable time text.
        EXPECT_GE(stated, 20);
        EXPECT_LE(stated, 90);
        TDecoded decoded;
        // Type "0" goes to libopenmpt as a module and "1" to libsndfile as a stream; any other
        // value ends the test.
        if (song.at("type") == "0") {
            double reported = 0;
            int channels = 0;
            decoded = RenderModule(Member(id), reported, channels);
            ASSERT_TRUE(decoded.Opened) << "libopenmpt cannot load it";
            // A module is held to its time text twice: here by the duration the library reports,
            // and further down by the length that was actually rendered.
            EXPECT_NEAR(reported, stated, 1.0);
            EXPECT_GE(channels, 8) << "melody, harmony, bass and drums";
            ++modules;
        } else {
            ASSERT_EQ(song.at("type"), "1");
            decoded = DecodeStream(Member(id));
            ASSERT_TRUE(decoded.Opened) << "libsndfile cannot open it";
            streamFormats.insert(decoded.Format);
        }
        EXPECT_NEAR(decoded.Seconds, stated, 1.0);
        // audible all through, yet not clipping
        EXPECT_GT(decoded.Rms, 0.05);
        EXPECT_LT(decoded.Peak, 1.0);
    }
    EXPECT_GE(modules, 1);
    EXPECT_GE(streamFormats.size(), 2u) << "streams in at least two formats";
}

TEST_F(SampleDisc, MaterialsAreValidAndTheirTexturesArePacked) {
    std::set<std::string> images;
    for (const TAttributes& image : ListItems(Xml, "imagelist"))
        images.insert(image.at("id"));
    std::set<std::string> names;
    bool colourKeyed = false, alphaTextured = false, wire = false, snow = false;
    for (const TAttributes& item : ListItems(Xml, "materiallist")) {
        SCOPED_TRACE(item.at("id"));
        // Not const, because reading with [] adds an empty entry where a section or key is
        // missing. A missing key thus compares as an empty text, but a section has to be asked for
        // with count() before anything reads it with [].
        auto ini = ParseIni(Member(item.at("id")));
        EXPECT_EQ(ini["filetype"]["id"], "material");
        EXPECT_EQ(ini["filetype"]["version"], "1.0");
        const std::string name = ini["name"]["name"];
        EXPECT_FALSE(name.empty());
        // Meshes refer to materials by this name, not by file name, so it has to be unique across
        // the list. insert() reports false for a second use.
        EXPECT_TRUE(names.insert(name).second) << "two materials named " << name;
        for (const char* section : {"texture", "alphatexture"}) {
            if (ini.count(section)) {
                EXPECT_TRUE(images.count(ini[section]["file"])) << ini[section]["file"];
            }
        }
        if (ini.count("alphatexture"))
            alphaTextured = true;
        if (ini["polygonmode"]["front"] == "GL_LINE")
            wire = true;
        // Marks the snow kind: GL_ONE with GL_ONE adds the colour to what is already drawn, and
        // the depth buffer is left alone, so flakes do not hide each other.
        if (ini["zwrite"]["enabled"] == "false" && ini["blend"]["modesrc"] == "GL_ONE" &&
            ini["blend"]["modedst"] == "GL_ONE")
            snow = true;
        if (ini.count("texture") && ini["texture"]["file"] == "lattice.tga")
            colourKeyed = true;
    }
    // The list has to cover all four kinds at least once; one material may count for several.
    EXPECT_TRUE(colourKeyed && alphaTextured && wire && snow);
}

TEST_F(SampleDisc, MeshGroupsBindToMaterialsAndStayInRange) {
    std::map<std::string, std::string> materials; // name -> zwrite setting
    for (const TAttributes& item : ListItems(Xml, "materiallist")) {
        auto ini = ParseIni(Member(item.at("id")));
        // A material that does not mention depth writing is treated as writing depth, so only an
        // explicit "false" counts as snow further down.
        materials[ini["name"]["name"]] =
            ini["zwrite"].count("enabled") ? ini["zwrite"]["enabled"] : "true";
    }
    std::map<std::string, TObj> meshes;
    for (const TAttributes& item : ListItems(Xml, "meshlist")) {
        SCOPED_TRACE(item.at("id"));
        TObj obj = ReadObj(Member(item.at("id")));
        for (const std::string& problem : obj.Problems)
            ADD_FAILURE() << problem;
        EXPECT_FALSE(obj.Groups.empty());
        for (const TGroup& g : obj.Groups) {
            EXPECT_TRUE(materials.count(g.Material)) << g.Name << " uses " << g.Material;
            EXPECT_GT(g.Triangles, 0) << g.Name;
        }
        meshes[item.at("id")] = obj;
    }

    const auto spheres = meshes["kugeln.obj"].Groups;
    ASSERT_EQ(spheres.size(), ListItems(Xml, "songlist").size()) << "one sphere a track";
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const TGroup& a = spheres[i];
        EXPECT_GE(a.Triangles, 150);
        EXPECT_LE(a.Triangles, 600);
        // The centre of the sphere, taken as the mean over its face corners.
        const double ax = a.SumX / a.Corners, ay = a.SumY / a.Corners, az = a.SumZ / a.Corners;
        // seen by the orbit (radius 100, looking at (0, 35, 0)) and far enough apart to pick
        EXPECT_LT(std::hypot(ax, az), 45);
        EXPECT_NEAR(ay, 35, 10);
        for (std::size_t j = i + 1; j < spheres.size(); ++j) {
            const TGroup& b = spheres[j];
            const double d = std::sqrt(std::pow(ax - b.SumX / b.Corners, 2) +
                                       std::pow(ay - b.SumY / b.Corners, 2) +
                                       std::pow(az - b.SumZ / b.Corners, 2));
            // The width in x is the diameter, so the limit is three radii between centres. Two
            // spheres 10 wide would touch at a distance of 10 and have to be more than 15 apart.
            EXPECT_GT(d, 3 * (a.MaxX - a.MinX) / 2)
                << a.Name << " and " << b.Name << " overlap when picked";
        }
    }
    for (const char* flake : {"flockeA.obj", "flockeB.obj"})
        for (const TGroup& g : meshes[flake].Groups) {
            EXPECT_EQ(materials[g.Material], "false")
                << flake << ": flakes are drawn in the snow pass";
            // The negated minima and the maxima together give the farthest reach from the origin
            // along x and y.
            EXPECT_LT(std::max({-g.MinX, g.MaxX, -g.MinY, g.MaxY}), 4.0) << flake;
            // Exact comparison works here because the same number in the text always parses to the
            // same double.
            EXPECT_EQ(g.MinZ, g.MaxZ) << flake << " lies flat, facing the camera";
        }
    // The bounds are taken over all groups of the logo. Should it have no groups, logoBottom stays
    // at 1e9 and the check against 0 fails.
    double logoBottom = 1e9, logoTop = -1e9;
    for (const TGroup& g : meshes["lumvale.obj"].Groups) {
        EXPECT_NE(materials[g.Material], "false") << "the logo is drawn in the scene pass";
        logoBottom = std::min(logoBottom, g.MinY);
        logoTop = std::max(logoTop, g.MaxY);
    }
    EXPECT_EQ(logoBottom, 0) << "the logo stands on the ground, so the volume stretches it upward";
    EXPECT_LT(logoTop, 25) << "below the spheres";
}

TEST_F(SampleDisc, PicturesDecodeWithTheImageLibrary) {
    // DevIL has to be initialised before its first use in the lambda below.
    InitImageLibrary();
    auto decode = [](const std::string& bytes, int& width, int& height,
                     std::vector<std::uint8_t>& bgra) {
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        // ilOriginFunc takes effect only while IL_ORIGIN_SET is enabled. With the origin at the
        // upper left the rows come out top first, also for BMP and TGA files stored bottom up, and
        // the y values checked below count from the top.
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
        const bool ok = ilLoadL(IL_TYPE_UNKNOWN, bytes.data(), static_cast<ILuint>(bytes.size()));
        if (ok) {
            width = ilGetInteger(IL_IMAGE_WIDTH);
            height = ilGetInteger(IL_IMAGE_HEIGHT);
            bgra.resize(static_cast<std::size_t>(width) * height * 4);
            // DevIL converts to four bytes a pixel whatever the file holds, so the buffer has to
            // be sized for that beforehand and the later index arithmetic can use a step of 4.
            ilCopyPixels(0, 0, 0, width, height, 1, IL_BGRA, IL_UNSIGNED_BYTE, bgra.data());
        }
        ilDeleteImages(1, &image);
        return ok;
    };
    std::set<std::string> formats;
    for (const TAttributes& item : ListItems(Xml, "imagelist")) {
        int w = 0, h = 0;
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(decode(Member(item.at("id")), w, h, pixels)) << item.at("id");
        formats.insert(item.at("id").substr(item.at("id").rfind('.')));
        if (item.at("id") == "lattice.tga") {
            // the colour key needs magenta pixels (R > 240, G < 15, B > 240) and others
            std::size_t keyed = 0;
            // The bytes of a pixel are blue, green, red, alpha, so red is at i + 2 and blue at i.
            for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
                if (pixels[i + 2] > 240 && pixels[i + 1] < 15 && pixels[i] > 240)
                    ++keyed;
            EXPECT_GT(keyed, 0u);
            // The size counts 4 bytes a pixel, so an eighth of it is half the pixels: a 64 by 64
            // picture has 16384 bytes, and fewer than 2048 of its 4096 pixels may be keyed.
            EXPECT_LT(keyed, pixels.size() / 8);
        }
    }
    EXPECT_GE(formats.size(), 2u);

    int w = 0, h = 0;
    std::vector<std::uint8_t> strip;
    ASSERT_TRUE(decode(Member("bottom.bmp"), w, h, strip));
    ASSERT_EQ(w, 396);
    ASSERT_EQ(h, 66);
    // The status texts are drawn over x 16..313 and 320..385, y 38..55: those areas are one
    // plain colour.
    for (auto [x0, x1] : {std::pair{16, 313}, {320, 385}})
        for (int y = 38; y <= 55; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * 396 + x) * 4;
                // Each area is compared with its own upper-left pixel. For the second one that is
                // (38 * 396 + 320) * 4 = byte 61472.
                const std::size_t corner = (static_cast<std::size_t>(38) * 396 + x0) * 4;
                // Three bytes compare the colour and leave alpha out. ASSERT stops at the first
                // differing pixel instead of reporting thousands.
                ASSERT_EQ(std::memcmp(&strip[at], &strip[corner], 3), 0) << x << "," << y;
            }
}

// The program's own readers take the disc as the checks above read it.
TEST_F(SampleDisc, ProgramReadersTakeTheDisc) {
    TResource resource;
    resource.AddSource(ArchivePath.string());
    TMemoryStream description;
    ASSERT_TRUE(resource.Extract("musicdisc.xml", description));
    TXMLFile xml;
    ASSERT_TRUE(xml.LoadFromStream(description));
    ASSERT_EQ(xml.Root->Name, "musicdisc");
    EXPECT_EQ(xml.Root->GetAttribute("title"), "Lumvale X-mas EP 2k+4");

    // The pointers in this map and in the vectors from items() belong to the tree in xml, which
    // has to stay alive and unchanged until the test ends.
    std::map<std::string, const TXMLTag*> lists;
    for (std::int32_t i = 0; i < xml.Root->ChildCount; ++i)
        lists[xml.Root->Children[static_cast<std::size_t>(i)]->Name] =
            xml.Root->Children[static_cast<std::size_t>(i)].get();
    ASSERT_EQ(lists.size(), 4u);
    auto items = [&](const std::string& list) {
        std::vector<const TXMLTag*> out;
        for (std::int32_t i = 0; i < lists[list]->ChildCount; ++i)
            out.push_back(lists[list]->Children[static_cast<std::size_t>(i)].get());
        return out;
    };

    for (const TXMLTag* song : items("songlist")) {
        SCOPED_TRACE(song->GetAttribute("id"));
        TMemoryStream data;
        ASSERT_TRUE(resource.Extract(song->GetAttribute("id"), data));
        const TTrackProbe probe =
            ProbeTrack(data.Data(), data.Size(), song->GetAttributeInt("type"));
        EXPECT_TRUE(probe.Decodes);
        // Has to be an ASSERT, since the next check dereferences the optional.
        ASSERT_TRUE(probe.Seconds.has_value());
        EXPECT_NEAR(*probe.Seconds, TimeTextSeconds(song->GetAttribute("time")), 1.0);
    }

    InitImageLibrary();
    TImagePool pool;
    // The pool is filled before the materials are read, because their texture files are looked up
    // in it below.
    for (const TXMLTag* image : items("imagelist"))
        EXPECT_TRUE(pool.Load(image->GetAttribute("id"), resource)) << image->GetAttribute("id");
    ASSERT_TRUE(pool.Load("bottom.bmp", resource));
    EXPECT_EQ(pool.Find("bottom.bmp")->Width(), 396);
    EXPECT_EQ(pool.Find("bottom.bmp")->Height(), 66);

    std::set<std::string> materialNames;
    for (const TXMLTag* item : items("materiallist")) {
        SCOPED_TRACE(item->GetAttribute("id"));
        TMemoryStream stream;
        ASSERT_TRUE(resource.Extract(item->GetAttribute("id"), stream));
        TMaterial material;
        EXPECT_TRUE(material.LoadFromStream(stream));
        materialNames.insert(material.Name);
        // an alpha texture is read at the texture's size: the two pictures match
        if (!material.AlphaTextureFile.empty()) {
            const TOpenILBitmap* texture = pool.Find(material.TextureFile);
            const TOpenILBitmap* alpha = pool.Find(material.AlphaTextureFile);
            ASSERT_TRUE(texture && alpha);
            EXPECT_EQ(texture->Width(), alpha->Width());
            EXPECT_EQ(texture->Height(), alpha->Height());
        }
    }

    for (const TXMLTag* item : items("meshlist")) {
        const std::string id = item->GetAttribute("id");
        SCOPED_TRACE(id);
        TMemoryStream stream;
        ASSERT_TRUE(resource.Extract(id, stream));
        // ReadObj and the program's mesh reader work on the same extracted bytes, so a difference
        // below lies in how they read, not in what they read.
        const TObj expected = ReadObj(std::string(stream.View()));
        TMesh mesh;
        mesh.LoadFromStream(stream);
        // Stops the test on a different count, as the loop uses the same index for both group
        // lists.
        ASSERT_EQ(mesh.GroupCount, static_cast<std::int32_t>(expected.Groups.size()));
        EXPECT_TRUE(mesh.HasTexCoords);
        for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
            const TWaveFrontObj& group = mesh.Groups[static_cast<std::size_t>(g)];
            EXPECT_EQ(group.Name, expected.Groups[static_cast<std::size_t>(g)].Name);
            EXPECT_EQ(group.MaterialName, expected.Groups[static_cast<std::size_t>(g)].Material);
            EXPECT_TRUE(materialNames.count(group.MaterialName)) << group.MaterialName;
            // ReadObj counts a four-cornered face as two triangles, so this also holds the program
            // to splitting such faces.
            EXPECT_EQ(group.TriangleCount, expected.Groups[static_cast<std::size_t>(g)].Triangles);
            for (std::int32_t t = 0; t < group.TriangleCount; ++t)
                for (int k = 0; k < 3; ++k) {
                    const TTriangleVT& triangle = group.Triangles[static_cast<std::size_t>(t)];
                    // The program's indices start at 0, unlike those in the file, so the last
                    // valid one is the count minus 1.
                    ASSERT_GE(triangle.V[k], 0);
                    ASSERT_LT(triangle.V[k], mesh.VertexCount);
                    ASSERT_GE(triangle.T[k], 0);
                    ASSERT_LT(triangle.T[k], mesh.TexCoordCount);
                }
        }
    }
}

// Fixed seeds and a fixed Ogg serial: a fresh run makes the very members that were packed.
TEST_F(SampleDisc, GenerationIsRepeatable) {
    const std::filesystem::path generator =
        std::filesystem::path(MUSICDISC_BINARY_DIR) / "sample" / "make_sample_disc";
    ASSERT_TRUE(std::filesystem::exists(generator));
    testsupport::TempDir folder;
    const std::string command = generator.string() + " " + folder.Path().string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Walks the packed members, so each needs a file of the same name in the folder. Comparing
    // inside EXPECT_TRUE keeps whole binary files out of the failure message.
    for (const auto& [name, bytes] : *Members)
        EXPECT_TRUE(testsupport::ReadFile(folder / name) == bytes) << name << " differs";
}

} // namespace
