// Drawing meshes in a real context: the array and the immediate path give the same picture,
// the pass picks groups by their material's depth writes, and Draw leaves the state it
// promises.
#include "Mesh.h"

#include "GLTestContext.h"
#include "Material.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int ViewSize = 64;

TMemoryStream StreamOf(const std::string& text) {
    return TMemoryStream(text.data(), text.size());
}

// A pyramid seen from above: four textured triangles with smooth normals that vary over the
// surface, wound so that their normals face the viewer; one group of them lit, one plain, one
// empty and one whose only triangle names a missing vertex.
const char* PyramidObj = "v -0.9 -0.9 0\nv 0.9 -0.9 0\nv 0.9 0.9 0\nv -0.9 0.9 0\nv 0.1 0.2 0.6\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
                         "g plain\nf 3/3 5/5 4/4\nf 4/4 5/5 1/1\n"
                         "g lit\nf 1/1 5/5 2/2\nf 2/2 5/5 3/3\n"
                         "g empty\n"
                         "g broken\nf 1/1 2/2 99/3\n";

// A 4 x 4 checkerboard of two colours.
GLuint MakeCheckerTexture() {
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool dark = (x + y) % 2 != 0;
            texels.insert(texels.end(),
                          {std::uint8_t(dark ? 60 : 250), std::uint8_t(dark ? 200 : 120), 90, 255});
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The state every picture starts from: identity matrices, one white light from the front
// right, lighting and texturing off, a known current colour and normal.
void ResetState() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLfloat direction[4] = {0.4f, 0.3f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0.2f, 0.4f, 1.0f, 1);
    glNormal3f(0, 0, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::array<std::uint8_t, 4> PixelAt(const GLTestContext& gl, int x, int y) {
    const std::vector<std::uint8_t> pixel = gl.ReadPixels(x, y, 1, 1);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

} // namespace

TEST(MeshDraw, ArrayAndImmediatePathsGiveTheSamePicture) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    SetProcResolver(&GLTestContext::Resolve);

    TMaterial lit;
    lit.Prepared = 1;
    lit.TextureHandle = MakeCheckerTexture();
    lit.Lighting = true;
    lit.ZWrite = true;
    lit.Diffuse = {1, 1, 1, 1};
    lit.Ambient = {0.1f, 0.1f, 0.1f, 1};

    TMesh mesh;
    TMemoryStream stream = StreamOf(PyramidObj);
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    mesh.Groups[1].Material = &lit;
    ASSERT_EQ(mesh.Groups[1].Name, "lit");

    const struct {
        const char* Name;
        const char* Extensions;
        TProcResolver Resolver;
    } paths[] = {
        {"immediate", "", &GLTestContext::Resolve},
        {"arrays", "GL_EXT_vertex_array", &GLTestContext::Resolve},
        {"arrays, locked", "GL_EXT_vertex_array GL_EXT_compiled_vertex_array",
         &GLTestContext::Resolve},
        {"arrays, lock named without entry points",
         "GL_EXT_vertex_array GL_EXT_compiled_vertex_array",
         [](const char*) -> void* { return nullptr; }},
        {"lock without arrays", "GL_EXT_compiled_vertex_array", &GLTestContext::Resolve},
        {"buffer objects", "GL_EXT_vertex_array GL_ARB_vertex_buffer_object",
         &GLTestContext::Resolve},
        {"buffer objects without arrays", "GL_ARB_vertex_buffer_object", &GLTestContext::Resolve},
        {"buffer objects named without entry points",
         "GL_EXT_vertex_array GL_ARB_vertex_buffer_object",
         [](const char*) -> void* { return nullptr; }},
        {"this driver", nullptr, &GLTestContext::Resolve},
    };
    std::vector<std::uint8_t> reference;
    for (const auto& path : paths) {
        SetProcResolver(path.Resolver);
        if (path.Extensions) {
            mesh.DetectExtensionsFrom(path.Extensions);
        } else {
            mesh.DetectExtensions();
            EXPECT_TRUE(mesh.HasVertexArrays);
            EXPECT_TRUE(mesh.HasLockArrays);
            EXPECT_TRUE(mesh.HasVertexBuffers);
        }
        mesh.BuildBuffers();
        if (mesh.HasVertexBuffers) {
            // The pyramid's corners are shared between its faces: fewer vertices than corners.
            const TWaveFrontObj& group = mesh.Groups[1];
            EXPECT_NE(group.VertexBuffer, 0u) << path.Name;
            EXPECT_GT(group.BufferedVertexCount, 0) << path.Name;
            EXPECT_LT(group.BufferedVertexCount, group.InterleavedCount) << path.Name;
        }
        ResetState();
        GLdouble before[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, before);
        glDepthMask(GL_FALSE);
        mesh.Draw(true);

        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << path.Name;
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << path.Name;
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY)) << path.Name;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << path.Name;
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_TRUE(depthMask) << path.Name;
        GLdouble after[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(after[i], before[i]) << path.Name;
        }

        const std::vector<std::uint8_t> picture = gl.ReadPixels(0, 0, ViewSize, ViewSize);
        if (reference.empty()) {
            reference = picture;
            // The picture shows the checkerboard under varying light and the plain group's
            // colour: many colours, not a blank.
            std::set<std::uint32_t> colours;
            for (std::size_t i = 0; i < picture.size(); i += 4) {
                colours.insert(std::uint32_t(picture[i]) << 16 | picture[i + 1] << 8 |
                               picture[i + 2]);
            }
            EXPECT_GT(colours.size(), 8u);
            EXPECT_EQ(PixelAt(gl, ViewSize / 2, ViewSize - 8)[2], 255) << "plain group colour";
        } else {
            EXPECT_TRUE(picture == reference) << path.Name;
        }
    }

    // Drawn in a batch, where the plain group's arrays are left for the lit group to add its
    // normals to and the broken group, drawn vertex by vertex, takes them away, the picture is
    // the same, and the batch's end leaves no client array enabled.
    SetProcResolver(&GLTestContext::Resolve);
    mesh.DetectExtensions();
    mesh.BuildBuffers();
    ResetState();
    glDepthMask(GL_FALSE);
    BeginArrayBatch();
    mesh.Draw(true);
    EndArrayBatch();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(gl.ReadPixels(0, 0, ViewSize, ViewSize) == reference);
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}) {
        EXPECT_FALSE(glIsEnabled(array)) << array;
    }

    // The lit group's normals reach OpenGL on both paths: turned around, they darken it.
    for (std::int32_t i = 0; i < mesh.VertexCount; ++i) {
        mesh.Vertices[i].Normal = VecScale(mesh.Vertices[i].Normal, -1);
    }
    mesh.BuildInterleaved();
    std::vector<std::uint8_t> turned;
    for (const char* extensions :
         {"", "GL_EXT_vertex_array", "GL_EXT_vertex_array GL_ARB_vertex_buffer_object"}) {
        mesh.DetectExtensionsFrom(extensions);
        mesh.BuildBuffers();
        ResetState();
        mesh.Draw(true);
        const std::vector<std::uint8_t> picture = gl.ReadPixels(0, 0, ViewSize, ViewSize);
        EXPECT_TRUE(picture != reference) << extensions;
        if (turned.empty()) {
            turned = picture;
        } else {
            EXPECT_TRUE(picture == turned);
        }
    }
    mesh.ReleaseBuffers();
    EXPECT_EQ(mesh.Groups[1].VertexBuffer, 0u);
    GLuint texture = lit.TextureHandle;
    glDeleteTextures(1, &texture);
}

