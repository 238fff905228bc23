// Makes every member of the sample disc into one folder, the disc folder that the player packs:
// tracks, meshes, materials, images and, last, the description "musicdisc.xml".
//   make_sample_disc OUTPUT_FOLDER
//
// Index:
//   Output            the disc folder
//   Tracks            modules and encoded streams
//   Pictures          the strip and the textures
//   Materials
//   The description   musicdisc.xml, and the disc made whole
#include "DiscImage.h"
#include "DiscMesh.h"
#include "DiscTunes.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Output

struct TDisc {
    // Each name given to Write is appended to this path. The folder must exist before the first
    // write, because opening an ofstream creates a file but no folder; main sees to that.
    fs::path Folder;

    // Replaces the whole file, so a second run into the same folder overwrites what the first one
    // left. Binary mode keeps the bytes as they are; a text mode that translates line ends would
    // damage images and modules.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream file(Folder / name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed open already leaves the stream in a failed state and makes the write do
        // nothing, so this one test covers both a file that cannot be opened and a write that
        // fails.
        if (!file)
            throw std::runtime_error("cannot write " + name);
    }
};

// Gives minutes and two-digit seconds. Rounding comes before the split, so the carry reaches the
// minutes: 119.6 becomes 120 and then "2:00", where rounding the seconds alone would give "1:60".
// There is no hour part: 3725 seconds read "62:05".
std::string TimeText(double seconds) {
    const int whole = static_cast<int>(std::lround(seconds));
    std::string text = std::to_string(whole / 60) + ":";
    if (whole % 60 < 10)
        text += "0";
    return text + std::to_string(whole % 60);
}

// ---------------------------------------------------------------------------------------------
// Tracks

struct TTrack {
    // Id is both the file name within the disc folder and the song id in the description, so the
    // two cannot drift apart.
    std::string Id, Title, Artist;
    double Seconds = 0;
    int Kind = 0; // 0 module, 1 stream
};

// The song is built into a module, and its length is asked of that module rather than of the song,
// so the time in the description belongs to what was written. The seed is fixed by the caller.
TTrack WriteModule(TDisc& disc, const std::string& id, const std::string& artist, const TSong& song,
                   const TVoicing& voicing, std::uint64_t seed) {
    const TXmModule module = BuildModule(song, voicing, seed);
    disc.Write(id, WriteXm(module));
    return {id, song.Title, artist, module.DurationSeconds(), 0};
}

// libsndfile gives every Ogg stream a serial number drawn from the clock; a fixed one keeps the
// disc the same from build to build. Each page carries the serial and a CRC over the page.
std::string WithOggSerial(std::string ogg, std::uint32_t serial) {
    // The checksum Ogg uses: polynomial 0x04C11DB7, highest bit first, starting from zero and with
    // no final inversion. The common zip-style CRC-32 reflects the bits and inverts the result, so
    // a library routine for that one would not fit here.
    auto crc32 = [](const unsigned char* data, std::size_t size) {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < size; ++i) {
            crc ^= static_cast<std::uint32_t>(data[i]) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    };
    std::size_t at = 0;
    // An Ogg page starts with "OggS" and a fixed header of 27 bytes; the size test comes first so
    // that the header can be read. The loop goes from page to page by their computed lengths.
    while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
        // Points into the function's own copy of the string. The changes below keep its size, so
        // the pointer stays good for the whole pass.
        auto* page = reinterpret_cast<unsigned char*>(ogg.data() + at);
        const std::size_t segments = page[26];
        if (at + 27 + segments > ogg.size())
            break;
        // Byte 26 counts the entries of the segment table that follows the header, and the body is
        // as long as their sum. Three entries of 255, 255 and 10 give a body of 520 bytes and a
        // page of 27 + 3 + 520 = 550.
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[27 + i];
        const std::size_t length = 27 + segments + body;
        if (at + length > ogg.size())
            break;
        // The serial stands in bytes 14 to 17 and the checksum in bytes 22 to 25, both lowest byte
        // first. The checksum field must be zero while the sum is taken, because the format
        // defines it that way; a sum over the old value would make decoders reject the page.
        for (int i = 0; i < 4; ++i) {
            page[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
            page[22 + i] = 0;
        }
        const std::uint32_t crc = crc32(page, length);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
        at += length;
    }
    // Each early way out of the loop, a wrong marker or a page cut short, leaves the position
    // before the end. Throwing here keeps a half-changed stream from being written to the disc.
    if (at != ogg.size())
        throw std::runtime_error("unexpected Ogg page layout");
    return ogg;
}

