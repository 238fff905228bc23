// Tests of the scene: loading meshes and materials from an archive, binding by name, finding
// meshes, preparation and drawing by pass in a real OpenGL context.
#include "GLTestContext.h"
#include "Renderer.h"
#include "Scene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <QImage>

#include <array>
#include <string>

namespace {

// Puts the [FileType] section in front of the sections a test gives. With an empty body only that
// header remains, so the material sets no name, colour or texture.
std::string MaterialFile(const std::string& body) {
    return "[FileType]\nid=material\nversion=1.0\n" + body;
}

// A quad from x0 to x1 across the whole height, in clip coordinates, with one material.
std::string Quad(double x0, double x1, const std::string& material) {
    const std::string a = std::to_string(x0);
    const std::string b = std::to_string(x1);
    // The two triangles run 1-2-3 and 1-3-4, so corners 1 and 3 are used twice: six corners from
    // four vertices. PrepareBuildsTexturesAndDrawArrays counts on both numbers.
    return "v " + a + " -1 0\nv " + b + " -1 0\nv " + b + " 1 0\nv " + a + " 1 0\ng quad\nusemtl " +
           material + "\nf 1 2 3\nf 1 3 4\n";
}

std::string Png() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 255));
    return testsupport::EncodeImage(image, "PNG");
}

// 304 bytes in all, so a name cut to 255 bytes is nothing but the letter m and loses its ".obj".
const std::string LongName = std::string(300, 'm') + ".obj";

// Each test gets a fresh fixture, and with it its own directory, archive and resource. The tests
// that derive from it directly need no OpenGL context.
class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        // The five groups share one triangle and differ only in their usemtl line. C follows B
        // without a line of its own: if B's "late" carried over, C would end up with no material
        // instead of the unnamed one.
        const std::string groups = "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                   "g A\nusemtl red\nf 1 2 3\n"
                                   "g B\nusemtl late\nf 1 2 3\n"
                                   "g C\nf 1 2 3\n"
                                   "g D\nusemtl Red\nf 1 2 3\n"
                                   "g E\nusemtl red \nf 1 2 3\n";
        // A failed assertion here leaves SetUp before the source is added, and the test body is
        // then skipped. tex.mat names t.png, which is in the archive; absent-tex.mat names u.png,
        // which is not.
        ASSERT_TRUE(testsupport::WriteZip(
            Dir / "disc.zip",
            {{"red.mat", MaterialFile("[name]\nname=red\n[color]\nr=1\ng=0\nb=0\na=1\n")},
             {"red2.mat", MaterialFile("[name]\nname=red\n")},
             {"invalid.mat", "not a material file"},
             {"noname.mat", MaterialFile("")},
             {"late.mat", MaterialFile("[name]\nname=late\n")},
             {"flat.mat", MaterialFile("[name]\nname=flat\n[color]\nr=0\ng=1\nb=0\na=1\n"
                                       "[zwrite]\nenabled=false\n")},
             {"tex.mat", MaterialFile("[name]\nname=tex\n[texture]\nfile=t.png\n")},
             {"absent-tex.mat", MaterialFile("[name]\nname=absent\n[texture]\nfile=u.png\n")},
             {"t.png", Png()},
             {"groups.obj", groups},
             {"left.obj", Quad(-1, 0, "red")},
             {"right.obj", Quad(0, 1, "flat")},
             {LongName, groups}}));
        Resource.AddSource((Dir / "disc.zip").string());
    }

    testsupport::TempDir Dir;
    TResource Resource;
};

