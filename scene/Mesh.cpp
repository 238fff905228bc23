// Meshes: construction, the OBJ byte walk, normals, draw arrays, group bounds and ray picking.
//
// Index:
//   Construction and the pools   groups, vertices, texture coordinates
//   The OBJ byte walk            LoadFromStream
//   Normals and draw arrays
//   Group bounds and picking
#include "Mesh.h"

#include "Convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Construction and the pools

namespace {

// Counts are 32-bit: an array at the largest count takes no more elements.
template <class Array>
bool HasRoom(const Array& array) {
    return array.size() < std::size_t(std::numeric_limits<std::int32_t>::max());
}

} // namespace

TMesh::TMesh() = default;

TMesh::~TMesh() = default;

void TMesh::Clear() {
    // Assigning empty arrays releases their memory as well.
    Groups = {};
    GroupCount = 0;
    Vertices = {};
    VertexCount = 0;
    TexCoords = {};
    TexCoordCount = 0;
    HasTexCoords = false;
}

std::int32_t TMesh::AddGroup(std::string_view Name, std::string_view MaterialName) {
    if (!HasRoom(Groups)) {
        return -1;
    }
    TWaveFrontObj& group = Groups.emplace_back();
    group.Name = ShortString(Name);
    group.MaterialName = ShortString(MaterialName);
    return GroupCount++;
}

std::int32_t TMesh::AddVertex(double X, double Y, double Z) {
    if (!HasRoom(Vertices)) {
        return VertexCount;
    }
    Vertices.push_back({{static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)}, {}});
    return ++VertexCount;
}

std::int32_t TMesh::AddTexCoord(double U, double V) {
    if (!HasRoom(TexCoords)) {
        return TexCoordCount;
    }
    TexCoords.push_back({static_cast<float>(U), static_cast<float>(V)});
    return ++TexCoordCount;
}

std::int32_t TMesh::AddTriangle(std::int32_t Group, std::int32_t A, std::int32_t B, std::int32_t C,
                                std::int32_t TA, std::int32_t TB, std::int32_t TC) {
    if (Group < 0 || Group >= GroupCount) {
        return -1;
    }
    TWaveFrontObj& group = Groups[static_cast<std::size_t>(Group)];
    if (!HasRoom(group.Triangles)) {
        return -1;
    }
    group.Triangles.push_back({{A, B, C}, {TA, TB, TC}});
    return group.TriangleCount++;
}

TVector2f TMesh::TexCoordAt(std::int32_t Index) const {
    if (Index < 0 || std::size_t(Index) >= TexCoords.size()) {
        return {0, 0};
    }
    return TexCoords[static_cast<std::size_t>(Index)];
}

// ---------------------------------------------------------------------------------------------
// The OBJ byte walk

