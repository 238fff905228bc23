// Drawing meshes in a real context: the renderer chooses its paths from what the context
// offers, the array and the immediate path give the same picture, the pass picks groups by
// their material's depth writes, and Draw leaves the state it promises.
#include "Renderer.h"

#include "Bitmap.h"
#include "GLTestContext.h"
#include "ImagePool.h"
#include "Material.h"
#include "TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstring>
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

// An image pool of one picture, read from a real archive.
class TPicturePool {
public:
    TPicturePool(const std::string& name, const QImage& image) {
        InitImageLibrary();
        EXPECT_TRUE(testsupport::WriteZip(Dir / "images.zip",
                                          {{name, testsupport::EncodeImage(image, "PNG")}}));
        TResource resource;
        resource.AddSource((Dir / "images.zip").string());
        EXPECT_TRUE(Pool.Load(name, resource));
    }
    testsupport::TempDir Dir;
    TImagePool Pool;
};

// A 4 x 4 checkerboard of two colours.
QImage CheckerImage() {
    QImage image(4, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool dark = (x + y) % 2 != 0;
            image.setPixel(x, y, dark ? qRgb(60, 200, 90) : qRgb(250, 120, 90));
        }
    }
    return image;
}

// The current context's offer without texture compression: a compressed texture would draw
// another picture than the paths without it.
TGLOffer CurrentOfferUncompressed() {
    TGLOffer offer = TGLOffer::OfCurrentContext();
    for (std::size_t at;
         (at = offer.Extensions.find("_texture_compression")) != std::string::npos;) {
        offer.Extensions.erase(at, std::strlen("_texture_compression"));
    }
    return offer;
}

// A renderer that takes only the given extensions of an OpenGL 1.1 context.
TRenderer Offering(const char* extensions, TProcResolver resolve = &GLTestContext::Resolve) {
    return TRenderer(TGLOffer{1, 1, extensions}, resolve);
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

// The renderer reads what the context offers once: extension names are plain substrings, a
// feature whose entry points the context does not hand out is not used, and framebuffer objects
// come with OpenGL 3.0 or their extension.
TEST(Renderer, ChoosesItsPathsFromTheOffer) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    const TProcResolver none = [](const char*) -> void* { return nullptr; };
    const struct {
        TGLOffer Offer;
        TProcResolver Resolve;
        TDrawPath Path;
        bool Locks;
        bool Framebuffers;
        bool GlowInOnePass;
    } cases[] = {
        {{1, 1, ""}, &GLTestContext::Resolve, TDrawPath::Immediate, false, false, false},
        {{1, 1, "GL_EXT_compiled_vertex_array"},
         &GLTestContext::Resolve,
         TDrawPath::Immediate,
         true,
         false,
         false},
        {{1, 1, "GL_EXT_vertex_array_bgra"},
         &GLTestContext::Resolve,
         TDrawPath::ClientArrays,
         false,
         false,
         false},
        {{1, 1, "GL_ARB_vertex_buffer_object"},
         &GLTestContext::Resolve,
         TDrawPath::Immediate,
         false,
         false,
         false},
        {TGLOffer::OpenGL11(), &GLTestContext::Resolve, TDrawPath::Buffers, true, false, false},
        {TGLOffer::OpenGL11(), none, TDrawPath::ClientArrays, false, false, false},
        {{1, 1, "GL_ARB_framebuffer_object"},
         &GLTestContext::Resolve,
         TDrawPath::Immediate,
         false,
         true,
         false},
        {{3, 0, ""}, &GLTestContext::Resolve, TDrawPath::Immediate, false, true, false},
        {{3, 0, ""}, none, TDrawPath::Immediate, false, false, false},
        {{1, 3, "GL_ARB_fragment_program GL_ARB_multitexture"},
         &GLTestContext::Resolve,
         TDrawPath::Immediate,
         false,
         false,
         true},
        {{1, 3, "GL_ARB_fragment_program"},
         &GLTestContext::Resolve,
         TDrawPath::Immediate,
         false,
         false,
         false},
        {{1, 3, "GL_ARB_fragment_program GL_ARB_multitexture"},
         none,
         TDrawPath::Immediate,
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.Offer.Major) + "." +
                                 std::to_string(c.Offer.Minor) + " '" + c.Offer.Extensions + "'" +
                                 (c.Resolve == none ? " without entry points" : "");
        const TRenderer renderer(c.Offer, c.Resolve);
        EXPECT_EQ(renderer.Path(), c.Path) << name;
        EXPECT_EQ(renderer.LocksArrays(), c.Locks) << name;
        EXPECT_EQ(renderer.Framebuffers() != nullptr, c.Framebuffers) << name;
        EXPECT_EQ(renderer.SumsGlowInOnePass(), c.GlowInOnePass) << name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << name;
    }
    const TGLOffer offer = TGLOffer::OfCurrentContext();
    EXPECT_TRUE(offer.AtLeast(1, 3)) << offer.Major << "." << offer.Minor;
    EXPECT_TRUE(offer.Has("GL_EXT_vertex_array"));
}