TEST_F(Scene, GroupsBindToTheFirstMaterialOfTheirNameLoadedBefore) {
    TScene scene;
    EXPECT_EQ(scene.MeshCount, 0);
    EXPECT_EQ(scene.MaterialCount, 0);
    // The load order fixes the indices used below: 0 and 1 are both named red, 2 is the invalid
    // file, 3 the nameless one. Loading succeeds even for invalid.mat, so true does not mean that
    // the contents were understood.
    for (const char* name : {"red.mat", "red2.mat", "invalid.mat", "noname.mat"}) {
        EXPECT_TRUE(scene.LoadMaterial(name, Resource)) << name;
    }
    EXPECT_FALSE(scene.LoadMaterial("missing.mat", Resource));
    ASSERT_EQ(scene.MaterialCount, 4);
    ASSERT_EQ(scene.Materials.size(), 4u);
    EXPECT_EQ(scene.Materials[2]->Name, ""); // not a material file: defaults, empty name
    EXPECT_TRUE(scene.Materials[2]->Lighting);

    // Groups are bound while the mesh loads. Loading late.mat afterwards must not reach back into
    // group B, so materials have to be loaded before the meshes that use them.
    ASSERT_TRUE(scene.LoadMesh("groups.obj", Resource));
    EXPECT_TRUE(scene.LoadMaterial("late.mat", Resource));
    EXPECT_FALSE(scene.LoadMesh("missing.obj", Resource));
    // The archive lookup respects letter case too, and neither failed load may leave an entry
    // behind: the count stays at 1.
    EXPECT_FALSE(scene.LoadMesh("Groups.obj", Resource));
    ASSERT_EQ(scene.MeshCount, 1);
    ASSERT_EQ(scene.Meshes.size(), 1u);

    const TMesh& mesh = *scene.Meshes[0];
    EXPECT_EQ(mesh.Name, "groups.obj");
    ASSERT_EQ(mesh.GroupCount, 5);
    // The table compares addresses, not names, since only the address tells the first "red" from
    // the second.
    const struct {
        const char* Group;
        TMaterial* Material;
    } expected[] = {
        {"A", scene.Materials[0].get()}, // the first of two named red
        {"B", nullptr},                  // "late" was loaded after the mesh
        {"C", scene.Materials[2].get()}, // no usemtl: the first material with an empty name
        {"D", nullptr},                  // letter case differs
        {"E", nullptr},                  // trailing blank
    };
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(mesh.Groups[g].Name, expected[g].Group);
        EXPECT_EQ(mesh.Groups[g].Material, expected[g].Material) << expected[g].Group;
    }
}

TEST_F(Scene, FindMeshByExactNameFirstLoadedWins) {
    TScene scene;
    EXPECT_EQ(scene.FindMesh("left.obj"), nullptr);
    ASSERT_TRUE(scene.LoadMesh("left.obj", Resource));
    // Loading the same file again adds a second mesh rather than reusing the first, hence the
    // count of 3 below.
    ASSERT_TRUE(scene.LoadMesh("left.obj", Resource));
    ASSERT_TRUE(scene.LoadMesh(LongName, Resource));
    ASSERT_EQ(scene.MeshCount, 3);
    EXPECT_EQ(scene.FindMesh("left.obj"), scene.Meshes[0].get());
    EXPECT_EQ(scene.FindMesh("Left.obj"), nullptr);
    EXPECT_EQ(scene.FindMesh(""), nullptr);
    // Mesh names are short strings: the member name is cut to 255 bytes.
    EXPECT_EQ(scene.Meshes[2]->Name, LongName.substr(0, 255));
    // The search compares the whole argument with the stored, cut name, so the 304-byte name finds
    // nothing. A caller with a long name has to cut it first.
    EXPECT_EQ(scene.FindMesh(LongName), nullptr);
    EXPECT_EQ(scene.FindMesh(LongName.substr(0, 255)), scene.Meshes[2].get());
}

// Adds a current OpenGL context and a renderer to the archive fixture. Both are members, so they
// exist before SetUp runs, and SetUp stops at once if the context is not valid.
class SceneGL : public Scene {
protected:
    static void SetUpTestSuite() { InitImageLibrary(); }