namespace {

enum : std::uint8_t {
    ClassSpace = 1,   // tab, LF, CR, space
    ClassFloat = 2,   // + - . 0-9 E e
    ClassInt = 4,     // + - 0-9
    ClassLineEnd = 8, // LF, CR
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (const int c : {9, 10, 13, 32}) {
        classes[c] |= ClassSpace;
    }
    classes[10] |= ClassLineEnd;
    classes[13] |= ClassLineEnd;
    for (int c = '0'; c <= '9'; ++c) {
        classes[c] |= ClassFloat | ClassInt;
    }
    for (const int c : {'+', '-'}) {
        classes[c] |= ClassFloat | ClassInt;
    }
    for (const int c : {'.', 'E', 'e'}) {
        classes[c] |= ClassFloat;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> ByteClasses = MakeByteClasses();

constexpr double PowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

class TObjWalk {
public:
    TObjWalk(TMesh& mesh, const std::uint8_t* data, std::int32_t size)
        : Mesh(mesh), Cursor(data), End(data + size), Size(size) {}

    template <bool WithProgress>
    void Run(TProgressProc progress) {
        while (Cursor < End) {
            if constexpr (WithProgress) {
                const double walked = double(Size - (End - Cursor));
                progress(static_cast<std::int32_t>(std::nearbyint(walked * 100.0 / Size)));
            }
            switch (*Cursor++) {
            case '#':
                SkipComment();
                break;
            case 'g':
                ReadGroup();
                break;
            case 'u':
                ReadMaterialName();
                break;
            case 'v':
                ReadVertex();
                break;
            case 'f':
                ReadFace();
                break;
            default:
                break;
            }
        }
        if constexpr (WithProgress) {
            progress(0);
        }
    }

private:
    void SkipSpace() {
        const std::uint8_t* p = Cursor;
        while (p < End && (ByteClasses[*p] & ClassSpace) != 0) {
            ++p;
        }
        Cursor = p;
    }

    // The bytes up to, not including, the next LF or CR (or the end of the data).
    std::string_view TakeLine() { return TakeWhile(ClassLineEnd, 0); }

    // The bytes of one class from the cursor on.
    std::string_view TakeRun(std::uint8_t byteClass) { return TakeWhile(byteClass, byteClass); }

    // Takes bytes while their class, masked, equals the wanted bits.
    std::string_view TakeWhile(std::uint8_t mask, std::uint8_t wanted) {
        const std::uint8_t* first = Cursor;
        const std::uint8_t* p = Cursor;
        while (p < End && (ByteClasses[*p] & mask) == wanted) {
            ++p;
        }
        Cursor = p;
        return {reinterpret_cast<const char*>(first), std::size_t(p - first)};
    }

    // Takes a sign if there is one; true for "-".
    bool TakeSign(const std::uint8_t*& p) const {
        if (p < End && (*p == '-' || *p == '+')) {
            return *p++ == '-';
        }
        return false;
    }

    bool IsDigitAt(const std::uint8_t* p) const { return p < End && unsigned(*p - '0') < 10; }

    // The run of number bytes ends at p.
    bool RunEndsAt(const std::uint8_t* p, std::uint8_t byteClass) const {
        return p == End || (ByteClasses[*p] & byteClass) == 0;
    }

    double ReadFloat() {
        // Common case, "-12.345678": at most 15 digits and no exponent. The mantissa and the
        // power of ten are exact doubles, so one division rounds exactly as the full
        // conversion does.
        const std::uint8_t* p = Cursor;
        const bool negative = TakeSign(p);
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fraction = 0;
        while (IsDigitAt(p) && digits < 15) {
            mantissa = mantissa * 10 + unsigned(*p++ - '0');
            ++digits;
        }
        if (p < End && *p == '.') {
            ++p;
            while (IsDigitAt(p) && digits < 15) {
                mantissa = mantissa * 10 + unsigned(*p++ - '0');
                ++digits;
                ++fraction;
            }
        }
        if (digits > 0 && RunEndsAt(p, ClassFloat)) {
            Cursor = p;
            const double value = double(mantissa) / PowersOfTen[fraction];
            return negative ? -value : value;
        }
        double value = 0;
        if (!ParseDecimalReal(TakeRun(ClassFloat), value)) {
            value = 0;
        }
        return value;
    }

    // A 1-based index as read, made 0-based: -2 for text that is no 32-bit integer. Values
    // that would go below the 32-bit range stay at its lowest value; any negative index
    // names no element.
    std::int32_t ReadIndex() {
        // Common case: up to nine digits, which always fit.
        const std::uint8_t* p = Cursor;
        const bool negative = TakeSign(p);
        const std::uint8_t* firstDigit = p;
        std::int32_t magnitude = 0;
        while (IsDigitAt(p) && p - firstDigit < 9) {
            magnitude = magnitude * 10 + (*p++ - '0');
        }
        if (p > firstDigit && RunEndsAt(p, ClassInt)) {
            Cursor = p;
            return (negative ? -magnitude : magnitude) - 1;
        }
        std::int32_t value = -1;
        if (!ParseDecimalInt32(TakeRun(ClassInt), value)) {
            value = -1;
        }
        return value == std::numeric_limits<std::int32_t>::min() ? value : value - 1;
    }

    void SkipComment() {
        const void* lineEnd = std::memchr(Cursor, 10, std::size_t(End - Cursor));
        Cursor = lineEnd ? static_cast<const std::uint8_t*>(lineEnd) + 1 : End;
    }

    // The current group is the last one added; faces before the first "g" line go into an
    // unnamed group made when the first of them is read, bound to the material named before it.
    std::int32_t CurrentGroup() {
        if (Mesh.GroupCount == 0) {
            return Mesh.AddGroup("", PendingMaterial);
        }
        return Mesh.GroupCount - 1;
    }

    void ReadGroup() {
        SkipSpace();
        Mesh.AddGroup(TakeLine(), "");
    }

    // A material name before the first "g" line waits for a face to make the unnamed group: a
    // stray "u" alone makes no group.
    void ReadMaterialName() {
        Cursor += std::min<std::ptrdiff_t>(5, End - Cursor);
        SkipSpace();
        const std::string_view name = TakeLine();
        if (Mesh.GroupCount == 0) {
            PendingMaterial = ShortString(name);
        } else {
            Mesh.Groups[static_cast<std::size_t>(Mesh.GroupCount - 1)].MaterialName =
                ShortString(name);
        }
        SkipSpace();
    }

    void ReadVertex() {
        if (Cursor == End) {
            return;
        }
        if (*Cursor++ == 't') {
            SkipSpace();
            const double u = ReadFloat();
            SkipSpace();
            const double v = ReadFloat();
            SkipSpace();
            Mesh.AddTexCoord(u, v);
            Mesh.HasTexCoords = true;
            return;
        }
        SkipSpace();
        const double x = ReadFloat();
        SkipSpace();
        const double y = ReadFloat();
        SkipSpace();
        const double z = ReadFloat();
        SkipSpace();
        Mesh.AddVertex(x, y, z);
    }

    // One corner slot: "v" or "v/t". Returns whether a "/" followed the vertex index.
    bool ReadCorner(std::int32_t& vertex, std::int32_t& texCoord) {
        SkipSpace();
        vertex = ReadIndex();
        if (Cursor < End && *Cursor == '/') {
            ++Cursor;
            texCoord = ReadIndex();
            return true;
        }
        return false;
    }

    void ReadFace() {
        std::int32_t v[4];
        std::int32_t t[4] = {-1, -1, -1, -1};
        if (ReadCorner(v[0], t[0])) {
            Mesh.HasTexCoords = true;
        }
        for (int k = 1; k < 4; ++k) {
            ReadCorner(v[k], t[k]);
        }
        if (v[2] >= 0) {
            Mesh.AddTriangle(CurrentGroup(), v[0], v[1], v[2], t[0], t[1], t[2]);
        }
        if (v[3] >= 0) {
            Mesh.AddTriangle(CurrentGroup(), v[0], v[2], v[3], t[0], t[2], t[3]);
        }
    }

    TMesh& Mesh;
    const std::uint8_t* Cursor;
    const std::uint8_t* End;
    std::int32_t Size;
    std::string PendingMaterial; // named before the first group exists
};

// The lines of the walked data that are not the commands the walk is meant for, by kind. A line
// ends at LF; blanks around it and a CR before the LF do not count.
std::vector<TUntakenObjLines> UntakenLines(const std::uint8_t* data, const std::uint8_t* end) {
    std::vector<TUntakenObjLines> kinds;
    auto note = [&](std::string_view name, std::int64_t line) {
        auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const TUntakenObjLines& k) { return k.Kind == name; });
        if (kind == kinds.end()) {
            kinds.push_back({std::string(name), {}, 0});
            kind = kinds.end() - 1;
        }
        if (kind->FirstLines.size() < 3) {
            kind->FirstLines.push_back(line);
        }
        ++kind->Count;
    };
    auto blank = [](std::uint8_t c) { return c == ' ' || c == '\t'; };
    std::int64_t number = 0;
    for (const std::uint8_t* p = data; p < end;) {
        ++number;
        const void* lineFeed = std::memchr(p, '\n', std::size_t(end - p));
        const std::uint8_t* lineEnd = lineFeed ? static_cast<const std::uint8_t*>(lineFeed) : end;
        const std::uint8_t* first = p;
        p = lineFeed ? lineEnd + 1 : end;
        while (first < lineEnd && blank(*first)) {
            ++first;
        }
        const std::uint8_t* last = lineEnd;
        while (last > first && (blank(last[-1]) || last[-1] == '\r')) {
            --last;
        }
        if (first == last || *first == '#') {
            continue;
        }
        const std::uint8_t* commandEnd = first;
        while (commandEnd < last && !blank(*commandEnd)) {
            ++commandEnd;
        }
        const std::string_view command(reinterpret_cast<const char*>(first),
                                       std::size_t(commandEnd - first));
        if (command == "v" || command == "vt" || command == "g" || command == "usemtl") {
            continue;
        }
        if (command == "f") {
            // The walk reads "v" and "v/t" corners; a normal index would be read as a corner.
            bool doubleSlash = false;
            bool threeParts = false;
            int slashes = 0; // in the corner so far
            const void* slash = std::memchr(commandEnd, '/', std::size_t(last - commandEnd));
            const std::uint8_t* from = slash ? static_cast<const std::uint8_t*>(slash) : last;
            for (const std::uint8_t* c = from; c < last; ++c) {
                if (*c == '/') {
                    doubleSlash = doubleSlash || c[-1] == '/';
                    threeParts = threeParts || ++slashes >= 2;
                } else if (blank(*c)) {
                    slashes = 0;
                }
            }
            if (doubleSlash) {
                note("v//n", number);
            } else if (threeParts) {
                note("v/t/n", number);
            }
            continue;
        }
        note(command.substr(0, 16), number);
    }
    return kinds;
}

} // namespace