TEST(MeshDraw, PassSelectsGroupsByDepthWrites) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    SetProcResolver(&GLTestContext::Resolve);

    // Four squares side by side: no material, depth-writing, not depth-writing, hidden.
    TMesh mesh;
    std::string obj;
    for (int i = 0; i < 4; ++i) {
        const float left = -1 + i * 0.5f;
        obj += "v " + std::to_string(left) + " -0.5 0\nv " + std::to_string(left + 0.4f) +
               " -0.5 0\nv " + std::to_string(left + 0.4f) + " 0.5 0\nv " + std::to_string(left) +
               " 0.5 0\n";
    }
    obj += "g none\nf 1 2 3 4\ng writes\nf 5 6 7 8\ng keeps\nf 9 10 11 12\ng hidden\nf 13 14 "
           "15 16\n";
    TMemoryStream stream = StreamOf(obj);
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();

    TMaterial writes;
    writes.Prepared = 1;
    writes.Lighting = false;
    writes.ZWrite = true;
    writes.Color = {1, 0, 0, 1};
    TMaterial keeps;
    keeps.Prepared = 1;
    keeps.Lighting = false;
    keeps.ZWrite = false;
    keeps.Color = {0, 1, 0, 1};
    mesh.Groups[1].Material = &writes;
    mesh.Groups[2].Material = &keeps;
    mesh.Groups[3].Visible = false;

    const std::array<std::uint8_t, 4> black{0, 0, 0, 255}, blue{51, 102, 255, 255},
        red{255, 0, 0, 255}, green{0, 255, 0, 255};
    const int y = ViewSize / 2;
    auto column = [](int square) { return int((square * 0.5f + 0.2f) * ViewSize / 2); };
    for (const bool extensions : {true, false}) {
        mesh.DetectExtensionsFrom(extensions ? "GL_EXT_vertex_array" : "");
        ResetState();
        mesh.Draw(true);
        EXPECT_EQ(PixelAt(gl, column(0), y), blue) << extensions;
        EXPECT_EQ(PixelAt(gl, column(1), y), red) << extensions;
        EXPECT_EQ(PixelAt(gl, column(2), y), black) << extensions;
        EXPECT_EQ(PixelAt(gl, column(3), y), black) << extensions;

        ResetState();
        mesh.Draw(false);
        EXPECT_EQ(PixelAt(gl, column(0), y), blue) << extensions;
        EXPECT_EQ(PixelAt(gl, column(1), y), black) << extensions;
        EXPECT_EQ(PixelAt(gl, column(2), y), green) << extensions;
        EXPECT_EQ(PixelAt(gl, column(3), y), black) << extensions;
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_TRUE(depthMask);
    }
}