// Renders the song to float samples, lets libsndfile encode them straight into the disc folder,
// and for Ogg reads the finished file back to fix its serial. The meaning of quality depends on
// the format, as the two commands below show.
TTrack WriteStream(TDisc& disc, const std::string& id, const std::string& artist, const TSong& song,
                   const TVoicing& voicing, int format, double quality, int rate, int channels,
                   std::uint64_t seed) {
    const std::vector<float> samples = RenderSong(song, voicing, rate, seed, channels);
    // The samples of the channels are interleaved, so one frame holds one sample per channel:
    // 88200 stereo samples are 44100 frames, or two seconds at a rate of 22050.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    // Zeroed first, since only three fields are set and libsndfile reads the structure when it
    // opens a file for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const fs::path path = disc.Folder / id;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot write " + id + ": " + sf_strerror(nullptr));
    // Both settings run from 0 to 1 but in different senses. For Vorbis a higher value means
    // better sound; as a compression level a higher value means a smaller file. Thus 1.0 for the
    // FLAC track asks for the strongest packing, at no loss of sound. They must be set before the
    // first samples are written.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    else
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    // Closing comes before the length check so that the handle is released even when that check
    // throws. It also writes out what the encoder still holds, which the Ogg branch needs before
    // it reads the file.
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write of " + id);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The same path is opened again for writing by the next line, so the reader lets go of it
        // first.
        in.close();
        disc.Write(id, WithOggSerial(bytes, 0x4C564D31u));
        // The time follows from the frames rendered, not from the encoded file, so padding added
        // by a codec does not change it.
        return {id, song.Title, artist, static_cast<double>(frames) / rate, 1};
    }
    return {id, song.Title, artist, static_cast<double>(frames) / rate, 1};
}

// ---------------------------------------------------------------------------------------------
// Pictures

TRgba Mix(TRgba a, TRgba b, double t) {
    // Values outside 0..1 give the nearer end colour. This also keeps the rounded channels within
    // a byte, so callers may pass a ramp that overshoots.
    t = std::clamp(t, 0.0, 1.0);
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        // Both bytes widen to int before the subtraction, so a falling channel works too: from 250
        // to 200 at t = 0.5 gives 250 - 25 = 225. Alpha is mixed like the colours.
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B), m(a.A, b.A)};
}

// Smooth value noise on a wrapping grid of cells x cells, in 0..1.
class TNoise {
public:
    // One random value for each grid corner, stored row by row. The same seed and cell count give
    // the same pattern again.
    TNoise(int cells, std::uint64_t seed) : Cells(cells), Values(cells * cells) {
        TRandom random(seed);
        for (double& v : Values)
            v = random.Uniform();
    }
    double At(double x, double y) const { // x, y in 0..1, wrapping
        x = x * Cells;
        y = y * Cells;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        // Brings a corner index back onto the grid; the second modulo handles negative indices,
        // which % alone leaves negative. With 8 cells, corner 8 is corner 0, so the right edge of
        // a texture runs on into its left edge.
        auto v = [&](int i, int j) {
            i = ((i % Cells) + Cells) % Cells;
            j = ((j % Cells) + Cells) % Cells;
            return Values[static_cast<std::size_t>(j * Cells + i)];
        };
        // This curve is level at 0 and 1, so the slope does not jump where one cell meets the
        // next, as it would with plain linear mixing. The corners are mixed along x first, then
        // the two results along y.
        auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * smooth(fx);
        const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * smooth(fx);
        return a + (b - a) * smooth(fy);
    }

private:
    int Cells;
    std::vector<double> Values;
};

// A six-pointed star's coverage at distance d and angle a from its centre (soft edge).
double StarCoverage(double dx, double dy, double radius) {
    const double d = std::hypot(dx, dy);
    const double a = std::atan2(dy, dx);
    // The outline reaches the full radius every 60 degrees and falls to 0.45 of it halfway
    // between; the sixth power makes the points narrow. For a radius of 12 the tips lie at 12 and
    // the notches at 5.4.
    const double edge = radius * (0.45 + 0.55 * std::pow(std::fabs(std::cos(3 * a)), 6.0));
    return std::clamp(edge - d + 0.5, 0.0, 1.0);
}

