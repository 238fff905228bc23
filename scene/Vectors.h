// Small value types shared by the geometry code: vectors, mesh element records, their arrays and
// the vector operations with their rounding rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The records hold only 32-bit fields, so they have no padding: each field follows the previous
// one directly, as the static assertions below confirm. They keep their natural 4-byte
// alignment, so references to their floats are always aligned.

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

static_assert(sizeof(TVector3f) == 12);
static_assert(sizeof(TVector2f) == 8);
static_assert(sizeof(TVertexV3fN3f) == 24);
static_assert(offsetof(TVertexV3fN3f, Normal) == 12);
static_assert(sizeof(TVertexV3fT2fN3f) == 32);
static_assert(offsetof(TVertexV3fT2fN3f, TexCoord) == 12);
static_assert(offsetof(TVertexV3fT2fN3f, Normal) == 20);
static_assert(sizeof(TTriangleVT) == 24);
static_assert(offsetof(TTriangleVT, T) == 12);

// Zeroed memory for the element arrays. Large blocks are mapped from the system directly, with
// huge pages where the system offers them, so that a pool sized generously from a file's
// length costs only the pages that are used. Release with the same byte count.
void* AllocateZeroed(std::size_t bytes);
void ReleaseZeroed(void* memory, std::size_t bytes) noexcept;

// Storage of the element arrays. Every element record is all zeros when value-initialised, so
// value-initialisation is left to the zeroed memory. The arrays therefore grow only into fresh
// storage: by construction at a length, or by a resize of a full array (whose capacity equals
// its length).
template <class T>
struct TZeroedAllocator {
    using value_type = T;

    TZeroedAllocator() = default;
    template <class U>
    TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocateZeroed(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { ReleaseZeroed(p, n * sizeof(T)); }

    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const TZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

using TVector2fAry = std::vector<TVector2f, TZeroedAllocator<TVector2f>>;
using TVertexV3fN3fAry = std::vector<TVertexV3fN3f, TZeroedAllocator<TVertexV3fN3f>>;
using TVertexV3fT2fN3fAry = std::vector<TVertexV3fT2fN3f, TZeroedAllocator<TVertexV3fT2fN3f>>;
using TTriangleVTAry = std::vector<TTriangleVT, TZeroedAllocator<TTriangleVT>>;

// Each operation rounds every stored component to float once. A single sum, difference or
// product of two floats formed in double and rounded to float equals the float operation
// (double holds the exact product and more than twice float's bits), so VecScale, VecSub
// and VecAdd use float arithmetic directly; VecCross and VecDot combine several terms and
// work in double.
inline TVector3f VecScale(const TVector3f& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

inline TVector3f VecSub(const TVector3f& a, const TVector3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline TVector3f VecAdd(const TVector3f& a, const TVector3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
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