bool TMesh::LoadFromStream(TMemoryStream& Stream, TProgressProc Progress) {
    Clear();
    // Sizes are 32-bit counts: a larger stream is read up to the largest one.
    const std::size_t available = Stream.Remaining();
    const std::int32_t size = static_cast<std::int32_t>(
        std::min<std::size_t>(available, std::numeric_limits<std::int32_t>::max()));
    const std::uint8_t* data = Stream.Data() + Stream.Position();

    TObjWalk walk(*this, data, size);
    if (Progress) {
        walk.Run<true>(Progress);
    } else {
        walk.Run<false>(nullptr);
    }
    Untaken = UntakenLines(data, data + size);
    Stream.Seek(Stream.Position() + static_cast<std::size_t>(size));
    CalcNormals();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Normals and draw arrays

void TMesh::CalcNormals() {
    for (TVertexV3fN3f& vertex : Vertices) {
        vertex.Normal = {};
    }
    for (const TWaveFrontObj& group : Groups) {
        for (const TTriangleVT& triangle : group.Triangles) {
            if (!IsDrawable(triangle)) {
                continue;
            }
            TVertexV3fN3f& a = Vertices[triangle.V[0]];
            TVertexV3fN3f& b = Vertices[triangle.V[1]];
            TVertexV3fN3f& c = Vertices[triangle.V[2]];
            const TVector3f e1 = VecSub(a.Position, c.Position);
            const TVector3f e2 = VecSub(b.Position, c.Position);
            const TVector3f cross = VecCross(e1, e2);
            const float lengthSquared = VecDot(cross, cross);
            // No area (or no finite one): no direction to add.
            if (!(lengthSquared > 0) || std::isinf(lengthSquared)) {
                continue;
            }
            // A float square root and quotient round exactly as the double ones rounded to
            // float would: double has more than twice the bits.
            const float m = -std::sqrt(lengthSquared);
            const float k = 1.0f / m;
            const TVector3f n = VecScale(cross, k);
            a.Normal = VecAdd(a.Normal, n);
            b.Normal = VecAdd(b.Normal, n);
            c.Normal = VecAdd(c.Normal, n);
        }
    }
    for (TVertexV3fN3f& vertex : Vertices) {
        TVector3f& normal = vertex.Normal;
        const float lengthSquared = VecDot(normal, normal);
        if (!(lengthSquared > 0)) {
            normal = {};
            continue;
        }
        const float r = std::sqrt(lengthSquared);
        const float k = 1.0f / r;
        normal = VecScale(normal, k);
    }
}

void TMesh::BuildInterleaved() {
    for (TWaveFrontObj& group : Groups) {
        std::int64_t drawable = 0;
        for (const TTriangleVT& triangle : group.Triangles) {
            drawable += IsDrawable(triangle) ? 1 : 0;
        }
        // The count is 32-bit: beyond its range, the triangles that fit.
        group.InterleavedCount = static_cast<std::int32_t>(
            std::min<std::int64_t>(drawable * 3, std::numeric_limits<std::int32_t>::max() / 3 * 3));
        TVertexV3fT2fN3fAry(static_cast<std::size_t>(group.InterleavedCount))
            .swap(group.Interleaved);
        std::size_t out = 0;
        for (const TTriangleVT& triangle : group.Triangles) {
            if (out == group.Interleaved.size()) {
                break;
            }
            if (!IsDrawable(triangle)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                TVertexV3fT2fN3f& corner = group.Interleaved[out++];
                const TVertexV3fN3f& vertex = Vertices[triangle.V[k]];
                corner.Position = vertex.Position;
                corner.Normal = vertex.Normal;
                corner.TexCoord = TexCoordAt(triangle.T[k]);
            }
        }
        group.Low = {1, 1, 1};
        group.High = {-1, -1, -1};
        if (!group.Interleaved.empty()) {
            group.Low = group.High = group.Interleaved.front().Position;
        }
        for (const TVertexV3fT2fN3f& corner : group.Interleaved) {
            const TVector3f& p = corner.Position;
            group.Low = {std::min(group.Low.x, p.x), std::min(group.Low.y, p.y),
                         std::min(group.Low.z, p.z)};
            group.High = {std::max(group.High.x, p.x), std::max(group.High.y, p.y),
                          std::max(group.High.z, p.z)};
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Group bounds and picking

void CalcGroupBounds(TMesh& Mesh) {
    for (TWaveFrontObj& group : Mesh.Groups) {
        const std::size_t n = group.Interleaved.size();
        if (n == 0) {
            // No vertices: radius 0, which no ray ever hits.
            group.Center = {};
            group.Radius = 0;
            continue;
        }
        double sumX = 0, sumY = 0, sumZ = 0;
        for (const TVertexV3fT2fN3f& corner : group.Interleaved) {
            const TVector3f& p = corner.Position;
            sumX += p.x;
            sumY += p.y;
            sumZ += p.z;
        }
        const double cx = sumX / double(n), cy = sumY / double(n), cz = sumZ / double(n);
        double largest = 0;
        for (const TVertexV3fT2fN3f& corner : group.Interleaved) {
            const TVector3f& p = corner.Position;
            const double dx = cx - p.x, dy = cy - p.y, dz = cz - p.z;
            const double e = dx * dx + dy * dy + dz * dz;
            if (e > largest) {
                largest = e;
            }
        }
        group.Radius = std::sqrt(largest);
        group.Center = {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz)};
    }
}

std::string PickGroup(const TMesh& Mesh, const TRay& Ray) {
    float best = 1.0e20f;
    const TWaveFrontObj* bestGroup = nullptr;
    for (const TWaveFrontObj& group : Mesh.Groups) {
        const TVector3f v = VecSub(group.Center, Ray.Origin);
        const float t = VecDot(v, Ray.Direction);
        if (!(t > 0)) {
            continue;
        }
        const TVector3f q = VecAdd(Ray.Origin, VecScale(Ray.Direction, t));
        const TVector3f w = VecSub(group.Center, q);
        const float d = static_cast<float>(std::sqrt(double(VecDot(w, w))));
        if (group.Radius * 1.5 > d && d < best) {
            best = d;
            bestGroup = &group;
        }
    }
    return bestGroup != nullptr ? bestGroup->Name : std::string();
}
