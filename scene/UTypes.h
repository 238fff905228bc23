// Small value types shared by the geometry code: vectors, mesh element records, their arrays and
// the vector operations with their rounding rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)

struct TVector3f {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct TVector2f {
    float u = 0;
    float v = 0;
};

// One entry of a mesh's vertex pool.
struct TVertexV3fN3f {
    TVector3f Position;
    TVector3f Normal;
};

// One triangle corner of a draw array: OpenGL reads it with a stride of 32 bytes.
struct TVertexV3fT2fN3f {
    TVector3f Position;
    TVector2f TexCoord;
    TVector3f Normal;
};

// One triangle: indices into the vertex pool and the texture-coordinate pool (-1: none).
struct TTriangleVT {
    std::int32_t V[3] = {0, 0, 0};
    std::int32_t T[3] = {0, 0, 0};
};

#pragma pack(pop)

static_assert(sizeof(TVector3f) == 12);
static_assert(sizeof(TVector2f) == 8);
static_assert(sizeof(TVertexV3fN3f) == 24);
static_assert(offsetof(TVertexV3fN3f, Normal) == 12);
static_assert(sizeof(TVertexV3fT2fN3f) == 32);
static_assert(offsetof(TVertexV3fT2fN3f, TexCoord) == 12);
static_assert(offsetof(TVertexV3fT2fN3f, Normal) == 20);
static_assert(sizeof(TTriangleVT) == 24);
static_assert(offsetof(TTriangleVT, T) == 12);

using TVector2fAry = std::vector<TVector2f>;
using TVertexV3fN3fAry = std::vector<TVertexV3fN3f>;
using TVertexV3fT2fN3fAry = std::vector<TVertexV3fT2fN3f>;
using TTriangleVTAry = std::vector<TTriangleVT>;

// Each operation works in double precision and rounds every stored component to float once.
inline TVector3f VecScale(const TVector3f& v, float s) {
    const double k = s;
    return {static_cast<float>(v.x * k), static_cast<float>(v.y * k), static_cast<float>(v.z * k)};
}

inline TVector3f VecSub(const TVector3f& a, const TVector3f& b) {
    return {static_cast<float>(double(a.x) - double(b.x)),
            static_cast<float>(double(a.y) - double(b.y)),
            static_cast<float>(double(a.z) - double(b.z))};
}

inline TVector3f VecAdd(const TVector3f& a, const TVector3f& b) {
    return {static_cast<float>(double(a.x) + double(b.x)),
            static_cast<float>(double(a.y) + double(b.y)),
            static_cast<float>(double(a.z) + double(b.z))};
}

// Right-handed cross product; both products of a component are subtracted before rounding.
inline TVector3f VecCross(const TVector3f& a, const TVector3f& b) {
    return {static_cast<float>(double(a.y) * double(b.z) - double(a.z) * double(b.y)),
            static_cast<float>(double(a.z) * double(b.x) - double(a.x) * double(b.z)),
            static_cast<float>(double(a.x) * double(b.y) - double(a.y) * double(b.x))};
}

inline float VecDot(const TVector3f& a, const TVector3f& b) {
    return static_cast<float>((double(a.x) * double(b.x) + double(a.y) * double(b.y)) +
                              double(a.z) * double(b.z));
}

// A short string holds at most 255 bytes; longer values are cut when stored.
constexpr std::size_t ShortStringMax = 255;

inline std::string ShortString(std::string_view text) {
    return std::string(text.substr(0, ShortStringMax));
}