    void SetUp() override {
        ASSERT_TRUE(Context.Valid());
        Scene::SetUp();
        // With both matrices at identity, the coordinates written by Quad are clip coordinates,
        // which is what ties the sampled pixels to the quads.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Red, green, blue of the back buffer's pixel at x, y (from the bottom left).
    std::array<int, 3> Pixel(int x, int y) const {
        const std::vector<std::uint8_t> rgba = Context.ReadPixels(x, y, 1, 1);
        return {rgba[0], rgba[1], rgba[2]};
    }

    // The context has to be declared before the renderer: the renderer's initialiser asks for the
    // current context, and reverse destruction keeps the context until the renderer is gone.
    GLTestContext Context{64, 64};
    TRenderer Renderer{TGLOffer::OfCurrentContext(), &GLTestContext::Resolve};
};

TEST_F(SceneGL, PrepareBuildsTexturesAndDrawArrays) {
    TImagePool pool;
    ASSERT_TRUE(pool.Load("t.png", Resource));
    TScene scene;
    scene.ImagePool = &pool;
    for (const char* name : {"tex.mat", "absent-tex.mat", "red.mat"}) {
        ASSERT_TRUE(scene.LoadMaterial(name, Resource));
    }
    ASSERT_TRUE(scene.LoadMesh("left.obj", Resource));
    Renderer.Prepare(scene);
    EXPECT_EQ(scene.Materials[0]->Prepared, 1);
    EXPECT_GT(Renderer.TextureOf(*scene.Materials[0]), 0u);
    EXPECT_EQ(scene.Materials[1]->Prepared, 0); // its texture is not in the pool
    EXPECT_EQ(scene.Materials[2]->Prepared, 1);
    const TMesh& mesh = *scene.Meshes[0];
    ASSERT_EQ(mesh.GroupCount, 1);
    // The interleaved array still has every triangle corner, 2 x 3 = 6; only the buffer checked
    // below merges the shared ones.
    EXPECT_EQ(mesh.Groups[0].InterleavedCount, 6);
    EXPECT_EQ(Renderer.Path(), TDrawPath::Buffers);
    EXPECT_EQ(Renderer.BufferedVertexCount(mesh, 0), 4); // the two triangles share two corners

    // Without an image pool the textured material stays unprepared.
    TScene bare;
    ASSERT_TRUE(bare.LoadMaterial("tex.mat", Resource));
    ASSERT_TRUE(bare.LoadMaterial("red.mat", Resource));
    Renderer.Prepare(bare);
    EXPECT_EQ(bare.Materials[0]->Prepared, 0);
    EXPECT_EQ(bare.Materials[1]->Prepared, 1);

    // Released, the scene holds nothing of the context.
    const GLuint texture = Renderer.TextureOf(*scene.Materials[0]);
    // The texture's number is read before the release, because TextureOf gives 0 afterwards.
    // Asking glIsTexture about the old number shows that the texture itself was deleted and not
    // merely forgotten.
    Renderer.Release(scene);
    Renderer.Release(bare);
    EXPECT_EQ(Renderer.TextureOf(*scene.Materials[0]), 0u);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(Renderer.BufferedVertexCount(mesh, 0), 0);
}

// The pass flag selects meshes by their material's depth writing: true draws the red left half,
// false the green right half. The pool may stay empty because neither material names a texture.
TEST_F(SceneGL, DrawDrawsEveryMeshInItsPass) {
    TImagePool pool;
    TScene scene;
    scene.ImagePool = &pool;
    ASSERT_TRUE(scene.LoadMaterial("red.mat", Resource));  // depth writes: the true pass
    ASSERT_TRUE(scene.LoadMaterial("flat.mat", Resource)); // no depth writes: the false pass
    ASSERT_TRUE(scene.LoadMesh("left.obj", Resource));
    ASSERT_TRUE(scene.LoadMesh("right.obj", Resource));
    Renderer.Prepare(scene);

    const struct {
        bool Pass;
        std::array<int, 3> Left;
        std::array<int, 3> Right;
    } cases[] = {
        {true, {255, 0, 0}, {0, 0, 0}},
        {false, {0, 0, 0}, {0, 255, 0}},
    };
    for (const auto& c : cases) {
        glClearColor(0, 0, 0, 1);
        // Without clearing between passes, the red half of the first would still be there when the
        // second expects black on the left.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Renderer.Draw(scene, c.Pass);
        glFinish();
        // The window is 64 pixels wide, so clip x from -1 to 0 covers columns 0 to 31 and 0 to 1
        // covers 32 to 63. Columns 16 and 48 lie well inside each half, away from the shared edge.
        EXPECT_EQ(Pixel(16, 32), c.Left) << c.Pass;
        EXPECT_EQ(Pixel(48, 32), c.Right) << c.Pass;
    }
    // OpenGL keeps an error flag until it is read, so one check at the end covers preparation and
    // both passes.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
