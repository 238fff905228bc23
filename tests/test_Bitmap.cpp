// Tests of decoding images through DevIL: formats, byte order, orientation, alpha, bad data.
#include "Bitmap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <string>

namespace {

using Pixel = std::array<int, 4>; // red, green, blue, alpha

// A 3 x 2 picture: odd width (BMP rows are padded), distinct pixels, some translucent.
const Pixel Picture[2][3] = {
    {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}},
    {{10, 20, 30, 40}, {200, 150, 100, 255}, {1, 2, 3, 250}},
};

// Format_ARGB32 keeps colour separate from alpha, so the pixel at (2, 0) still holds blue 255
// although its alpha is 0. A premultiplied format would lose that colour and the exact comparisons
// would fail.
QImage PictureImage() {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Pixel& p = Picture[y][x];
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return image;
}

// An uncompressed 32-bit TGA; rows bottom-up unless topDown.
std::string EncodeTga(bool topDown) {
    // The zeroed 18-byte header means no image ID and no colour map, so pixels start right after
    // it. Bytes 12 and 14 are the low bytes of the little-endian width and height; the high bytes
    // stay zero.
    std::string tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = 3;
    tga[14] = 2;
    tga[16] = 32;
    // The low bits declare 8 bits of alpha per pixel, and 0x20 says that the first row stored is
    // the top one.
    tga[17] = static_cast<char>(0x08 | (topDown ? 0x20 : 0));
    for (int i = 0; i < 2; ++i) {
        // The row order has to agree with the flag above: bottom-up, i = 0 writes row 1 and i = 1
        // writes row 0, so both variants describe the same upright picture.
        const int y = topDown ? i : 1 - i;
        for (int x = 0; x < 3; ++x) {
            const Pixel& p = Picture[y][x];
            tga += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
                    static_cast<char>(p[3])};
        }
    }
    return tga;
}

// Appends the low bytes of value, least significant first: 2835 is 0x0B13, so with 4 bytes it
// gives 13 0B 00 00. bytes must not exceed 4, since shifting a 32-bit value by 32 or more is
// undefined.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The picture as a BMP with bit-field masks: 32 bits with an alpha mask, or 16 bits as RGB565.
// header is 40 (the masks follow it), 108 (version 4) or 124 (version 5).
std::string EncodeBmpWithMasks(std::uint32_t header, int bits) {
    const bool wide = bits == 32;
    // In the order red, green, blue, alpha, as the header stores them. A zero alpha mask means
    // that the pixels carry no alpha.
    const std::uint32_t masks[4] = {wide ? 0x00FF0000u : 0xF800u, wide ? 0x0000FF00u : 0x07E0u,
                                    wide ? 0x000000FFu : 0x001Fu, wide ? 0xFF000000u : 0u};
    // Only with the 40-byte header do the three masks sit between header and pixels and push the
    // pixels back by 12 bytes; the longer headers contain them.
    const std::uint32_t maskBytes = header == 40 ? 12 : 0;
    // Rows are padded to a multiple of 4 bytes. At 32 bits three pixels take 12 and stay 12; at 16
    // bits they take 6 and become 8.
    const std::uint32_t rowBytes = (3 * bits / 8 + 3) / 4 * 4;
    // Where the pixels start, counting the 14-byte file header: 66, 122 or 138 for headers of 40,
    // 108 or 124 bytes.
    const std::uint32_t offset = 14 + header + maskBytes;
    std::string bmp = "BM";
    PutLe(bmp, offset + 2 * rowBytes, 4);
    PutLe(bmp, 0, 4);
    PutLe(bmp, offset, 4);
    PutLe(bmp, header, 4);
    PutLe(bmp, 3, 4); // width
    PutLe(bmp, 2, 4); // height, bottom row first
    PutLe(bmp, 1, 2);
    PutLe(bmp, static_cast<std::uint32_t>(bits), 2);
    PutLe(bmp, 3, 4); // BI_BITFIELDS
    PutLe(bmp, 2 * rowBytes, 4);
    for (int i = 0; i < 4; ++i) {
        PutLe(bmp, i < 2 ? 2835 : 0, 4); // resolution, palette sizes
    }
    // The short header gets no alpha mask, even though the 32-bit pixels still hold alpha bytes.
    // That is why its test case expects opaque pixels.
    for (int i = 0; i < (header == 40 ? 3 : 4); ++i) {
        PutLe(bmp, masks[i], 4);
    }
    if (header > 40) {
        PutLe(bmp, 0x73524742, 4); // "sRGB"
        // Zeros fill the rest of the header up to 14 + header bytes. By now 74 bytes are written,
        // so version 4 gets 48 more and version 5 gets 64; any other count would put the pixels
        // away from the stated offset.
        bmp.append(14 + header - bmp.size(), '\0');
    }
    for (int y = 1; y >= 0; --y) {
        const std::size_t rowStart = bmp.size();
        for (int x = 0; x < 3; ++x) {
            const Pixel& p = Picture[y][x];
            if (wide) {
                PutLe(bmp, static_cast<std::uint32_t>(p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2]),
                      4);
            } else {
                // Keeps the top 5, 6 and 5 bits: 200, 150, 100 become 25, 37, 12 and pack to
                // 0xCCAC. The dropped low bits are the reason for this case's tolerance.
                PutLe(bmp,
                      static_cast<std::uint32_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3),
                      2);
            }
        }
        // Adds the two padding bytes of a 16-bit row and nothing to a 32-bit one.
        bmp.append(rowStart + rowBytes - bmp.size(), '\0');
    }
    return bmp;
}

// The picture with 16 bits per channel.
QImage DeepPictureImage() {
    // Widening 8-bit channels to 16 and narrowing them again should give the same values, so the
    // 8-bit picture also serves as the expected result for deep images.
    return PictureImage().convertToFormat(QImage::Format_RGBA64);
}