// The strip under the view: a night-sky gradient, a row of small stars, and two calm panels
// where the status texts sit.
TPicture BottomStrip() {
    TPicture p(396, 66);
    const TRgba top{18, 24, 58}, bottom{52, 58, 104};
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 396; ++x)
            p.At(x, y) = Mix(top, bottom, y / 65.0);
    for (int x = 0; x < 396; ++x) { // a thin frosty line along the top
        p.At(x, 0) = {150, 175, 220};
        p.At(x, 1) = Mix(p.At(x, 1), {110, 130, 190}, 0.6);
    }
    // The small stars and the larger flakes draw from this one generator in turn. Another number
    // of stars, or one more draw for each, would therefore also move the flakes.
    TRandom random(2004);
    for (int i = 0; i < 70; ++i) { // twinkling stars above the panels
        const int x = 4 + random.Below(388), y = 5 + random.Below(24);
        const double glow = 0.4 + 0.6 * random.Uniform();
        p.Blend(x, y, {235, 240, 255}, glow);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            p.Blend(x + dx, y + dy, {200, 215, 255}, glow * 0.35);
    }
    for (int s = 0; s < 5; ++s) { // a few larger flakes
        const double cx = 40 + s * 80 + random.Uniform() * 20, cy = 14 + random.Uniform() * 8;
        for (int y = 2; y < 32; ++y)
            for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x)
                p.Blend(x, y, {220, 230, 255}, 0.7 * StarCoverage(x - cx, y - cy, 5.0));
    }
    // panels behind the two texts (x 16..313 and 320..385, y 38..55), in the texts' own colour
    const TRgba panel{141, 153, 165}, rim{96, 106, 140};
    // The panels are painted last and opaque, over the gradient. Their one-pixel rims meet at x
    // 316 and 317, and each leaves three pixels around its text: 13 against 16 on the left, 35
    // against 38 at the top.
    for (auto [x0, x1] : {std::pair{13, 316}, {317, 388}}) {
        for (int y = 35; y <= 58; ++y)
            for (int x = x0; x <= x1; ++x)
                p.At(x, y) = (y == 35 || y == 58 || x == x0 || x == x1) ? rim : panel;
    }
    return p;
}

// Diagonal stripes that depend on x + y alone, with a period of 16 pixels. As 64 is a multiple of
// 16, the picture repeats around a sphere without a seam.
TPicture CandyStripes() {
    TPicture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double t = std::fmod((x + y) / 16.0, 1.0);
            // Red at the ends of the period and white in its middle, with a short ramp where the
            // distance from 0.5 is 0.22. At t = 0 the value is 3.86, clamped to red; at t = 0.5 it
            // is -2.14, clamped to white.
            const double red = std::clamp((std::fabs(t - 0.5) - 0.22) * 12.0 + 0.5, 0.0, 1.0);
            TRgba c = Mix({250, 248, 240}, {200, 24, 40}, red);
            // t moves in steps of 1/16, so only t = 0.5 passes: the thread is one pixel wide in
            // each period, for example where x + y = 8.
            if (std::fabs(t - 0.5) < 0.03) // a thin green thread inside the white
                c = Mix(c, {30, 140, 60}, 0.8);
            p.At(x, y) = c;
        }
    return p;
}

// Green knit with magenta holes: the colour key cuts the holes out. Alpha 0 everywhere, so the
// key alone decides what the alpha test lets through.
TPicture Lattice() {
    TPicture p(64, 64);
    TNoise noise(8, 11);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double n = noise.At(x / 64.0, y / 64.0);
            TRgba c = Mix({20, 90, 40}, {90, 170, 80}, n);
            if ((x / 4 + y / 4) % 2 == 0)
                c = Mix(c, {240, 220, 120}, 0.15);
            // One hole in each 16-pixel square, centred between its four middle pixels. The limit
            // of 20 is a squared radius, about 4.5 pixels.
            const double cx = (x % 16) - 7.5, cy = (y % 16) - 7.5;
            if (cx * cx + cy * cy < 20.0)
                c = {255, 0, 255};
            c.A = 0;
            p.At(x, y) = c;
        }
    return p;
}

