// The OBJ byte walk, pools and groups, normals, draw arrays, group bounds and picking.
#include "Mesh.h"

#include "Convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Hands over the text by its size, without the closing zero, so the reader has to stop at the
// length and cannot count on a terminator.
TMemoryStream StreamOf(const std::string& text) {
    return TMemoryStream(text.data(), text.size());
}

// A readable account of what a mesh holds: pools, groups with their triangles, the flag.
std::string Describe(const TMesh& mesh) {
    // Prints by kind, not in the order of the file: positions, texture coordinates, groups with
    // their faces, then the flag. Indices appear as stored, counted from 0, with -1 for a corner
    // that names no texture coordinate. Thus "f 1 2 3" comes out as "f 0/-1 1/-1 2/-1".
    std::ostringstream out;
    for (std::int32_t i = 0; i < mesh.VertexCount; ++i) {
        const TVector3f& p = mesh.Vertices[i].Position;
        out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    for (std::int32_t i = 0; i < mesh.TexCoordCount; ++i) {
        out << "vt " << mesh.TexCoords[i].u << ' ' << mesh.TexCoords[i].v << '\n';
    }
    for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
        const TWaveFrontObj& group = mesh.Groups[g];
        out << "g [" << group.Name << "] [" << group.MaterialName << "]\n";
        for (std::int32_t j = 0; j < group.TriangleCount; ++j) {
            const TTriangleVT& t = group.Triangles[j];
            out << "f " << t.V[0] << '/' << t.T[0] << ' ' << t.V[1] << '/' << t.T[1] << ' '
                << t.V[2] << '/' << t.T[2] << '\n';
        }
    }
    if (mesh.HasTexCoords) {
        out << "texcoords\n";
    }
    return out.str();
}

std::string Load(const std::string& text) {
    TMesh mesh;
    TMemoryStream stream = StreamOf(text);
    EXPECT_TRUE(mesh.LoadFromStream(stream));
    return Describe(mesh);
}