TEST(MeshDraw, ArrayAndImmediatePathsGiveTheSamePicture) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    TPicturePool checker("checker.png", CheckerImage());

    TMaterial lit;
    lit.TextureFile = "checker.png";
    lit.Interpolation = false;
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
        TRenderer renderer(path.Extensions != nullptr ? TGLOffer{1, 1, path.Extensions}
                                                      : CurrentOfferUncompressed(),
                           path.Resolver);
        if (path.Extensions == nullptr) {
            EXPECT_EQ(renderer.Path(), TDrawPath::Buffers);
            EXPECT_TRUE(renderer.LocksArrays());
        }
        renderer.PrepareMaterial(lit, checker.Pool);
        ASSERT_NE(renderer.TextureOf(lit), 0u);
        renderer.PrepareMesh(mesh);
        if (renderer.Path() == TDrawPath::Buffers) {
            // The pyramid's corners are shared between its faces: fewer vertices than corners.
            const std::int32_t vertices = renderer.BufferedVertexCount(mesh, 1);
            EXPECT_GT(vertices, 0) << path.Name;
            EXPECT_LT(vertices, mesh.Groups[1].InterleavedCount) << path.Name;
        }
        ResetState();
        GLdouble before[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, before);
        glDepthMask(GL_FALSE);
        renderer.Draw(mesh, true);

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
    TRenderer renderer(CurrentOfferUncompressed(), &GLTestContext::Resolve);
    renderer.PrepareMaterial(lit, checker.Pool);
    renderer.PrepareMesh(mesh);
    ResetState();
    glDepthMask(GL_FALSE);
    renderer.BeginBatch();
    renderer.Draw(mesh, true);
    renderer.EndBatch();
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
        TRenderer path = Offering(extensions);
        path.PrepareMaterial(lit, checker.Pool);
        path.PrepareMesh(mesh);
        ResetState();
        path.Draw(mesh, true);
        const std::vector<std::uint8_t> picture = gl.ReadPixels(0, 0, ViewSize, ViewSize);
        EXPECT_TRUE(picture != reference) << extensions;
        if (turned.empty()) {
            turned = picture;
        } else {
            EXPECT_TRUE(picture == turned);
        }
    }
    ASSERT_GT(renderer.BufferedVertexCount(mesh, 1), 0);
    const GLuint texture = renderer.TextureOf(lit);
    renderer.ReleaseMesh(mesh);
    renderer.ReleaseMaterial(lit);
    EXPECT_EQ(renderer.BufferedVertexCount(mesh, 1), 0);
    EXPECT_FALSE(glIsTexture(texture));
}

TEST(MeshDraw, PassSelectsGroupsByDepthWrites) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());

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
        TRenderer renderer = Offering(extensions ? "GL_EXT_vertex_array" : "");
        ResetState();
        renderer.Draw(mesh, true);
        EXPECT_EQ(PixelAt(gl, column(0), y), blue) << extensions;
        EXPECT_EQ(PixelAt(gl, column(1), y), red) << extensions;
        EXPECT_EQ(PixelAt(gl, column(2), y), black) << extensions;
        EXPECT_EQ(PixelAt(gl, column(3), y), black) << extensions;

        ResetState();
        renderer.Draw(mesh, false);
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
    TRenderer renderer = Offering("GL_EXT_vertex_array");
    mesh.Translation = {0.5f, 0.5f, 0};
    mesh.Scale = {0.25f, 0.25f, 1};
    ResetState();
    renderer.Draw(mesh, true);
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    EXPECT_NE(PixelAt(gl, ViewSize * 3 / 4, ViewSize * 3 / 4), black);
    EXPECT_EQ(PixelAt(gl, ViewSize / 2, ViewSize / 2), black);
    EXPECT_EQ(PixelAt(gl, ViewSize * 3 / 4 + 12, ViewSize * 3 / 4), black);
}