TEST(MeshDraw, AppliesTranslationAndScale) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    TMesh mesh;
    TMemoryStream stream = StreamOf("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\ng a\nf 1 2 3 4\n");
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    mesh.DetectExtensionsFrom("GL_EXT_vertex_array");
    mesh.Translation = {0.5f, 0.5f, 0};
    mesh.Scale = {0.25f, 0.25f, 1};
    ResetState();
    mesh.Draw(true);
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    EXPECT_NE(PixelAt(gl, ViewSize * 3 / 4, ViewSize * 3 / 4), black);
    EXPECT_EQ(PixelAt(gl, ViewSize / 2, ViewSize / 2), black);
    EXPECT_EQ(PixelAt(gl, ViewSize * 3 / 4 + 12, ViewSize * 3 / 4), black);
}

// A batch draws as its draws one by one, though buffered groups replay display lists there,
// which leave their last texture coordinate and normal current: a run of flake-like draws of
// two materials, a group without material and one whose material is not prepared (both find
// depth writes on and hide what is drawn behind them), a textured square without texture
// coordinates after one with them, and a group without material under the light after a lit
// one (both read the current values) give the same picture in a batch as one by one, from
// buffer objects, from memory and from both.
TEST(MeshDraw, ABatchDrawsAsItsDrawsOneByOne) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    SetProcResolver(&GLTestContext::Resolve);

    const auto additive = [](std::array<float, 4> colour, std::int32_t prepared) {
        TMaterial material;
        material.Prepared = prepared;
        material.Lighting = false;
        material.ZWrite = false;
        material.Blend = true;
        material.BlendSrc = GL_ONE;
        material.BlendDst = GL_ONE;
        material.Color = colour;
        return material;
    };
    TMaterial cold = additive({0.25f, 0.1f, 0, 1}, 1);
    TMaterial warm = additive({0, 0.1f, 0.3f, 1}, 1);
    TMaterial unprepared = additive({1, 1, 1, 1}, 0);
    // Two texels, each of its own colour: the left one at the coordinate that is current
    // before the batch, the right one at the coordinates of the striped square.
    const std::uint8_t texels[] = {250, 40, 40, 255, 40, 40, 250, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    TMaterial textured = additive({0.5f, 0.5f, 0.5f, 1}, 1);
    textured.TextureHandle = texture;
    TMaterial lit = additive({1, 1, 1, 1}, 1);
    lit.Lighting = true;
    lit.Diffuse = {0.8f, 0.6f, 0.4f, 1};
    struct TShape {
        TMesh Mesh;
        TMaterial* Material;
        bool TexCoords;
    };
    std::array<TShape, 7> shapes{{{{}, &cold, false},
                                  {{}, &warm, false},
                                  {{}, nullptr, false},
                                  {{}, &unprepared, false},
                                  {{}, &textured, true},
                                  {{}, &textured, false},
                                  {{}, &lit, false}}};
    for (TShape& shape : shapes) {
        const std::string square =
            "v -0.3 -0.3 0\nv 0.3 -0.3 0\nv 0.3 0.3 0\nv -0.3 0.3 0\ng flake\n";
        TMemoryStream stream = StreamOf(
            shape.TexCoords ? square + "vt 0.9 0.1\nvt 0.8 0.2\nvt 0.7 0.9\nf 1/1 2/2 3/3 4/3\n"
                            : square + "f 1 2 3 4\n");
        shape.Mesh.LoadFromStream(stream);
        shape.Mesh.BuildInterleaved();
        shape.Mesh.Groups[0].Material = shape.Material;
    }
    TShape &coldShape = shapes[0], &warmShape = shapes[1], &plainShape = shapes[2],
           &unpreparedShape = shapes[3], &stripedShape = shapes[4], &bareShape = shapes[5],
           &litShape = shapes[6];
    // Where each draw goes, in order; the last coordinate is depth.
    const struct {
        TShape* Shape;
        float X, Y, Z;
    } draws[] = {
        {&coldShape, -0.4f, 0.4f, 0},
        {&coldShape, -0.2f, 0.4f, 0},
        {&coldShape, 0.4f, 0.4f, 0},
        {&warmShape, 0.2f, 0.4f, 0},
        {&plainShape, 0.3f, -0.4f, 0},
        {&coldShape, 0.5f, -0.4f, 0.5f},
        {&warmShape, 0, 0, 0},
        {&unpreparedShape, -0.4f, -0.4f, 0},
        {&coldShape, -0.6f, -0.4f, 0.5f},
        {&warmShape, 0.1f, 0.1f, 0},
        {&stripedShape, -0.5f, 0.7f, -0.5f},
        {&bareShape, 0.5f, 0.7f, -0.5f},
        {&litShape, -0.5f, -0.75f, -0.5f},
        {&plainShape, 0.5f, -0.75f, -0.5f},
    };
    const auto drawAll = [&](bool batched) {
        ResetState();
        glClearDepth(1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glNormal3f(0.6f, 0, 0.8f);
        if (batched) {
            BeginArrayBatch();
        }
        for (const auto& draw : draws) {
            glPushMatrix();
            glTranslatef(draw.X, draw.Y, draw.Z);
            draw.Shape->Mesh.Draw(false);
            glPopMatrix();
        }
        if (batched) {
            EndArrayBatch();
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        return gl.ReadPixels(0, 0, ViewSize, ViewSize);
    };

    const char* const buffers = "GL_EXT_vertex_array GL_ARB_vertex_buffer_object";
    const char* const memory = "GL_EXT_vertex_array";
    const struct {
        const char* Name;
        const char* Cold;
        const char* Others;
    } paths[] = {
        {"buffer objects", buffers, buffers},
        {"from memory", memory, memory},
        {"both", buffers, memory},
    };
    for (const auto& path : paths) {
        // The shared entry points come with the last extension string that names them.
        for (TShape& shape : shapes) {
            if (&shape != &coldShape) {
                shape.Mesh.DetectExtensionsFrom(path.Others);
            }
        }
        coldShape.Mesh.DetectExtensionsFrom(path.Cold);
        for (TShape& shape : shapes) {
            shape.Mesh.BuildBuffers();
        }
        const std::vector<std::uint8_t> oneByOne = drawAll(false);
        // The picture depends on the depth writes of the plain and the unprepared square: the
        // flakes behind them are hidden where they overlap.
        const auto at = [&](float x, float y) {
            const int column = int((x + 1) / 2 * ViewSize), row = int((y + 1) / 2 * ViewSize);
            const std::size_t i = (static_cast<std::size_t>(row) * ViewSize + column) * 4;
            return std::array<std::uint8_t, 3>{oneByOne[i], oneByOne[i + 1], oneByOne[i + 2]};
        };
        EXPECT_EQ(at(0.4f, -0.4f), at(0.1f, -0.4f)) << path.Name;
        EXPECT_NE(at(0.4f, -0.4f), at(0.7f, -0.4f)) << path.Name;
        EXPECT_EQ(at(-0.5f, -0.4f), at(-0.2f, -0.4f)) << path.Name;
        EXPECT_NE(at(-0.5f, -0.4f), at(-0.8f, -0.4f)) << path.Name;

        EXPECT_TRUE(drawAll(true) == oneByOne) << path.Name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << path.Name;
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_TRUE(depthMask) << path.Name;
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}) {
            EXPECT_FALSE(glIsEnabled(array)) << path.Name << ' ' << array;
        }
        for (GLenum binding : {GL_ARRAY_BUFFER_BINDING_ARB, GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB}) {
            GLint bound = -1;
            glGetIntegerv(binding, &bound);
            EXPECT_EQ(bound, 0) << path.Name << ' ' << binding;
        }
    }
    for (TShape& shape : shapes) {
        shape.Mesh.ReleaseBuffers();
    }
    glDeleteTextures(1, &texture);
}
