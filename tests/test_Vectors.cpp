// Vector operations and element layouts: results, the single rounding per component, and the
// byte layout that OpenGL reads.
#include "Vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

void ExpectVector(const TVector3f& actual, const TVector3f& expected, const char* what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

} // namespace

TEST(VectorOperations, Results) {
    ExpectVector(VecCross({1, 0, 0}, {0, 1, 0}), {0, 0, 1}, "x cross y");
    ExpectVector(VecCross({0, 1, 0}, {1, 0, 0}), {0, 0, -1}, "y cross x");
    ExpectVector(VecCross({2.5f, -3, 7}, {2.5f, -3, 7}), {0, 0, 0}, "a cross a");
    ExpectVector(VecCross({1, 2, 3}, {4, 5, 6}), {-3, 6, -3}, "general cross");
    ExpectVector(VecScale({1, -2, 3}, 0.5f), {0.5f, -1, 1.5f}, "scale");
    ExpectVector(VecSub({1, 2, 3}, {4, 6, 8}), {-3, -4, -5}, "sub");
    ExpectVector(VecAdd({1, 2, 3}, {4, 6, 8}), {5, 8, 11}, "add");
    EXPECT_EQ(VecDot({1, 2, 3}, {4, 5, 6}), 32.0f);
}

TEST(VectorOperations, RoundOncePerStoredComponent) {
    // (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24 fits a float, but the product alone does not: rounding
    // the product first would lose the 2^-24.
    const float a = 1.0f + std::ldexp(1.0f, -12);
    const float exact = std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24);
    EXPECT_EQ(VecCross({0, a, 1}, {0, 1, a}).x, exact);
    EXPECT_EQ(VecDot({a, 1, 0}, {a, -1, 0}), exact);
    // Every result is a float: (a + b) - b need not give a back.
    const TVector3f small{1e-8f, 0, 0};
    const TVector3f one{1, 0, 0};
    EXPECT_EQ(VecSub(VecAdd(small, one), one).x, 0.0f);
}

TEST(GeometryRecords, LayoutAsOpenGLReadsIt) {
    TVertexV3fT2fN3fAry corners(2);
    const auto* base = reinterpret_cast<const std::uint8_t*>(corners.data());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&corners[1].Normal) - base, 52);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(corners.data() + 2) - base, 64);
    TTriangleVTAry triangles(2);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&triangles[1].T) -
                  reinterpret_cast<const std::uint8_t*>(triangles.data()),
              36);
}

TEST(ShortString, CutsTo255Bytes) {
    EXPECT_EQ(ShortString(std::string(300, 'x')), std::string(255, 'x'));
    EXPECT_EQ(ShortString(std::string(255, 'y')), std::string(255, 'y'));
    EXPECT_EQ(ShortString("abc"), "abc");
    EXPECT_EQ(ShortString(""), "");
}