// A batch draws as its draws one by one, though it leaves client arrays and a material's state
// in place from one draw to the next: a run of flake-like draws of two materials, a group without
// material and one whose material is not prepared (both find depth writes on and hide what is drawn
// behind them), a textured square without texture coordinates after one with them, and a group
// without material under the light after a lit one (both read the current values) give the same
// picture in a batch as one by one, from buffer objects, from memory and from both.
TEST(MeshDraw, ABatchDrawsAsItsDrawsOneByOne) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());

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
    QImage twoTexels(2, 1, QImage::Format_RGB32);
    twoTexels.setPixel(0, 0, qRgb(250, 40, 40));
    twoTexels.setPixel(1, 0, qRgb(40, 40, 250));
    TPicturePool pool("two.png", twoTexels);
    TMaterial textured = additive({0.5f, 0.5f, 0.5f, 1}, 1);
    textured.TextureFile = "two.png";
    textured.Interpolation = false;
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
    const auto drawAll = [&](TRenderer& renderer, bool batched) {
        ResetState();
        glClearDepth(1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glNormal3f(0.6f, 0, 0.8f);
        if (batched) {
            renderer.BeginBatch();
        }
        for (const auto& draw : draws) {
            glPushMatrix();
            glTranslatef(draw.X, draw.Y, draw.Z);
            renderer.Draw(draw.Shape->Mesh, false);
            glPopMatrix();
        }
        if (batched) {
            renderer.EndBatch();
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        return gl.ReadPixels(0, 0, ViewSize, ViewSize);
    };

    const char* const buffers = "GL_EXT_vertex_array GL_ARB_vertex_buffer_object";
    const char* const memory = "GL_EXT_vertex_array";
    // On the buffer path, a mesh without buffers of its own draws from memory.
    const struct {
        const char* Name;
        const char* Extensions;
        bool OnlyColdBuffered;
    } paths[] = {
        {"buffer objects", buffers, false},
        {"from memory", memory, false},
        {"both", buffers, true},
    };
    for (const auto& path : paths) {
        TRenderer renderer = Offering(path.Extensions);
        renderer.PrepareMaterial(textured, pool.Pool);
        ASSERT_NE(renderer.TextureOf(textured), 0u);
        for (TShape& shape : shapes) {
            if (!path.OnlyColdBuffered || &shape == &coldShape) {
                renderer.PrepareMesh(shape.Mesh);
            }
        }
        const std::vector<std::uint8_t> oneByOne = drawAll(renderer, false);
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

        EXPECT_TRUE(drawAll(renderer, true) == oneByOne) << path.Name;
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
}

// Instances draw in any order, so only groups whose draws add to the framebuffer without depth
// writes, unlit and from buffer objects, are drawn so; a context without instanced arrays draws
// none. Drawn outside a batch, the instances leave the state as Draw does.
TEST(MeshDraw, InstancesOnlyWhereTheOrderCannotShow) {
    GLTestContext gl(ViewSize, ViewSize);
    ASSERT_TRUE(gl.Valid());
    TRenderer renderer(TGLOffer::OfCurrentContext(), &GLTestContext::Resolve);
    ASSERT_TRUE(renderer.DrawsInstances()) << "Mesa's software renderer draws instances";
    EXPECT_FALSE(TRenderer(TGLOffer::OpenGL11(), &GLTestContext::Resolve).DrawsInstances());

    const auto material = [](GLenum source, GLenum destination) {
        TMaterial m;
        m.Prepared = 1;
        m.Lighting = false;
        m.ZWrite = false;
        m.Blend = true;
        m.BlendSrc = source;
        m.BlendDst = destination;
        m.Color = {0.5f, 0.25f, 0, 1};
        return m;
    };
    struct {
        const char* Name;
        TMaterial Material;
        bool Prepare; // the mesh's buffers
        bool Instances;
    } cases[] = {
        {"adds", material(GL_ONE, GL_ONE), true, true},
        {"adds by alpha", material(GL_SRC_ALPHA, GL_ONE), true, true},
        {"without buffers", material(GL_ONE, GL_ONE), false, false},
        {"over", material(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), true, false},
        {"unblended",
         [&] {
             TMaterial m = material(GL_ONE, GL_ONE);
             m.Blend = false;
             return m;
         }(),
         true, false},
        {"lit",
         [&] {
             TMaterial m = material(GL_ONE, GL_ONE);
             m.Lighting = true;
             return m;
         }(),
         true, false},
        {"unprepared",
         [&] {
             TMaterial m = material(GL_ONE, GL_ONE);
             m.Prepared = 0;
             return m;
         }(),
         true, false},
    };
    for (auto& c : cases) {
        TMemoryStream stream = StreamOf("v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\ng a\nf 1 2 3\n"
                                        "g depth\nf 1 2 3\n");
        TMesh mesh;
        mesh.LoadFromStream(stream);
        mesh.BuildInterleaved();
        TMaterial depth = material(GL_ONE, GL_ONE);
        depth.ZWrite = true; // drawn in the other pass: it does not count
        depth.Blend = false;
        mesh.Groups[0].Material = &c.Material;
        mesh.Groups[1].Material = &depth;
        if (c.Prepare) {
            renderer.PrepareMesh(mesh);
        }
        EXPECT_EQ(renderer.CanDrawInstances(mesh, false), c.Instances) << c.Name;
        if (!c.Instances) {
            continue;
        }
        ResetState();
        // Two instances, the right one moved and the left one turned upside down.
        const std::vector<TRenderer::TPlacement> placements = {
            {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, -0.5f, 0, -1, 0, 0, 0, 0, 1, 0}};
        renderer.DrawInstances(mesh, false, placements);
        const auto right = PixelAt(gl, 48, 20), left = PixelAt(gl, 20, 44);
        EXPECT_EQ(right[0], 128) << c.Name;
        EXPECT_EQ(left[1], 64) << c.Name;
        EXPECT_EQ(PixelAt(gl, 20, 20)[0], 0) << c.Name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.Name;
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0) << c.Name;
        GLboolean depthMask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        EXPECT_TRUE(depthMask) << c.Name;
        for (GLenum array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY}) {
            EXPECT_FALSE(glIsEnabled(array)) << c.Name << ' ' << array;
        }
        renderer.ReleaseMesh(mesh);
        glDisable(GL_BLEND);
    }
}
