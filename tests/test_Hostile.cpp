// Broken and hostile disc content: each case names the outcome the program gives instead of a
// crash, a hang or unbounded memory. Damaged archives (truncated, CRC failure, huge declared
// sizes) are covered member by member in test_ZipArchive, deep XML in test_XmlReader, random
// track bytes in test_TrackProbe and test_Bass, and replayed fuzz findings in
// test_FuzzRegressions; this file covers the rest and the whole-disc outcomes.
#include "Bitmap.h"
#include "Disc.h"
#include "DiscCheck.h"
#include "DiscFixture.h"
#include "Material.h"
#include "Mesh.h"
#include "Resource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using discfixture::Description;
using discfixture::List;
using discfixture::Song;
using testsupport::ZipMember;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string ZipBytes(const std::vector<ZipMember>& members) {
    testsupport::TempDir dir;
    EXPECT_TRUE(testsupport::WriteZip(dir / "disc.zip", members));
    return testsupport::ReadFile(dir / "disc.zip");
}

// A disc loaded from archive bytes held in memory.
struct MemoryDisc {
    TDisc Disc;
    TPlayback& Playback = Disc.Playback;
    TImagePool& ImagePool = Disc.ImagePool;

    explicit MemoryDisc(const std::string& archive, std::uint64_t budget = MaxDiscContentBytes) {
        InitImageLibrary();
        Disc.Resource.AddMemorySource(Bytes(archive));
        Disc.ContentBudget = budget;
        Disc.Load();
    }