// Compares exactly, so expected values must be given as the float the mesh would store. 0 and -0
// count as equal, while a NaN fails.
void ExpectVector(const TVector3f& actual, const TVector3f& expected, const std::string& what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

TEST(MeshLoad, ByteWalk) {
    struct Case {
        const char* Name;
        // Given in full for each case, as the reader goes through the bytes and not through
        // well-formed lines.
        std::string Obj;
        // The text Describe prints; a case that expects no "texcoords" line also checks that the
        // flag stayed off.
        std::string Expected;
    };
    // File indices count from 1 and are stored one lower, so an index 0 becomes -1, the mark of a
    // missing corner. Up to four corners are kept: the first three make one triangle, and a fourth
    // adds the first, third and fourth, so "1 2 3 4" gives 0 1 2 and 0 2 3. Letters count as
    // commands wherever the walk meets them: the v in "o v1" begins a vertex, and with no numbers
    // read it becomes 0 0 0. In "v 1,5 2 3" reading stops at the comma and the rest stays 0.
    const Case cases[] = {
        {"triangle", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\ng [a] []\nf 0/-1 1/-1 2/-1\n"},
        {"quad with texture indices", "g q\nf 1/1 2/2 3/3 4/4\n",
         "g [q] []\nf 0/0 1/1 2/2\nf 0/0 2/2 3/3\ntexcoords\n"},
        {"only the first corner's slash sets the flag", "g a\nf 1 2/5 3\n",
         "g [a] []\nf 0/-1 1/4 2/-1\n"},
        {"two corners add nothing", "g a\nf 1 2\n", "g [a] []\n"},
        {"index 0 becomes -1 and adds nothing", "g a\nf 1 2 0\n", "g [a] []\n"},
        {"a fourth index 0 adds only the first triangle", "g a\nf 1 2 3 0\n",
         "g [a] []\nf 0/-1 1/-1 2/-1\n"},
        {"vt without faces", "vt 0.5 0.25\n", "vt 0.5 0.25\ntexcoords\n"},
        {"vn is read as a position", "vn 0 1 0\n", "v 0 1 0\n"},
        {"letters inside other lines are commands", "o v1\nv 1 2 3\n", "v 0 0 0\nv 1 2 3\n"},
        {"material name keeps its trailing blank", "g a\nusemtl red \r\nf 1 2 3\n",
         "g [a] [red ]\nf 0/-1 1/-1 2/-1\n"},
        {"the last usemtl holds for the whole group",
         "g a\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 3 2\n",
         "g [a] [blue]\nf 0/-1 1/-1 2/-1\nf 0/-1 2/-1 1/-1\n"},
        {"the five bytes after u are not looked at", "g a\nuXXXXX  green\n", "g [a] [green]\n"},
        {"a comma stops a number", "v 1,5 2 3\n", "v 1 0 0\n"},
        {"exponents and bare fractions", "v 1.5 -2e1 .25\n", "v 1.5 -20 0.25\n"},
        {"a number that does not convert reads 0", "v 1e 1-2 +\n", "v 0 0 0\n"},
        {"last line without line end", "v 1 2 3\ng end", "v 1 2 3\ng [end] []\n"},
        {"a bare g takes the next non-blank line", "g\n\n  name here \r\nv 1 1 1\n",
         "v 1 1 1\ng [name here ] []\n"},
        {"equal names make two groups", "g a\ng a\n", "g [a] []\ng [a] []\n"},
        {"comments end at LF only", "# v 1 1 1\rv 2 2 2\nv 3 3 3\n", "v 3 3 3\n"},
        {"faces before the first g go to an unnamed group", "usemtl m\nf 1 2 3\ng b\nf 3 2 1\n",
         "g [] [m]\nf 0/-1 1/-1 2/-1\ng [b] []\nf 2/-1 1/-1 0/-1\n"},
        {"a material named before the first g makes no group by itself", "usemtl m\ng b\nf 1 2 3\n",
         "g [b] []\nf 0/-1 1/-1 2/-1\n"},
        {"the u inside mtllib makes no group", "mtllib cube.mtl\ng a\n", "g [a] []\n"},
        {"corners after the fourth are skipped", "g a\nf 1 2 3 4 5 6 7 8 9\n",
         "g [a] []\nf 0/-1 1/-1 2/-1\nf 0/-1 2/-1 3/-1\n"},
        {"v/t/n spills into the next slots", "g a\nf 1/2/3 4/5/6 7/8/9\n",
         "g [a] []\nf 0/1 -2/2 3/4\ntexcoords\n"},
        {"indices at and beyond the 32-bit range", "g a\nf 2147483647 2147483648 -2147483648 5\n",
         "g [a] []\nf 2147483646/-1 -2147483648/-1 4/-1\n"},
        {"negative indices are stored as read", "g a\nf -1 -2 3\n",
         "g [a] []\nf -2/-1 -3/-1 2/-1\n"},
        {"a missing texture index", "g a\nf 1/ 2/ 3\n", "g [a] []\nf 0/-2 1/-2 2/-1\ntexcoords\n"},
        {"v at the very end adds nothing", "v 1 2 3\nv", "v 1 2 3\n"},
        {"numbers cut by the end read what is there", "v 1 2", "v 1 2 0\n"},
        {"usemtl cut by the end", "g a\nuse", "g [a] []\n"},
        {"comment cut by the end", "v 1 1 1\n# v 2 2 2", "v 1 1 1\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.Obj), c.Expected) << c.Name;
    }
}

// The reader names the lines it does not take, by kind in the order met, with the first line
// numbers and a count; a second load replaces what the first one named.
TEST(MeshLoad, NamesTheLinesItDoesNotTake) {
    // Writes each kind as its name, the line numbers kept and the total in brackets, for example
    // "vn: 3 4 (2) ".
    auto untaken = [](const TMesh& mesh) {
        std::string out;
        for (const TUntakenObjLines& kind : mesh.Untaken) {
            out += kind.Kind + ":";
            for (const std::int64_t line : kind.FirstLines) {
                out += " " + std::to_string(line);
            }
            out += " (" + std::to_string(kind.Count) + ") ";
        }
        return out;
    };
    const struct {
        const char* Name;
        std::string Text;
        std::string Untaken;
    } cases[] = {
        {"only what it reads", "# made by hand\n\nv 0 0 0\nvt 0 1\ng a\nusemtl m\nf 1/1 1/1 1/1\n",
         ""},
        {"objects and normals", "o x\nv 0 0 0\nvn 0 0 1\r\nvn 0 1 0\n", "o: 1 (1) vn: 3 4 (2) "},
        {"corners with normals", "f 1//1 2//2 3//3\nf 1/1/1 2/2/2 3/3/3\nf 1 2 3\n",
         "v//n: 1 (1) v/t/n: 2 (1) "},
        {"three named, the rest counted", "s 1\ns 1\nv 0 0 0\ns 1\ns 1\ns 1\n", "s: 1 2 4 (5) "},
        {"blanks, CR LF and no final LF", "  mtllib a.mtl \r\n\t# note\r\n   \r\nl 1 2",
         "mtllib: 1 (1) l: 4 (1) "},
        {"a long command cut to 16 bytes", "abcdefghijklmnopqrstuvwxyz 1\n",
         "abcdefghijklmnop: 1 (1) "},
    };
    for (const auto& c : cases) {
        TMesh mesh;
        TMemoryStream stream = StreamOf(c.Text);
        mesh.LoadFromStream(stream);
        EXPECT_EQ(untaken(mesh), c.Untaken) << c.Name;
    }
    // The same mesh is loaded twice. The second text holds nothing untaken, so an entry found
    // afterwards could only be left from the first.
    TMesh mesh;
    TMemoryStream first = StreamOf("o x\n");
    mesh.LoadFromStream(first);
    TMemoryStream second = StreamOf("v 0 0 0\n");
    mesh.LoadFromStream(second);
    EXPECT_TRUE(mesh.Untaken.empty());
}

TEST(MeshLoad, NumbersConvertAsTheDecimalConversionsDo) {
    // Short numbers take a quicker road than long ones; both must give what the plain
    // conversion gives, rounded to float (or 0 and -1 for text that does not convert).
    const char* reals[] = {"0",
                           "-0",
                           "+.5",
                           "5.",
                           "-12.345678",
                           "0.1",
                           "123456789012345",
                           "1234567890123456",
                           "9007199254740993",
                           "0.000000000000001",
                           "0.0000000000000001",
                           "1.00000005960464477539062",
                           "000000000000000000001.5",
                           "3.4028235e38",
                           "1e39",
                           "2.5E-3",
                           ".",
                           "-",
                           "1.2.3",
                           "1+2",
                           "e5"};
    for (const char* text : reals) {
        double expected = 0;
        if (!ParseDecimalReal(text, expected)) {
            // Set again after a failure, so the expected value does not depend on what the
            // conversion left in it.
            expected = 0;
        }
        TMesh mesh;
        // The text stands as the first coordinate with two valid ones after it, so the vertex is
        // added even when the text is no number.
        TMemoryStream stream = StreamOf(std::string("v ") + text + " 0 0\n");
        mesh.LoadFromStream(stream);
        ASSERT_EQ(mesh.VertexCount, 1) << text;
        // The expected double is rounded to float here, in one step, before the exact comparison.
        EXPECT_EQ(mesh.Vertices[0].Position.x, static_cast<float>(expected)) << text;
    }
    // Nine and ten digits, leading zeros, the largest 32-bit value and the one above it. The
    // lowest value is -2147483647, so that taking 1 away below still fits.
    const char* integers[] = {"1",           "+7",          "-0",         "0012",
                              "999999999",   "1000000000",  "2147483647", "2147483648",
                              "-2147483647", "00000000005", "1-",         "--1"};
    for (const char* text : integers) {
        std::int32_t expected = -1;
        if (!ParseDecimalInt32(text, expected)) {
            expected = -1;
        }
        TMesh mesh;
        // The number stands as the texture index of the last corner. The vertex indices are all 1,
        // so the triangle is added whatever the number turns out to be.
        TMemoryStream stream = StreamOf(std::string("g a\nf 1 1 1/") + text + "\n");
        mesh.LoadFromStream(stream);
        ASSERT_EQ(mesh.Groups[0].TriangleCount, 1) << text;
        // Indices are stored one lower: "0012" gives 11, and a text that does not convert gives -1
        // and so -2.
        EXPECT_EQ(mesh.Groups[0].Triangles[0].T[2], expected - 1) << text;
    }
}

TEST(MeshLoad, NumbersIgnoreTheUsersLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next call of setlocale may overwrite the text it returned.
    const std::string saved = previous ? previous : "C";
    // German writes a comma as the decimal point, so a conversion that followed the locale would
    // stop at the dot and read 1.5 as 1. Where this locale is not installed, the call leaves the
    // current one in force.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::string described = Load("v 1.5 -2e1 .25\n");
    // Put back before the check, so the setting does not reach the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(described, "v 1.5 -20 0.25\n");
}

// The limit counts bytes and holds for both names alike: 300 and 400 letters are both cut to 255,
// and the group is still a single one.
TEST(MeshLoad, NamesAreCutTo255Bytes) {
    TMesh mesh;
    TMemoryStream stream =
        StreamOf("g " + std::string(300, 'n') + "\nusemtl " + std::string(400, 'm') + "\n");
    mesh.LoadFromStream(stream);
    ASSERT_EQ(mesh.GroupCount, 1);
    EXPECT_EQ(mesh.Groups[0].Name, std::string(255, 'n'));
    EXPECT_EQ(mesh.Groups[0].MaterialName, std::string(255, 'm'));
}

TEST(MeshLoad, NeverReadsPastTheEndOfTheData) {
    // The bytes after the stream's end stay in the buffer's spare capacity: a scan that ran on
    // would pick them up.
    const struct {
        std::string Full;
        // The number of bytes the stream may use. In "v 1 2 34" the first 7 end after the 3, so
        // the last coordinate is 3 and not 34; in the face with four corners, 12 bytes end just
        // before the 4, which leaves one triangle.
        std::size_t Size;
        std::string Expected;
    } cases[] = {
        {"g end\n", 4, "g [en] []\n"},
        {"v 1 2 34\n", 7, "v 1 2 3\n"},
        {"vt 1 2\n", 1, ""},
        {"g a\nf 1 2 3 4\n", 12, "g [a] []\nf 0/-1 1/-1 2/-1\n"},
        {"g a\nf 3 2 1/23\n", 13, "g [a] []\nf 2/-1 1/-1 0/1\n"},
        {"g a\nusemtl red\n", 13, "g [a] [re]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.Full.begin(), c.Full.end());
        // Shrinking a vector does not give its memory back, so the cut bytes still lie right
        // behind the end.
        bytes.resize(c.Size);
        TMemoryStream stream(std::move(bytes));
        TMesh mesh;
        mesh.LoadFromStream(stream);
        EXPECT_EQ(Describe(mesh), c.Expected) << c.Full;
    }
}

TEST(MeshLoad, ReadsFromTheStreamPosition) {
    TMemoryStream stream = StreamOf("v 9 9 9\nv 1 2 3\n");
    // "v 9 9 9" and its line end are 8 bytes, so reading starts with the second vertex.
    stream.Seek(8);
    TMesh mesh;
    mesh.LoadFromStream(stream);
    EXPECT_EQ(Describe(mesh), "v 1 2 3\n");
    // The load uses up the stream to its end, not just to the last command it knows.
    EXPECT_TRUE(stream.AtEnd());
}

TEST(MeshLoad, EachLoadReplacesTheContent) {
    TMesh mesh;
    TMemoryStream full = StreamOf("v 1 2 3\nvt 0 1\ng a\nf 1/1 1/1 1/1\n");
    mesh.LoadFromStream(full);
    TMemoryStream empty = StreamOf("");
    mesh.LoadFromStream(empty);
    // The first load left positions, texture coordinates, a group and the flag. An empty stream
    // has to clear them as well, although it names nothing itself.
    EXPECT_EQ(Describe(mesh), "");
    EXPECT_EQ(mesh.GroupCount, 0);
    EXPECT_TRUE(mesh.Vertices.empty());
    EXPECT_TRUE(mesh.TexCoords.empty());

    // Streams far shorter than one full line still yield every element they name.
    TMemoryStream tiny = StreamOf("vv\nvt 1 2\nv 3");
    mesh.LoadFromStream(tiny);
    // The second v of "vv" belongs to the first command, so the line makes one vertex of zeros. "v
    // 3" at the end of the data leaves the two coordinates that are missing at 0.
    EXPECT_EQ(Describe(mesh), "v 0 0 0\nv 3 0 0\nvt 1 2\ntexcoords\n");
}

TEST(MeshLoad, ProgressCalls) {
    // Static, so that the lambdas can reach the list without capturing anything.
    static std::vector<std::int32_t> calls;
    calls.clear();
    TMesh mesh;
    TMemoryStream stream = StreamOf("12345678");
    mesh.LoadFromStream(stream, [](std::int32_t percent) { calls.push_back(percent); });
    // Digits are no commands, so the walk passes the 8 bytes one by one and reports each place: 1
    // of 8 is 12.5, 3 of 8 is 37.5. Halves go to the even number, which gives 12 and 38, then 62
    // and 88. A last 0 marks the end.
    EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 12, 25, 38, 50, 62, 75, 88, 0}));

    // Only the bytes the walk itself dispatches are reported.
    calls.clear();
    TMemoryStream command = StreamOf("v 1 2 3\n");
    mesh.LoadFromStream(command, [](std::int32_t percent) { calls.push_back(percent); });
    // The v takes its whole line in one go, so there is one report at the start and the closing 0.
    EXPECT_EQ(calls, (std::vector<std::int32_t>{0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Pools and groups

TEST(MeshPools, AddReturnsCountsAndIndicesAndKeepsEveryElement) {
    TMesh mesh;
    for (int i = 0; i < 1001; ++i) {
        // Vertices and texture coordinates return the new count, one more than the index of the
        // element added. Groups and triangles below return the index itself, so the two must not
        // be mixed up.
        EXPECT_EQ(mesh.AddVertex(i, 0.1, -i), i + 1);
        EXPECT_EQ(mesh.AddTexCoord(i, 0.5), i + 1);
    }
    ASSERT_EQ(mesh.Vertices.size(), 1001u);
    ASSERT_EQ(mesh.TexCoords.size(), 1001u);
    // Coordinates are passed as double and stored as float, hence 0.1f.
    ExpectVector(mesh.Vertices[0].Position, {0, 0.1f, 0}, "first vertex");
    ExpectVector(mesh.Vertices[1000].Position, {1000, 0.1f, -1000}, "last vertex");
    EXPECT_EQ(mesh.TexCoords[999].u, 999);

    for (int g = 0; g < 101; ++g) {
        EXPECT_EQ(mesh.AddGroup("g" + std::to_string(g), "m"), g);
    }
    ASSERT_EQ(mesh.Groups.size(), 101u);
    EXPECT_EQ(mesh.Groups[0].Name, "g0");
    EXPECT_EQ(mesh.Groups[100].MaterialName, "m");
    EXPECT_TRUE(mesh.Groups[100].Visible);
    EXPECT_EQ(mesh.Groups[100].TriangleCount, 0);

    for (int j = 0; j < 1001; ++j) {
        EXPECT_EQ(mesh.AddTriangle(5, j, j + 1, j + 2, -1, -1, -1), j);
    }
    ASSERT_EQ(mesh.Groups[5].Triangles.size(), 1001u);
    // The last triangle was added with j = 1000, so its third corner is 1002. Group 4 stays empty,
    // which shows that the triangles went to the group that was named.
    EXPECT_EQ(mesh.Groups[5].Triangles[1000].V[2], 1002);
    EXPECT_EQ(mesh.Groups[4].TriangleCount, 0);
    // With 101 groups the valid indices are 0 to 100. Both neighbours outside give -1, and the
    // count checked after the loop shows that no triangle was added.
    for (const std::int32_t missing : {-1, 101}) {
        EXPECT_EQ(mesh.AddTriangle(missing, 0, 1, 2, -1, -1, -1), -1) << missing;
    }
    EXPECT_EQ(mesh.Groups[5].TriangleCount, 1001);
}

TEST(MeshPools, ClearKeepsNameAndTransform) {
    TMesh mesh;
    EXPECT_EQ(mesh.Name, "");
    ExpectVector(mesh.Scale, {1, 1, 1}, "scale");
    ExpectVector(mesh.Translation, {0, 0, 0}, "translation");
    mesh.Name = "kugeln.obj";
    mesh.Scale = {2, 3, 4};
    // The vt line switches the flag on and the face fills a group, so Clear has something to take
    // back.
    TMemoryStream stream = StreamOf("vt 0 0\ng a\nf 1 2 3\n");
    mesh.LoadFromStream(stream);
    // Clear empties what a file brings in; the name and the scale set from outside have to outlive
    // it.
    mesh.Clear();
    EXPECT_EQ(mesh.GroupCount, 0);
    EXPECT_EQ(mesh.VertexCount, 0);
    EXPECT_EQ(mesh.TexCoordCount, 0);
    EXPECT_FALSE(mesh.HasTexCoords);
    EXPECT_TRUE(mesh.Groups.empty());
    EXPECT_TRUE(mesh.Vertices.empty());
    EXPECT_TRUE(mesh.TexCoords.empty());
    EXPECT_EQ(mesh.Name, "kugeln.obj");
    ExpectVector(mesh.Scale, {2, 3, 4}, "scale kept");
}

// ---------------------------------------------------------------------------------------------
// Normals and draw arrays

TEST(MeshNormals, FaceOrientationAndSmoothing) {
    // One divided by the square root of 2, negated: the sum of (0, 0, -1) and (0, -1, 0) brought
    // back to length 1.
    const float h = -0.70710677f;
    struct Case {
        const char* Name;
        std::string Obj;
        std::vector<TVector3f> Normals;
    };
    // The origin and one point on each axis, so faces through the origin get normals along an
    // axis.
    const std::string corner = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    // For "f 1 2 3" the edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), and the
    // mesh stores its opposite. Each face adds a vector of length 1 to its corners before the sum
    // is normalised, so a face with an area of 5000 weighs no more than one with 0.5. A sum of
    // zero must stay zero, not be divided by its length. 1e39 becomes infinite as a float, and the
    // NaN that would follow from it must not reach the normals.
    const Case cases[] = {
        {"counter-clockwise from +z points to -z",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}},
        {"the other order points to +z",
         "v 0 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\n",
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
        {"a shared vertex gets the normalised sum",
         corner + "f 1 2 3\nf 1 4 2\n",
         {{0, h, h}, {0, h, h}, {0, 0, -1}, {0, -1, 0}}},
        {"every triangle adds a unit vector whatever its area",
         "v 0 0 0\nv 100 0 0\nv 0 100 0\nv 0 0 1\nv 1 0 0\nf 1 2 3\nf 1 4 5\n",
         {{0, h, h}, {0, 0, -1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}}},
        {"a triangle without area adds nothing",
         corner + "f 1 2 3\nf 1 2 2\nf 4 4 4\n",
         {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, 0}}},
        {"opposite faces cancel to zero",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 2\n",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"indices outside the pool are left out",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\nf 0 1 2\nf -5 1 2\n",
         {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}},
        {"infinite coordinates give no normal",
         "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n",
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        TMesh mesh;
        TMemoryStream stream = StreamOf(c.Obj);
        mesh.LoadFromStream(stream);
        // Needed before the loop, which reads one vertex for each expected normal.
        ASSERT_EQ(mesh.VertexCount, std::int32_t(c.Normals.size())) << c.Name;
        for (std::size_t i = 0; i < c.Normals.size(); ++i) {
            ExpectVector(mesh.Vertices[i].Normal, c.Normals[i],
                         std::string(c.Name) + ", vertex " + std::to_string(i));
        }
    }
}

TEST(MeshInterleaved, CopiesCornersInOrder) {
    TMesh mesh;
    // The second face reverses the first, so their normals cancel, and it also names texture
    // indices that do not exist. The group "broken" names vertex 7 of a pool that has four.
    TMemoryStream stream = StreamOf("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\n"
                                    "vt 0.5 0.5\nvt 1 0\n"
                                    "g a\nf 1/1 2/2 3\nf 3/9 2/-1 1/0\n"
                                    "g broken\nf 1 2 7\n"
                                    "g empty\n");
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    const TWaveFrontObj& a = mesh.Groups[0];
    EXPECT_EQ(a.InterleavedCount, 6);
    ASSERT_EQ(a.Interleaved.size(), 6u);
    // Position, texture coordinate and normal are eight floats, 32 bytes, and 6 times 32 is 192.
    // Padding inside the entry would change the sum.
    EXPECT_EQ(a.Interleaved.size() * sizeof(TVertexV3fT2fN3f), 192u);
    const TVector3f positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                    {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    // Texture indices 0, 1, none; then 8 (beyond the pool), -2 and -1: all but the first two
    // corners get (0, 0).
    const TVector2f texCoords[6] = {{0.5f, 0.5f}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        const std::string what = "corner " + std::to_string(i);
        ExpectVector(a.Interleaved[i].Position, positions[i], what);
        ExpectVector(a.Interleaved[i].Normal, {0, 0, 0}, what); // the two faces cancel
        EXPECT_EQ(a.Interleaved[i].TexCoord.u, texCoords[i].u) << what;
        EXPECT_EQ(a.Interleaved[i].TexCoord.v, texCoords[i].v) << what;
    }
    // A triangle that names a missing vertex is left out; a group without one stays empty.
    EXPECT_EQ(mesh.Groups[1].TriangleCount, 1);
    EXPECT_EQ(mesh.Groups[1].InterleavedCount, 0);
    EXPECT_TRUE(mesh.Groups[1].Interleaved.empty());
    EXPECT_EQ(mesh.Groups[2].InterleavedCount, 0);

    // The array is a copy of the pools.
    mesh.Vertices[0].Position = {7, 7, 7};
    ExpectVector(a.Interleaved[0].Position, {0, 0, 0}, "copy");
}

TEST(MeshInterleaved, NormalsReachTheDrawArray) {
    TMesh mesh;
    TMemoryStream stream = StreamOf("v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n");
    mesh.LoadFromStream(stream);
    // The normals are already in the pool after loading; this step copies them to the corners.
    mesh.BuildInterleaved();
    for (int i = 0; i < 3; ++i) {
        ExpectVector(mesh.Groups[0].Interleaved[i].Normal, {0, 0, -1}, "corner");
    }
}

// ---------------------------------------------------------------------------------------------
// Bounds and picking

TEST(GroupBounds, MeanOfCornersAndLargestDistance) {
    TMesh mesh;
    // The corners of "two" add up to (0, 4, 0), and divided by six that is (0, 2/3, 0). The
    // farthest corners are (2, 0, 0) and (-2, 0, 0), at the square root of 4 + 4/9, which is 40/9
    // under the root.
    TMemoryStream stream = StreamOf("v 0 0 0\nv 2 0 0\nv 0 2 0\nv -2 0 0\n"
                                    "g two\nf 1 2 3\nf 1 3 4\n"
                                    "g point\nf 1 1 1\n"
                                    "g none\n");
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    // Runs after the loading and the building of the draw arrays, the order these tests keep
    // wherever they work out bounds from a file.
    CalcGroupBounds(mesh);
    // Six corners: the shared vertices count twice.
    ExpectVector(mesh.Groups[0].Center, {0, static_cast<float>(2.0 / 3.0), 0}, "center");
    EXPECT_NEAR(mesh.Groups[0].Radius, std::sqrt(40.0 / 9.0), 1e-12);
    ExpectVector(mesh.Groups[1].Center, {0, 0, 0}, "point center");
    EXPECT_EQ(mesh.Groups[1].Radius, 0.0);
    EXPECT_EQ(mesh.Groups[2].Radius, 0.0);
    // A group without corners has nothing to average, and dividing by its count of 0 would give
    // NaN.
    EXPECT_FALSE(std::isnan(mesh.Groups[2].Center.x));
}

TEST(GroupPicking, NearestCandidateAlongTheRay) {
    struct Group {
        const char* Name;
        TVector3f Center;
        double Radius;
    };
    struct Case {
        const char* Name;
        TRay Ray;
        std::vector<Group> Groups;
        const char* Expected;
    };
    // From the origin straight down the z axis, so the distance of a centre from the ray is simply
    // its distance in x and y.
    const TRay down{{0, 0, 0}, {0, 0, -1}};
    // A group is hit when its centre is closer to the ray than 1.5 times its radius and lies in
    // front of the origin; a radius of 1000 does not help a centre behind or beside it. "Nearer"
    // means nearer to the ray, as "far" and "near" both lie at z -10. With the direction (0, 0,
    // -2) the centre projects to 20, and 20 times the direction ends at z -40, far from the
    // centre; a direction of length 1 would pass it at distance 1 and hit.
    const Case cases[] = {
        {"on the ray", down, {{"a", {0, 0, -10}, 1}}, "a"},
        {"exactly at 1.5 radius misses", down, {{"a", {1.5f, 0, -10}, 1}}, ""},
        {"just inside 1.5 radius hits", down, {{"a", {1.4f, 0, -10}, 1}}, "a"},
        {"behind the origin never hits", down, {{"a", {0, 0, 10}, 1000}}, ""},
        {"beside the origin never hits", down, {{"a", {5, 0, 0}, 1000}}, ""},
        {"an unnormalised direction is used as it is",
         {{0, 0, 0}, {0, 0, -2}},
         {{"a", {0, 1, -10}, 1}},
         ""},
        {"the nearer centre wins",
         down,
         {{"far", {0.5f, 0, -10}, 1}, {"near", {0.2f, 0, -10}, 1}},
         "near"},
        {"of equal distances the first wins",
         down,
         {{"first", {0.5f, 0, -10}, 1}, {"second", {-0.5f, 0, -10}, 1}},
         "first"},
        {"radius 0 is never hit", down, {{"a", {0, 0, -10}, 0}}, ""},
        {"no groups", down, {}, ""},
    };
    for (const Case& c : cases) {
        TMesh mesh;
        for (const Group& g : c.Groups) {
            const std::int32_t index = mesh.AddGroup(g.Name, "");
            // Centre and radius are set by hand on groups without a triangle, so the cases test
            // the choice apart from the working out of bounds.
            mesh.Groups[index].Center = g.Center;
            mesh.Groups[index].Radius = g.Radius;
        }
        EXPECT_EQ(PickGroup(mesh, c.Ray), c.Expected) << c.Name;
    }
}

TEST(GroupPicking, GroupWithoutVerticesIsNeverReported) {
    TMesh mesh;
    // The file has no vertices at all, so the face of "broken" points at nothing and both groups
    // are without a drawable corner.
    TMemoryStream stream = StreamOf("g empty\ng broken\nf 1 2 3\n");
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    CalcGroupBounds(mesh);
    // Some of these rays run through the zero point, for example from (0, 0, 5) along -z. A group
    // left with its centre at zero has to be kept out by its radius of 0.
    for (const TVector3f direction :
         {TVector3f{0, 0, -1}, TVector3f{0, 0, 1}, TVector3f{1, 1, 1}}) {
        EXPECT_EQ(PickGroup(mesh, {{0, 0, 5}, direction}), "");
        EXPECT_EQ(PickGroup(mesh, {{-1, -1, -1}, direction}), "");
    }
}

TEST(GroupPicking, BoundsOfALoadedMesh) {
    // Two unit squares side by side; a ray down the middle of each finds it.
    TMesh mesh;
    // Each square makes two triangles. Their six corners average to the middle of the square,
    // (0.5, 0.5) and (3.5, 0.5), with a radius of about 0.71.
    TMemoryStream stream = StreamOf("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                    "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\n"
                                    "g left\nf 1 2 3 4\ng right\nf 5 6 7 8\n");
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    CalcGroupBounds(mesh);
    EXPECT_EQ(PickGroup(mesh, {{0.5f, 0.5f, 10}, {0, 0, -1}}), "left");
    EXPECT_EQ(PickGroup(mesh, {{3.5f, 0.5f, 10}, {0, 0, -1}}), "right");
    // Halfway between the squares the ray is 1.5 away from both centres, while the reach is 1.5
    // times 0.71, about 1.06.
    EXPECT_EQ(PickGroup(mesh, {{2, 0.5f, 10}, {0, 0, -1}}), "");
}

// ---------------------------------------------------------------------------------------------
// Arbitrary data

TEST(MeshLoad, ArbitraryBytesKeepTheInvariants) {
    // Streams of command letters, number bytes and separators in random order, and plain
    // random bytes: whatever they hold, every count is its array's length, every draw-array
    // entry comes from real elements and no normal or bound is NaN.
    const std::string alphabet = "fgvtu#/-+.eE0123456789 \t\r\n";
    // A fixed start gives the same 400 texts on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // The product wraps around at 32 bits, which is defined for unsigned numbers. The lowest 8
        // bits are dropped, since in such a generator they repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 399, so an empty text is possible.
        std::string text(next() % 400, ' ');
        for (char& c : text) {
            // Every fourth round takes plain bytes, 100 of the 400. The others draw from the
            // alphabet, which makes commands and numbers far more frequent.
            c = round % 4 == 3 ? char(next() & 0xFF) : alphabet[next() % alphabet.size()];
        }
        TMesh mesh;
        TMemoryStream stream = StreamOf(text);
        ASSERT_TRUE(mesh.LoadFromStream(stream));
        mesh.BuildInterleaved();
        CalcGroupBounds(mesh);
        // The answer is empty or a group's name, and names end at 255 bytes. The call also puts
        // the bounds of arbitrary data through the picking.
        EXPECT_LE(PickGroup(mesh, {{0, 0, 0}, {0, 0, -1}}).size(), 255u);

        ASSERT_EQ(mesh.Vertices.size(), std::size_t(mesh.VertexCount));
        ASSERT_EQ(mesh.TexCoords.size(), std::size_t(mesh.TexCoordCount));
        ASSERT_EQ(mesh.Groups.size(), std::size_t(mesh.GroupCount));
        for (std::int32_t i = 0; i < mesh.VertexCount; ++i) {
            const TVector3f& n = mesh.Vertices[i].Normal;
            // The text is printed on a failure, so the input that caused it can be turned into a
            // case of its own.
            ASSERT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) << text;
        }
        for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
            const TWaveFrontObj& group = mesh.Groups[g];
            ASSERT_EQ(group.Triangles.size(), std::size_t(group.TriangleCount));
            ASSERT_EQ(group.Interleaved.size(), std::size_t(group.InterleavedCount));
            ASSERT_LE(group.Name.size(), 255u);
            ASSERT_LE(group.MaterialName.size(), 255u);
            std::int32_t drawable = 0;
            for (std::int32_t j = 0; j < group.TriangleCount; ++j) {
                // Counted here with the mesh's own test for a triangle whose corners exist, so it
                // can be compared with what BuildInterleaved made.
                drawable += mesh.IsDrawable(group.Triangles[j]) ? 1 : 0;
            }
            // Three entries for each drawable triangle and none for the others; a triangle copied
            // in part would break the factor of three.
            ASSERT_EQ(group.InterleavedCount, 3 * drawable);
            ASSERT_FALSE(std::isnan(group.Radius)) << text;
        }
    }
}

TEST(MeshLoad, FacesWithThousandsOfCornersAddTwoTriangles) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng a\nf";
    for (int i = 0; i < 5000; ++i) {
        // The vertex numbers go round from 1 to 4 while the texture numbers climb to 5000, so the
        // line begins "1/1 2/2 3/3 4/4 1/5".
        obj += " " + std::to_string(i % 4 + 1) + "/" + std::to_string(i + 1);
    }
    obj += "\n";
    TMesh mesh;
    TMemoryStream stream = StreamOf(obj);
    mesh.LoadFromStream(stream);
    ASSERT_EQ(mesh.GroupCount, 1);
    // The first four corners make the two triangles. The other 4996 are passed over and must start
    // neither a further triangle nor another command, as the unchanged counts of groups and
    // vertices show.
    EXPECT_EQ(mesh.Groups[0].TriangleCount, 2);
    EXPECT_EQ(mesh.VertexCount, 4);
}