TPicture Frost() {
    TPicture p(128, 128);
    TNoise coarse(4, 21), fine(16, 22);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const double n =
                0.6 * coarse.At(x / 128.0, y / 128.0) + 0.4 * fine.At(x / 128.0, y / 128.0);
            // The weights 0.6 and 0.4 add up to 1, so n stays in 0..1. The coarse grid has cells
            // of 32 pixels, the fine one of 8, and both wrap at the picture's edges.
            p.At(x, y) = Mix({70, 120, 190}, {225, 240, 255}, n);
        }
    return p;
}

// White with black stars: the black parts become transparent.
TPicture FrostMask() {
    TPicture p(128, 128, {255, 255, 255});
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            // Odd rows are shifted by 8 pixels, which puts their last star at x = 120, close
            // enough to the right edge to reach over it.
            const double sx = cx * 32 + 16 + (cy % 2) * 8, sy = cy * 32 + 16;
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) {
                    double dx = x - sx, dy = y - sy;
                    // Takes the shorter way around the picture, so that star goes on at the left
                    // edge: for x = 2 and a centre of 120, -118 becomes 10. Rows need no such
                    // step, since the centres from 16 to 112 keep a radius of 12 inside.
                    dx -= 128 * std::round(dx / 128);
                    const double cover = StarCoverage(dx, dy, 12.0);
                    if (cover > 0)
                        p.At(x, y) = Mix(p.At(x, y), {0, 0, 0}, cover);
                }
        }
    return p;
}

TPicture GlassSwirl() {
    TPicture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double u = x / 64.0 * 2 * Pi, v = y / 64.0 * 2 * Pi;
            // Whole numbers of waves in both directions, two across and one down, make the texture
            // tile. The inner sine bends the bands sideways; s stays in 0..1.
            const double s = 0.5 + 0.5 * std::sin(u * 2 + 1.5 * std::sin(v * 1));
            p.At(x, y) = Mix({120, 60, 200}, {150, 220, 255}, s);
        }
    return p;
}

TPicture FlakeGlow() {
    TPicture p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The centre lies between the four middle pixels. In the corners the distance is above
            // 1, so the glow is clamped to black, which adds nothing under the additive blend of
            // the flake materials.
            const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
            const double glow = std::clamp(1.0 - d, 0.0, 1.0);
            p.At(x, y) = Mix({0, 0, 0}, {255, 255, 255}, std::pow(glow, 0.7));
        }
    return p;
}

