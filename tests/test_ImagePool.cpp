// Tests of the image pool over a real archive: loading, default images, lookup by exact name.
#include "ImagePool.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Runs the image pool against a real zip archive holding two small PNGs and one undecodable
// member. The fixture writes that archive into a temporary folder before each test and registers
// it as a source of a TResource; Load then pulls members through the resource into the pool. The
// tests read back the pool's items, its count and what Find returns.
std::string Png(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return testsupport::EncodeImage(image, "PNG");
}

class ImagePool : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }

    void SetUp() override {
        ASSERT_TRUE(
            testsupport::WriteZip(Dir / "disc.zip", {{"red.png", Png(2, 3, qRgba(255, 0, 0, 255))},
                                                     {"blue.png", Png(5, 1, qRgba(0, 0, 255, 128))},
                                                     {"broken.bmp", "BM this is no bitmap"}}));
        Resource.AddSource((Dir / "disc.zip").string());
    }

    // Dir stands before Resource, so it is destroyed after it and the folder outlives the object
    // that was given a path inside it.
    testsupport::TempDir Dir;
    TResource Resource;
};

TEST_F(ImagePool, LoadsEntriesInOrder) {
    TImagePool pool;
    EXPECT_EQ(pool.Count, 0);
    EXPECT_EQ(pool.Find("red.png"), nullptr);
    ASSERT_TRUE(pool.Load("red.png", Resource));
    ASSERT_TRUE(pool.Load("blue.png", Resource));
    ASSERT_EQ(pool.Count, 2);
    ASSERT_EQ(pool.Items.size(), 2u);
    EXPECT_EQ(pool.Items[0].Name, "red.png");
    EXPECT_EQ(pool.Items[0].Width, 2);
    EXPECT_EQ(pool.Items[0].Height, 3);
    EXPECT_EQ(pool.Items[1].Width, 5);
    EXPECT_EQ(pool.Items[1].Height, 1);
    TOpenILBitmap* blue = pool.Find("blue.png");
    ASSERT_EQ(blue, pool.Items[1].Bitmap.get());
    // The source pixel is blue at alpha 128. The bytes 255, 0, 0, 128 therefore fix the order
    // blue, green, red, alpha, and show colour not multiplied by alpha, which would have made the
    // first byte 128.
    const std::uint8_t* p = blue->ScanLine(0);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{255, 0, 0, 128}));
}

TEST_F(ImagePool, MissingMemberAppendsNothingAndBrokenDataStillAppends) {
    TImagePool pool;
    EXPECT_FALSE(pool.Load("absent.png", Resource));
    EXPECT_FALSE(pool.Load("RED.PNG", Resource));
    EXPECT_EQ(pool.Count, 0);
    EXPECT_TRUE(pool.Items.empty());

    ASSERT_TRUE(pool.Load("broken.bmp", Resource));
    ASSERT_EQ(pool.Count, 1);
    EXPECT_EQ(pool.Items[0].Width, 64);
    EXPECT_EQ(pool.Items[0].Height, 64);
    EXPECT_NE(pool.Find("broken.bmp"), nullptr);
}

TEST_F(ImagePool, SameNameTwiceAndCaseSensitiveFind) {
    TImagePool pool;
    ASSERT_TRUE(pool.Load("red.png", Resource));
    ASSERT_TRUE(pool.Load("red.png", Resource));
    ASSERT_EQ(pool.Count, 2);
    EXPECT_NE(pool.Items[0].Bitmap.get(), pool.Items[1].Bitmap.get());
    // With two items of one name, Find returns the earlier one.
    EXPECT_EQ(pool.Find("red.png"), pool.Items[0].Bitmap.get());
    EXPECT_EQ(pool.Find("Red.png"), nullptr);
    EXPECT_EQ(pool.Find("red.png "), nullptr);
    EXPECT_EQ(pool.Find(""), nullptr);
}

} // namespace