    bool HasProblem(const std::string& part) const {
        for (const TProblem& problem : Disc.Problems) {
            if (ProblemLine(problem).find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

std::string SongList(int count, const std::string& member) {
    std::string out = "<?xml version=\"1.0\"?>\n<musicdisc title=\"Many\">\n<songlist>\n";
    for (int i = 0; i < count; ++i) {
        out += "<song id=\"" + member + "\" title=\"t\" artist=\"a\" time=\"0:01\" type=\"1\"/>\n";
    }
    return out + "</songlist>\n</musicdisc>\n";
}

TEST(HostileArchive, DamagedDescriptionLeavesTheDiscEmpty) {
    const std::string description =
        Description("Disc", {{"songlist", {}, {{"one.wav", "One", "A", "0:01", "1"}}}});
    const std::string good = ZipBytes(
        {{DiscDescriptionName, description, true}, {"one.wav", discfixture::WavBytes(0.1)}});
    std::string crc = good;
    crc[30 + std::string(DiscDescriptionName).size() + 10] ^= 0x20; // inside the stored text

    for (const std::string& archive : {good.substr(0, good.size() / 2), crc}) {
        MemoryDisc disc(archive);
        EXPECT_EQ(disc.Disc.Description, TDescriptionState::Missing);
        EXPECT_EQ(disc.Playback.TrackCount, 0);
    }
}

TEST(HostileArchive, TenThousandMembersAreFoundByName) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 10000; ++i) {
        members.push_back({"m" + std::to_string(i), std::to_string(i), true});
    }
    members.push_back({DiscDescriptionName, SongList(1, "m9999"), true});
    MemoryDisc disc(ZipBytes(members));
    EXPECT_EQ(disc.Disc.Description, TDescriptionState::Ok);
    ASSERT_EQ(disc.Playback.TrackCount, 1);
    EXPECT_TRUE(disc.Playback.Tracks[0].Loaded);
    EXPECT_EQ(std::string(disc.Playback.Tracks[0].Data.begin(), disc.Playback.Tracks[0].Data.end()),
              "9999");
}

TEST(HostileDescription, HundredThousandTracksAllLoad) {
    const std::string wav = discfixture::WavBytes(0.01);
    MemoryDisc disc(ZipBytes({{DiscDescriptionName, SongList(100000, "t.wav")}, {"t.wav", wav}}));
    ASSERT_EQ(disc.Playback.TrackCount, 100000);
    ASSERT_EQ(disc.Playback.Tracks.size(), 100000u);
    EXPECT_TRUE(disc.Playback.Tracks.front().Loaded);
    EXPECT_TRUE(disc.Playback.Tracks.back().Loaded);
    EXPECT_EQ(disc.Playback.Tracks.back().Data.size(), wav.size());
    EXPECT_TRUE(disc.Disc.Problems.empty());
}

TEST(HostileDescription, RepeatedMembersStopAtTheContentBudget) {
    // One member listed again and again: the kept copies stop at the budget; the rest are
    // skipped and named, whether tracks or decoded images.
    const std::string track(300 * 1024, '\0');
    const std::string bmp = discfixture::BmpBytes(256, 256); // 256 KB once decoded
    std::string description = SongList(10, "big.mod");
    description.insert(description.find("</musicdisc>"),
                       "<imagelist>" + std::string(6 * 0 + 0, ' ') + "</imagelist>\n");
    std::string images = "<imagelist>";
    for (int i = 0; i < 6; ++i) {
        images += "<item id=\"pic.bmp\"/>";
    }
    description.replace(description.find("<imagelist></imagelist>"), 23, images + "</imagelist>");
    MemoryDisc disc(
        ZipBytes({{DiscDescriptionName, description}, {"big.mod", track}, {"pic.bmp", bmp}}),
        2u << 20);
    int loadedTracks = 0;
    for (const TSongInfo& t : disc.Playback.Tracks) {
        loadedTracks += t.Loaded ? 1 : 0;
        EXPECT_EQ(t.Data.size(), t.Loaded ? track.size() : 0u);
    }
    EXPECT_EQ(loadedTracks, 6);         // 6 x 300 KB fit in 2 MB, a seventh does not
    EXPECT_EQ(disc.ImagePool.Count, 1); // 1.76 MB used: one image reaches past the budget
    EXPECT_TRUE(
        disc.HasProblem("track 7 \"big.mod\": skipped; the disc's tracks and images pass 2 MB"));
    EXPECT_TRUE(disc.HasProblem("image \"pic.bmp\": skipped"));
}

TEST(HostileMesh, HundredMegabyteObjLoadsInProportion) {
    // 100 MB of OBJ text, made of one block repeated: vertices, texture coordinates and faces
    // with large indices.
    const int vertices = 1000;
    std::string block;
    for (int i = 0; i < vertices; ++i) {
        block += "v " + std::to_string(i) + ".125 2.5 -3.75\nvt 0.5 0.25\n";
    }
    std::string faces;
    for (int i = 1; i + 2 <= vertices; ++i) {
        faces += "f " + std::to_string(i) + "/1 " + std::to_string(i + 1) + "/2 " +
                 std::to_string(i + 2) + "/3\n";
    }
    std::string obj = "g big\n";
    obj.reserve(100u << 20);
    int blocks = 0;
    while (obj.size() + block.size() + faces.size() <= (100u << 20)) {
        obj += block;
        obj += faces; // refer to the first block: every face is drawable
        ++blocks;
    }
    TMemoryStream stream(obj.data(), obj.size());
    obj.clear();
    obj.shrink_to_fit();
    TMesh mesh;
    mesh.LoadFromStream(stream);
    EXPECT_EQ(mesh.VertexCount, blocks * vertices);
    EXPECT_EQ(mesh.TexCoordCount, blocks * vertices);
    ASSERT_EQ(mesh.GroupCount, 1);
    EXPECT_EQ(mesh.Groups[0].TriangleCount, blocks * (vertices - 2));
    mesh.BuildInterleaved();
    CalcGroupBounds(mesh);
    EXPECT_EQ(mesh.Groups[0].InterleavedCount, 3 * blocks * (vertices - 2));
    EXPECT_TRUE(std::isfinite(mesh.Groups[0].Radius));
    EXPECT_EQ(PickGroup(mesh, {{500, 0, 100}, {0, 0, -1}}), "big");
}

TEST(HostileMesh, ManyGroupsTakeMemoryInProportion) {
    // 40,000 groups, every other one with a face: 440 KB of text. The groups' storage, counted
    // by capacity, grows with what the file holds and not by a reserve per group.
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const int groups = 40000;
    for (int g = 0; g < groups; ++g) {
        obj += g % 2 == 0 ? "g a\nf 1 2 3\n" : "g b\n";
    }
    TMemoryStream stream(obj.data(), obj.size());
    TMesh mesh;
    mesh.LoadFromStream(stream);
    ASSERT_EQ(mesh.GroupCount, groups);
    std::size_t bytes = mesh.Groups.capacity() * sizeof(TWaveFrontObj);
    std::int64_t triangles = 0;
    for (const TWaveFrontObj& group : mesh.Groups) {
        bytes += group.Triangles.capacity() * sizeof(TTriangleVT);
        triangles += group.TriangleCount;
    }
    EXPECT_EQ(triangles, groups / 2);
    EXPECT_LE(bytes, 2 * groups * sizeof(TWaveFrontObj) + groups * sizeof(TTriangleVT));
    mesh.BuildInterleaved();
    std::size_t drawBytes = 0;
    for (const TWaveFrontObj& group : mesh.Groups) {
        drawBytes += group.Interleaved.capacity() * sizeof(TVertexV3fT2fN3f);
    }
    EXPECT_EQ(drawBytes, std::size_t(groups / 2) * 3 * sizeof(TVertexV3fT2fN3f));
}

TEST(HostileMesh, IndicesAtTheLimitsAreSkippedWhenDrawing) {
    // Indices 2^31-1 and 0 and negative ones lie outside the pool of three vertices; only the
    // face 1 2 3 is drawable.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng g\n"
                            "f 2147483647 1 2\nf 0 1 2\nf -1 -2 -3\nf -2147483648 2 3\n"
                            "f 1 2 3\nf 1/2147483647 2/0 3/-5\n";
    TMemoryStream stream(obj.data(), obj.size());
    TMesh mesh;
    mesh.LoadFromStream(stream);
    ASSERT_EQ(mesh.GroupCount, 1);
    EXPECT_EQ(mesh.Groups[0].TriangleCount, 5);
    mesh.BuildInterleaved();
    CalcGroupBounds(mesh);
    // The last face has drawable corners; its texture coordinates fall back to (0, 0).
    EXPECT_EQ(mesh.Groups[0].InterleavedCount, 6);
    for (const auto& corner : mesh.Groups[0].Interleaved) {
        EXPECT_TRUE(std::isfinite(corner.Position.x) && std::isfinite(corner.Normal.z));
    }
    EXPECT_EQ(PickGroup(mesh, {{0.2f, 0.2f, 5}, {0, 0, -1}}), "g");
}

TEST(HostileMaterial, HundredThousandCharacterValuesAreCut) {
    const std::string longName(100000, 'n');
    const std::string longFile(100000, 'f');
    const std::string text = "[FileType]\nid=material\nversion=1.0\n[name]\nname=" + longName +
                             "\n[texture]\nfile=" + longFile +
                             "\n[diffuse]\nr=" + std::string(100000, '7') + "\n";
    TMemoryStream stream(text.data(), text.size());
    TMaterial material;
    ASSERT_TRUE(material.LoadFromStream(stream));
    // Values are read up to 2047 characters; a number that long is no float: the default.
    EXPECT_TRUE(material.Name == longName.substr(0, 2047)) << material.Name.size();
    EXPECT_TRUE(material.TextureFile == longFile.substr(0, 2047)) << material.TextureFile.size();
    EXPECT_FLOAT_EQ(material.Diffuse[0], 0.8f);
}

// Image headers written by hand: the sizes they declare and the formats they claim.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}
std::string Be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string HugeBmp() {
    std::string info = Le(40, 4) + Le(65535, 4) + Le(65535, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) +
                       Le(0, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4);
    return "BM" + Le(54 + 64, 4) + Le(0, 4) + Le(54, 4) + info + std::string(64, '\x7f');
}

std::string HugeTga() {
    std::string header(18, '\0');
    header[2] = 2;
    header.replace(12, 4, Le(65535, 2) + Le(65535, 2));
    header[16] = 32;
    return header + std::string(64, '\x7f');
}

std::string PngChunk(const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(0);
}

std::string HugePng() {
    return "\x89PNG\r\n\x1a\n" +
           PngChunk("IHDR", Be32(65535) + Be32(65535) + std::string("\x08\x06\0\0\0", 5)) +
           PngChunk("IDAT", std::string(32, '\0')) + PngChunk("IEND", "");
}

QImage Picture() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 90));
    return image;
}