TPicture GoldGradient() {
    TPicture p(16, 64);
    for (int y = 0; y < 64; ++y) {
        const double t = y / 63.0; // top row first: t = 0 is the top of the logo
        TRgba c = Mix({255, 236, 150}, {150, 80, 20}, t);
        // A bright band a little above the middle: of the 64 rows, 17 to 21 pass this test.
        if (std::fabs(t - 0.3) < 0.04)
            c = Mix(c, {255, 255, 230}, 0.7);
        for (int x = 0; x < 16; ++x)
            p.At(x, y) = c;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Materials

struct TIni {
    std::string Text = "[FileType]\nid=material\nversion=1.0\n";
    // Returns the object itself so that calls can be chained. Key writes into whichever section
    // was opened last, so the order of the calls decides where a value lands.
    TIni& Section(const std::string& name) {
        Text += "\n[" + name + "]\n";
        return *this;
    }
    TIni& Key(const std::string& key, const std::string& value) {
        Text += key + "=" + value + "\n";
        return *this;
    }
    TIni& Colour(const std::string& section, double r, double g, double b, double a = 1.0) {
        auto n = [](double v) {
            // std::to_string gives six decimals, and the trailing zeros are cut: 0.35 goes from
            // "0.350000" to "0.35". The point stops the cut, so 1.0 becomes "1." and gets one zero
            // back.
            std::string s = std::to_string(v);
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.')
                s += "0";
            return s;
        };
        return Section(section).Key("r", n(r)).Key("g", n(g)).Key("b", n(b)).Key("a", n(a));
    }
};

// Unlit and added to the picture, with depth writing off. Overlapping flakes then brighten each
// other in whatever order they are drawn, and their black corners do not hide what lies behind.
// The name must equal the material that the flake's mesh group asks for.
std::string FlakeMaterial(const std::string& name, double r, double g, double b) {
    TIni ini;
    ini.Section("name").Key("name", name);
    ini.Colour("color", r, g, b);
    ini.Section("lighting").Key("enabled", "false");
    ini.Section("blend").Key("enabled", "true").Key("modesrc", "GL_ONE").Key("modedst", "GL_ONE");
    ini.Section("zwrite").Key("enabled", "false");
    ini.Section("texture").Key("file", "flake.tga").Key("repeat", "false");
    return ini.Text;
}

// ---------------------------------------------------------------------------------------------
// The description

std::string DescriptionXml(const std::string& title, const std::vector<TTrack>& tracks,
                           const std::vector<std::string>& images,
                           const std::vector<std::string>& materials,
                           const std::vector<std::string>& meshes) {
    // Values go into the attributes as they stand, with no escaping, so one that holds a quote or
    // an angle bracket stops the build instead of ending its attribute early.
    auto check = [](const std::string& value) {
        if (value.find_first_of("\"'<>") != std::string::npos)
            throw std::invalid_argument("quotes and angle brackets cannot stand in a value");
        return value;
    };
    std::string xml = "<?xml version=\"1.0\"?>\n";
    xml += "<musicdisc title=\"" + check(title) + "\">\n";
    xml += "  <songlist>\n";
    for (const TTrack& t : tracks)
        xml += "    <song id=\"" + check(t.Id) + "\" title=\"" + check(t.Title) + "\" artist=\"" +
               check(t.Artist) + "\" time=\"" + TimeText(t.Seconds) + "\" type=\"" +
               std::to_string(t.Kind) + "\"/>\n";
    xml += "  </songlist>\n";
    // The three remaining lists have the same form and differ only in their element names. Entries
    // keep the order of the vector.
    auto list = [&](const std::string& list, const std::string& item,
                    const std::vector<std::string>& ids) {
        xml += "  <" + list + ">\n";
        for (const std::string& id : ids)
            xml += "    <" + item + " id=\"" + check(id) + "\"/>\n";
        xml += "  </" + list + ">\n";
    };
    list("imagelist", "image", images);
    list("materiallist", "material", materials);
    list("meshlist", "mesh", meshes);
    xml += "</musicdisc>\n";
    return xml;
}

// Tracks come first because their number sets how many spheres there are and how far apart they
// stand. Each later part collects the ids it writes, and the description at the end is made from
// these lists.
void MakeDisc(TDisc& disc) {
    // Tracks, in play order; sphere i stands for track i.
    std::vector<TTrack> tracks;
    tracks.push_back(
        WriteModule(disc, "first_frost.xm", "Lumvale", FirstFrostSong(), FirstFrostVoicing(), 101));
    tracks.push_back(WriteStream(disc, "sleighride.ogg", "Lumvale and Kestrin", SleighrideSong(),
                                 SleighrideVoicing(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.3, 22050,
                                 2, 202));
    tracks.push_back(WriteStream(disc, "candle_waltz.flac", "Ilvo Marrant", CandleWaltzSong(),
                                 CandleWaltzVoicing(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0,
                                 22050, 1, 303));
    tracks.push_back(WriteStream(disc, "ice_garden.mp3", "Lumvale", IceGardenSong(),
                                 IceGardenVoicing(), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.8,
                                 22050, 2, 404));
    tracks.push_back(WriteModule(disc, "lumvale_lights.xm", "Lumvale", LumvaleLightsSong(),
                                 LumvaleLightsVoicing(), 505));

    // Pictures in three formats.
    disc.Write("bottom.bmp", EncodeBmp24(BottomStrip()));
    // These names are repeated in the writes below and in the texture sections of the materials; a
    // renamed picture must change in all of them.
    const std::vector<std::string> images = {"stripes.png",   "lattice.tga", "frost.png",
                                             "frostmask.bmp", "glass.tga",   "flake.tga",
                                             "gold.png"};
    disc.Write("stripes.png", EncodePng(CandyStripes(), false));
    disc.Write("lattice.tga", EncodeTga(Lattice(), true));
    disc.Write("frost.png", EncodePng(Frost(), false));
    disc.Write("frostmask.bmp", EncodeBmp24(FrostMask()));
    disc.Write("glass.tga", EncodeTga(GlassSwirl(), false));
    disc.Write("flake.tga", EncodeTga(FlakeGlow(), false));
    disc.Write("gold.png", EncodePng(GoldGradient(), false));

    // Materials: one per sphere, the logo, the stage and the two flakes.
    std::vector<std::pair<std::string, std::string>> materials;
    {
        TIni ini; // striped, lit, the texture repeating around the sphere
        ini.Section("name").Key("name", "candy");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.35, 0.3, 0.3);
        ini.Colour("diffuse", 1.0, 1.0, 1.0);
        ini.Colour("specular", 0.9, 0.9, 0.9);
        ini.Section("shininess").Key("v", "40");
        ini.Section("texture").Key("file", "stripes.png").Key("repeat", "true");
        materials.push_back({"candy.ini", ini.Text});
    }
    {
        TIni ini; // knit with holes cut by the colour key, crisp texels
        ini.Section("name").Key("name", "wreath");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.3, 0.4, 0.3);
        ini.Colour("diffuse", 0.9, 1.0, 0.9);
        ini.Section("interpolation").Key("enabled", "false");
        ini.Section("texture").Key("file", "lattice.tga").Key("repeat", "true");
        materials.push_back({"wreath.ini", ini.Text});
    }
    {
        TIni ini; // frost with star-shaped holes from an alpha texture
        ini.Section("name").Key("name", "frost");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("diffuse", 0.85, 0.92, 1.0);
        ini.Colour("emission", 0.08, 0.12, 0.3);
        ini.Colour("specular", 0.6, 0.7, 1.0);
        ini.Section("shininess").Key("v", "64");
        ini.Section("alphatest")
            .Key("enabled", "true")
            .Key("mode", "GL_GREATER")
            .Key("threshold", "0.5");
        ini.Section("texture").Key("file", "frost.png").Key("repeat", "true");
        ini.Section("alphatexture")
            .Key("file", "frostmask.bmp")
            .Key("ref_r", "0.0")
            .Key("ref_g", "0.0")
            .Key("ref_b", "0.0");
        materials.push_back({"frost.ini", ini.Text});
    }
    {
        // Luminous glass, screened over what lies behind it. The blend leaves alpha out: a
        // texture without an alpha texture or colour key carries no alpha of its own.
        TIni ini;
        ini.Section("name").Key("name", "glass");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.2, 0.2, 0.3);
        ini.Colour("diffuse", 0.6, 0.7, 0.9);
        ini.Colour("specular", 1.0, 1.0, 1.0);
        ini.Colour("emission", 0.2, 0.25, 0.45);
        ini.Section("shininess").Key("v", "96");
        // The result is source + target * (1 - source), which brightens but never passes 1: 0.5
        // over 0.6 gives 0.5 + 0.3 = 0.8. Plain addition would reach 1.1 and be cut off.
        ini.Section("blend")
            .Key("enabled", "true")
            .Key("modesrc", "GL_ONE")
            .Key("modedst", "GL_ONE_MINUS_SRC_COLOR");
        ini.Section("texture").Key("file", "glass.tga");
        materials.push_back({"glass.ini", ini.Text});
    }
    {
        TIni ini; // a faceted ruby: flat shading, no texture
        ini.Section("name").Key("name", "ruby");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.3, 0.05, 0.08);
        ini.Colour("diffuse", 0.85, 0.15, 0.25);
        ini.Colour("specular", 1.0, 0.8, 0.8);
        ini.Colour("emission", 0.12, 0.0, 0.03);
        ini.Section("shininess").Key("v", "24");
        ini.Section("shademodel").Key("mode", "flat");
        materials.push_back({"ruby.ini", ini.Text});
    }
    {
        TIni ini; // the logo: golden, lit, flat, its gradient clamped to the letters' height
        ini.Section("name").Key("name", "logo");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.4, 0.3, 0.15);
        ini.Colour("diffuse", 1.0, 0.9, 0.7);
        ini.Colour("specular", 1.0, 0.95, 0.8);
        ini.Section("shininess").Key("v", "48");
        ini.Section("shademodel").Key("mode", "flat");
        ini.Section("texture").Key("file", "gold.png").Key("repeat", "false");
        materials.push_back({"logo.ini", ini.Text});
    }
    {
        TIni ini; // the stage under the logo: a glowing wire web
        ini.Section("name").Key("name", "stage");
        ini.Colour("color", 0.25, 0.45, 1.0, 0.7);
        ini.Section("lighting").Key("enabled", "false");
        ini.Section("polygonmode").Key("front", "GL_LINE").Key("back", "GL_LINE");
        // Adds the web to the picture, scaled by the colour's alpha of 0.7, so blue adds 0.7 and
        // red 0.175. It lights up what is behind it and covers nothing.
        ini.Section("blend")
            .Key("enabled", "true")
            .Key("modesrc", "GL_SRC_ALPHA")
            .Key("modedst", "GL_ONE");
        materials.push_back({"stage.ini", ini.Text});
    }
    materials.push_back({"flake_cold.ini", FlakeMaterial("flake_cold", 0.55, 0.7, 1.0)});
    materials.push_back({"flake_warm.ini", FlakeMaterial("flake_warm", 0.9, 0.85, 0.75)});
    std::vector<std::string> materialIds;
    // Writing a file and noting its id in the same pass keeps the material list equal to the files
    // written, in the same order.
    for (const auto& [id, text] : materials) {
        disc.Write(id, text);
        materialIds.push_back(id);
    }

    // Meshes.
    // The glass comes last: blended, it should be drawn after the opaque spheres.
    const char* sphereMaterials[] = {"candy", "wreath", "frost", "ruby", "glass"};
    TObjBuilder spheres("one sphere a track, in track order");
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Spreads the spheres evenly over a full turn; with five tracks they stand 72 degrees
        // apart. With no tracks the loop does not run, so nothing is divided by zero.
        const double a = 2 * Pi * static_cast<double>(i) / static_cast<double>(tracks.size());
        // The material is picked by the sphere's place modulo 5. The glass is last with up to five
        // tracks; a sixth would start again with candy, after the glass.
        spheres.Group("kugel" + std::to_string(i + 1), sphereMaterials[i % 5]);
        // The first sphere has a = 0 and stands at (0, 37.5, 30). The height swings three times
        // around the ring, between 32.5 and 37.5; for the second sphere it is about 33.
        const TPoint3 centre{30 * std::sin(a), 35 + 2.5 * std::cos(3 * a), 30 * std::cos(a)};
        // The ruby gets fewer divisions, so that its flat-shaded facets show, and the candy more
        // texture repeats, for narrower stripes.
        if (i % 5 == 3)
            AddSphere(spheres, centre, 7.5, 10, 14, 1, 1);
        else if (i % 5 == 0)
            AddSphere(spheres, centre, 7.5, 12, 18, 4, 2);
        else
            AddSphere(spheres, centre, 7.5, 12, 18, 2, 1);
    }
    TObjBuilder flakeA("six-armed snowflake");
    flakeA.Group("flake", "flake_cold");
    AddSixArmedFlake(flakeA, 2.4);
    TObjBuilder flakeB("eight-pointed snowflake");
    flakeB.Group("flake", "flake_warm");
    AddStarFlake(flakeB, 1.8, 8);
    TObjBuilder logo("the logo on its stage");
    logo.Group("letters", "logo");
    AddBlockText(logo, "LUMVALE", 1.3, 3.0);
    logo.Group("stage", "stage");
    AddStageDisc(logo, 46, 5, 32);

    const std::vector<std::string> meshes = {"flockeA.obj", "flockeB.obj", "lumvale.obj",
                                             "kugeln.obj"};
    disc.Write("flockeA.obj", flakeA.Text());
    disc.Write("flockeB.obj", flakeB.Text());
    disc.Write("lumvale.obj", logo.Text());
    disc.Write("kugeln.obj", spheres.Text());

    // The text is complete before Write opens the file, so a value refused by DescriptionXml
    // leaves no half-written description. Being last, the file appears only after the members it
    // lists have been written.
    disc.Write("musicdisc.xml",
               DescriptionXml("Lumvale X-mas EP 2k+4", tracks, images, materialIds, meshes));
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 stands for a wrong call and 1 for a failed build, so a build script can tell
    // them apart.
    if (argc != 2) {
        std::cerr << "usage: make_sample_disc OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        TDisc disc;
        disc.Folder = argv[1];
        // Makes missing parent folders as well and accepts a folder that is already there. Files
        // written before a later failure stay in it.
        fs::create_directories(disc.Folder);
        MakeDisc(disc);
    } catch (const std::exception& error) {
        std::cerr << "make_sample_disc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
