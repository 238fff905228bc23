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
    std::string tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = 3;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = static_cast<char>(0x08 | (topDown ? 0x20 : 0));
    for (int i = 0; i < 2; ++i) {
        const int y = topDown ? i : 1 - i;
        for (int x = 0; x < 3; ++x) {
            const Pixel& p = Picture[y][x];
            tga += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0]),
                    static_cast<char>(p[3])};
        }
    }
    return tga;
}

// The bitmap's pixel as stored: blue, green, red, alpha bytes.
std::array<int, 4> Stored(const TOpenILBitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

class OpenILBitmap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }
};

TEST_F(OpenILBitmap, DecodesFormatsUprightInBlueGreenRedAlphaOrder) {
    const struct {
        const char* Format;
        std::string Bytes;
        bool HasAlpha;
    } cases[] = {
        {"PNG", testsupport::EncodeImage(PictureImage(), "PNG"), true},
        {"BMP", testsupport::EncodeImage(PictureImage(), "BMP"), false},
        {"TGA bottom-up", EncodeTga(false), true},
        {"TGA top-down", EncodeTga(true), true},
    };
    for (const auto& c : cases) {
        TMemoryStream stream(c.Bytes.data(), c.Bytes.size());
        TOpenILBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromStream(stream)) << c.Format;
        ASSERT_EQ(bitmap.Width(), 3) << c.Format;
        ASSERT_EQ(bitmap.Height(), 2) << c.Format;
        EXPECT_EQ(bitmap.Pixels.Bytes.size(), 3u * 2 * 4) << "rows without padding";
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Pixel& p = Picture[y][x];
                const std::array<int, 4> expected{p[2], p[1], p[0], c.HasAlpha ? p[3] : 255};
                EXPECT_EQ(Stored(bitmap, x, y), expected) << c.Format << " at " << x << "," << y;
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

TEST_F(OpenILBitmap, UndecodableDataGivesTheDefaultImage) {
    std::string oversized =
        testsupport::EncodeImage(QImage(1, MaxImageSide + 1, QImage::Format_RGB32), "PNG");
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
    }
}

TEST_F(OpenILBitmap, LoadsFromFile) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "picture.png", testsupport::EncodeImage(PictureImage(), "PNG"));
    TOpenILBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromFile((dir / "picture.png").string()));
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(Stored(bitmap, 1, 0), (std::array<int, 4>{0, 255, 0, 128}));
    EXPECT_EQ(Stored(bitmap, 0, 1), (std::array<int, 4>{30, 20, 10, 40}));

    TOpenILBitmap missing;
    ASSERT_TRUE(missing.LoadFromFile((dir / "absent.png").string()));
    EXPECT_EQ(missing.Width(), 64);
}

} // namespace