TEST(HostileImage, RefusedDataGivesTheDefaultImageAndSaysWhy) {
    InitImageLibrary();
    std::string jpeg = testsupport::EncodeImage(Picture(), "JPEG");
    std::string badJpeg = jpeg.substr(0, 2) + "\xFF\x84\xFF\xFF" + jpeg.substr(2);
    std::string pastEnd = testsupport::EncodeImage(Picture(), "BMP");
    pastEnd[13] = '\xA3'; // pixel offset 0xA3000036
    std::string png = testsupport::EncodeImage(Picture(), "PNG");
    std::string longChunk = png;
    longChunk.replace(33, 4, Be32(0x00200004)); // the chunk after IHDR claims 2 MB
    const struct {
        const char* Label;
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"BMP of 65535 x 65535", HugeBmp(), "declares 65535 x 65535 pixels"},
        {"TGA of 65535 x 65535", HugeTga(), "declares 65535 x 65535 pixels"},
        {"PNG of 65535 x 65535", HugePng(), "declares 65535 x 65535 pixels"},
        {"GIF", std::string("GIF89a\x07\0\x05\0\0\0\0;", 14), "GIF images are not accepted"},
        {"PNM", "P6\n1 1\n255\n\x01\x02\x03", "PNM images are not accepted"},
        {"XPM", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n",
         "XPM images are not accepted"},
        {"JPEG with a marker that is none", badJpeg, "damaged JPEG header"},
        {"BMP whose pixels start past the end", pastEnd, "damaged BMP header"},
        {"PNG chunk past the end", longChunk, "damaged PNG chunk structure"},
        {"TGA colour map past 256 entries",
         std::string("\0\x01\x01\0\0\0\x02\x18\0\0\0\0\x01\0\x01\0\x08\0", 18) +
             std::string(800, '\0'),
         "damaged TGA header"},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.Bytes.data(), c.Bytes.size());
        EXPECT_NE(ImageRefusal(stream).find(c.Reason), std::string::npos)
            << c.Label << ": " << ImageRefusal(stream);
        EXPECT_FALSE(ImageDecodes(stream)) << c.Label;
        TOpenILBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromStream(stream)) << c.Label;
        EXPECT_EQ(bitmap.Width(), 64) << c.Label << ": DevIL's default image";
        EXPECT_EQ(bitmap.Height(), 64) << c.Label;
    }
}

