// Makes every member of the sample disc into one folder, the disc folder that the player packs:
// tracks, meshes, materials, images and, last, the description "musicdisc.xml".
//   make_sample_disc OUTPUT_FOLDER
//
// Index:
//   Output            the disc folder
//   Tracks            modules and encoded streams
//   The disc          pictures, materials, meshes and, last, the description
#include "DescriptionWriter.h"
#include "DiscImage.h"
#include "DiscMeshes.h"
#include "DiscPictures.h"
#include "DiscTunes.h"
#include "MaterialWriter.h"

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
    fs::path Folder;

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream file(Folder / name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file)
            throw std::runtime_error("cannot write " + name);
    }
};

// ---------------------------------------------------------------------------------------------
// Tracks

struct TTrack {
    std::string Id, Title, Artist;
    double Seconds = 0;
    int Kind = 0; // 0 module, 1 stream
};

TTrack WriteModule(TDisc& disc, const std::string& id, const std::string& artist, const TSong& song,
                   const TVoicing& voicing, std::uint64_t seed) {
    const TXmModule module = BuildModule(song, voicing, seed);
    disc.Write(id, WriteXm(module));
    return {id, song.Title, artist, module.DurationSeconds(), 0};
}

// libsndfile gives every Ogg stream a serial number drawn from the clock; a fixed one keeps the
// disc the same from build to build. Each page carries the serial and a CRC over the page.
std::string WithOggSerial(std::string ogg, std::uint32_t serial) {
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
    while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
        auto* page = reinterpret_cast<unsigned char*>(ogg.data() + at);
        const std::size_t segments = page[26];
        if (at + 27 + segments > ogg.size())
            break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[27 + i];
        const std::size_t length = 27 + segments + body;
        if (at + length > ogg.size())
            break;
        for (int i = 0; i < 4; ++i) {
            page[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
            page[22 + i] = 0;
        }
        const std::uint32_t crc = crc32(page, length);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
        at += length;
    }
    if (at != ogg.size())
        throw std::runtime_error("unexpected Ogg page layout");
    return ogg;
}

TTrack WriteStream(TDisc& disc, const std::string& id, const std::string& artist, const TSong& song,
                   const TVoicing& voicing, int format, double quality, int rate, int channels,
                   std::uint64_t seed) {
    const std::vector<float> samples = RenderSong(song, voicing, rate, seed, channels);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const fs::path path = disc.Folder / id;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot write " + id + ": " + sf_strerror(nullptr));
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    else
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    if (written != frames)
        throw std::runtime_error("short write of " + id);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        disc.Write(id, WithOggSerial(bytes, 0x4C564D31u));
        return {id, song.Title, artist, static_cast<double>(frames) / rate, 1};
    }
    return {id, song.Title, artist, static_cast<double>(frames) / rate, 1};
}

// ---------------------------------------------------------------------------------------------
// The disc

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
    disc.Write("bottom.bmp", EncodeBmp24(StripPicture()));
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
        TMaterialWriter ini; // striped, lit, the texture repeating around the sphere
        ini.Section("name").Key("name", "candy");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.35, 0.3, 0.3);
        ini.Colour("diffuse", 1.0, 1.0, 1.0);
        ini.Colour("specular", 0.9, 0.9, 0.9);
        ini.Section("shininess").Key("v", "40");
        ini.Section("texture").Key("file", "stripes.png").Key("repeat", "true");
        materials.push_back({"candy.ini", ini.Text()});
    }
    {
        TMaterialWriter ini; // knit with holes cut by the colour key, crisp texels
        ini.Section("name").Key("name", "wreath");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.3, 0.4, 0.3);
        ini.Colour("diffuse", 0.9, 1.0, 0.9);
        ini.Section("interpolation").Key("enabled", "false");
        ini.Section("texture").Key("file", "lattice.tga").Key("repeat", "true");
        materials.push_back({"wreath.ini", ini.Text()});
    }
    {
        TMaterialWriter ini; // frost with star-shaped holes from an alpha texture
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
        materials.push_back({"frost.ini", ini.Text()});
    }
    {
        // Luminous glass, screened over what lies behind it. The blend leaves alpha out: a
        // texture without an alpha texture or colour key carries no alpha of its own.
        TMaterialWriter ini;
        ini.Section("name").Key("name", "glass");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.2, 0.2, 0.3);
        ini.Colour("diffuse", 0.6, 0.7, 0.9);
        ini.Colour("specular", 1.0, 1.0, 1.0);
        ini.Colour("emission", 0.2, 0.25, 0.45);
        ini.Section("shininess").Key("v", "96");
        ini.Section("blend")
            .Key("enabled", "true")
            .Key("modesrc", "GL_ONE")
            .Key("modedst", "GL_ONE_MINUS_SRC_COLOR");
        ini.Section("texture").Key("file", "glass.tga");
        materials.push_back({"glass.ini", ini.Text()});
    }
    {
        TMaterialWriter ini; // a faceted ruby: flat shading, no texture
        ini.Section("name").Key("name", "ruby");
        ini.Section("lighting").Key("enabled", "true");
        ini.Colour("ambient", 0.3, 0.05, 0.08);
        ini.Colour("diffuse", 0.85, 0.15, 0.25);
        ini.Colour("specular", 1.0, 0.8, 0.8);
        ini.Colour("emission", 0.12, 0.0, 0.03);
        ini.Section("shininess").Key("v", "24");
        ini.Section("shademodel").Key("mode", "flat");
        materials.push_back({"ruby.ini", ini.Text()});
    }
    // the logo: golden, lit, flat, its gradient clamped to the letters' height; the stage under
    // it a glowing wire web
    materials.push_back({"logo.ini", LogoMaterial("gold.png")});
    materials.push_back({"stage.ini", StageMaterial()});
    materials.push_back({"flake_cold.ini", FlakeMaterial("flake_cold", 0.55, 0.7, 1.0)});
    materials.push_back({"flake_warm.ini", FlakeMaterial("flake_warm", 0.9, 0.85, 0.75)});
    std::vector<std::string> materialIds;
    for (const auto& [id, text] : materials) {
        disc.Write(id, text);
        materialIds.push_back(id);
    }

    // Meshes.
    TDiscMeshPlan plan;
    plan.Spheres = static_cast<int>(tracks.size());
    const TDiscMeshes built = BuildDiscMeshes(plan);
    const std::vector<std::string> meshes = {"flockeA.obj", "flockeB.obj", "lumvale.obj",
                                             "kugeln.obj"};
    disc.Write("flockeA.obj", built.FlakeA.Text());
    disc.Write("flockeB.obj", built.FlakeB.Text());
    disc.Write("lumvale.obj", built.Logo.Text());
    disc.Write("kugeln.obj", built.Spheres.Text());

    TDescriptionLines description;
    description.Title = "Lumvale X-mas EP 2k+4";
    for (const TTrack& track : tracks)
        description.Songs.push_back(
            {track.Id, track.Title, track.Artist, TimeText(track.Seconds), track.Kind});
    description.Images = images;
    description.Materials = materialIds;
    description.Meshes = meshes;
    disc.Write("musicdisc.xml", DescriptionXml(description));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample_disc OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        TDisc disc;
        disc.Folder = argv[1];
        fs::create_directories(disc.Folder);
        MakeDisc(disc);
    } catch (const std::exception& error) {
        std::cerr << "make_sample_disc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