// The bitmap's pixel as stored: blue, green, red, alpha bytes.
std::array<int, 4> Stored(const TOpenILBitmap& bitmap, int x, int y) {
    // Four bytes per pixel. The caller must check the bitmap's size first, because nothing here
    // limits x or y.
    const std::uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

class OpenILBitmap : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite, so the library is ready
    // before anything is decoded.
    static void SetUpTestSuite() { InitImageLibrary(); }
};

// Each encoding holds the same asymmetric picture, so a flipped row order or swapped channels
// shows up as a wrong byte at a named position.
TEST_F(OpenILBitmap, DecodesFormatsUprightInBlueGreenRedAlphaOrder) {
    const struct {
        const char* Format;
        std::string Bytes;
        bool HasAlpha;
        int Tolerance = 0; // for channels stored in fewer bits
    } cases[] = {
        {"PNG", testsupport::EncodeImage(PictureImage(), "PNG"), true},
        {"PNG, 16 bits a channel", testsupport::EncodeImage(DeepPictureImage(), "PNG"), true},
        {"BMP", testsupport::EncodeImage(PictureImage(), "BMP"), false},
        {"BMP, 32 bits with masks", EncodeBmpWithMasks(40, 32), false},
        {"BMP, version 4 header", EncodeBmpWithMasks(108, 32), true},
        {"BMP, version 5 header", EncodeBmpWithMasks(124, 32), true},
        {"BMP, RGB565", EncodeBmpWithMasks(124, 16), false, 8},
        {"TGA bottom-up", EncodeTga(false), true},
        {"TGA top-down", EncodeTga(true), true},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.Bytes.data(), c.Bytes.size());
        TOpenILBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromStream(stream)) << c.Format;
        EXPECT_EQ(bitmap.Failure, "") << c.Format;
        // Asked on the stream that the load has just used, so the answer must not depend on where
        // the load left the read position.
        EXPECT_TRUE(ImageDecodes(stream)) << c.Format;
        // Fatal checks, because the loop below would read outside the pixels of a smaller bitmap.
        ASSERT_EQ(bitmap.Width(), 3) << c.Format;
        ASSERT_EQ(bitmap.Height(), 2) << c.Format;
        EXPECT_EQ(bitmap.Pixels.Bytes.size(), 3u * 2 * 4) << "rows without padding";
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Pixel& p = Picture[y][x];
                // Formats without alpha must come out opaque: the blue pixel, with alpha 0 in the
                // picture, is expected as 255, 0, 0, 255.
                const std::array<int, 4> expected{p[2], p[1], p[0], c.HasAlpha ? p[3] : 255};
                const std::array<int, 4> stored = Stored(bitmap, x, y);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_NEAR(stored[k], expected[k], c.Tolerance)
                        << c.Format << " at " << x << "," << y << " byte " << k;
                }
            }
        }
    }
}

TEST_F(OpenILBitmap, OnePixel) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 40));
    const std::string png = testsupport::EncodeImage(image, "PNG");
    TMemoryStream stream(png.data(), png.size());
    TOpenILBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromStream(stream));
    ASSERT_EQ(bitmap.Width(), 1);
    ASSERT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(Stored(bitmap, 0, 0), (std::array<int, 4>{30, 20, 10, 40}));
}

// Data that can't be decoded does not make the load fail: it returns true with a 64 x 64
// placeholder, and only a non-empty Failure tells this from a real image.
TEST_F(OpenILBitmap, UndecodableDataGivesTheDefaultImage) {
    // Refused for its height alone, one above the limit; a width of 1 keeps the image small.
    std::string oversized =
        testsupport::EncodeImage(QImage(1, MaxImageSide + 1, QImage::Format_RGB32), "PNG");
    // The PNG signature and header chunk take 33 bytes, so a cut at 40 leaves the dimensions
    // readable but no pixel data.
    const std::string cases[] = {
        "",
        "certainly not an image",
        std::string(1000, '\xFF'),
        testsupport::EncodeImage(PictureImage(), "PNG").substr(0, 40), // truncated
        oversized,
    };
    for (const std::string& bytes : cases) {
        TMemoryStream stream(bytes.data(), bytes.size());
        TOpenILBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromStream(stream));
        EXPECT_EQ(bitmap.Width(), 64);
        EXPECT_EQ(bitmap.Height(), 64);
        EXPECT_NE(Stored(bitmap, 0, 0), Stored(bitmap, 63, 0)) << "a checkerboard";
        EXPECT_NE(bitmap.Failure, "") << "the placeholder says why";
        // The stream's own check must report the same reason as the load, again after the stream
        // has been read.
        EXPECT_EQ(ImageFailure(stream), bitmap.Failure);
    }
}

TEST_F(OpenILBitmap, LoadsFromFile) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "picture.png", testsupport::EncodeImage(PictureImage(), "PNG"));
    TOpenILBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromFile((dir / "picture.png").string()));
    EXPECT_EQ(bitmap.Width(), 3);
    // One pixel from each row is enough to show that the file route gives the same orientation and
    // byte order as the stream route.
    EXPECT_EQ(Stored(bitmap, 1, 0), (std::array<int, 4>{0, 255, 0, 128}));
    EXPECT_EQ(Stored(bitmap, 0, 1), (std::array<int, 4>{30, 20, 10, 40}));

    // A file that doesn't exist is handled like bad data: the load returns true and gives the
    // placeholder.
    TOpenILBitmap missing;
    ASSERT_TRUE(missing.LoadFromFile((dir / "absent.png").string()));
    EXPECT_EQ(missing.Width(), 64);
}

} // namespace