TEST(HostileImage, AcceptedFormatsStillDecode) {
    InitImageLibrary();
    for (const char* format : {"JPEG", "PNG", "BMP"}) {
        const std::string bytes = testsupport::EncodeImage(Picture(), format);
        TMemoryStream stream(bytes.data(), bytes.size());
        EXPECT_EQ(ImageRefusal(stream), "") << format;
        EXPECT_TRUE(ImageDecodes(stream)) << format;
        TOpenILBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromStream(stream));
        EXPECT_EQ(bitmap.Width(), 7) << format;
        EXPECT_EQ(bitmap.Height(), 5) << format;
    }
}

TEST(HostileImage, MismatchedTgaPixelsGiveTheDefaultImage) {
    // DevIL leaves 16-bit pixels under a 24-bit format for this header; copying it would read
    // past the end of DevIL's buffer.
    const auto path = std::filesystem::path(MUSICDISC_SOURCE_DIR) /
                      "fuzz/regressions/image/tga-16bit-under-bgr-1.tga";
    const std::string bytes = testsupport::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    InitImageLibrary();
    TMemoryStream stream(bytes.data(), bytes.size());
    TOpenILBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromStream(stream));
    EXPECT_EQ(bitmap.Width(), 64);
    // DevIL loaded it, yet the picture shown is the placeholder: it does not count as decoded.
    EXPECT_NE(bitmap.Failure, "");
    EXPECT_FALSE(ImageDecodes(stream));
}

TEST(HostileImage, CheckNamesTheRefusedImage) {
    testsupport::TempDir dir;
    auto members = discfixture::CompleteDisc();
    for (ZipMember& member : members) {
        if (member.Name == "flake.bmp") {
            member.Bytes = "P6\n1 1\n255\n\x01\x02\x03";
        }
    }
    ASSERT_TRUE(testsupport::WriteZip(dir / "disc.zip", members));
    InitImageLibrary();
    const TDiscCheck check = CheckDisc((dir / "disc.zip").string(), false);
    std::string problems;
    for (const TProblem& problem : check.Problems) {
        problems += ProblemLine(problem) + "\n";
    }
    EXPECT_NE(problems.find("image \"flake.bmp\": PNM images are not accepted; the program "
                            "shows a placeholder\n"),
              std::string::npos)
        << problems;
}

} // namespace
