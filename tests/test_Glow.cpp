// The glow of the view in a real context: what the four offset passes put into the textures,
// drawn into a framebuffer object and into the back buffer alike; the texels the scene can
// cover; what the composite adds; that the full-size picture replaces the small passes; and that
// the snow is drawn at full size but never glows.
#include "Glow.h"

#include "DiscMesh.h"
#include "GLTestContext.h"
#include "PresentSupport.h"
#include "Resource.h"
#include "Scene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Width = 396;
constexpr int Height = 330;

class Glow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Gl.Valid());
        const TGLOffer offer = TGLOffer::OfCurrentContext();
        Renderer = std::make_unique<TRenderer>(offer, &GLTestContext::Resolve);
        ASSERT_TRUE(Renderer->SumsGlowInOnePass()) << "the test context has fragment programs";
        TGLOffer withoutPrograms = offer;
        withoutPrograms.Extensions = " GL_ARB_multitexture GL_EXT_vertex_array";
        Layered = std::make_unique<TRenderer>(withoutPrograms, &GLTestContext::Resolve);
        ASSERT_FALSE(Layered->SumsGlowInOnePass());
        for (auto& texture : Textures) {
            texture = std::make_unique<TTexture>(64, 64);
        }
        Target = TOffscreenFramebuffer::Create(*Renderer, 4 * 64, Height);
        ASSERT_NE(Target, nullptr) << "the test context has framebuffer objects";
        // Both matrices identity: object coordinates are normalised device coordinates.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
    }

    // A scene loaded from a real archive the way start-up loads it.
    void LoadScene(const std::vector<testsupport::ZipMember>& members) {
        ASSERT_TRUE(testsupport::WriteZip(Dir / "disc.zip", members));
        Resource.AddSource((Dir / "disc.zip").string());
        for (const auto& member : members) {
            ASSERT_TRUE(Scene.LoadMesh(member.Name, Resource));
        }
        Renderer->Prepare(Scene);
    }

    // A lit sphere in perspective, whose edges and shading show any other rounding or row order.
    void LoadLitSphere() {
        TObjBuilder sphere("a sphere");
        sphere.Group("ball", "none");
        AddSphere(sphere, {3, 1, 0}, 6, 10, 14, 1, 1);
        LoadScene({{"ball.obj", sphere.Text()}});
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60, double(Width) / Height, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        gluLookAt(0, 8, 20, 0, 0, 0, 0, 1, 0);
    }

    void TearDown() override {
        if (Renderer != nullptr) {
            Renderer->Release(Scene);
        }
    }

    void FillTexture(TTexture& texture, std::uint8_t value) {
        const std::vector<std::uint8_t> texels(64 * 64 * 4, value);
        texture.Bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }

    static std::vector<std::uint8_t> Texels(TTexture& texture) {
        std::vector<std::uint8_t> texels(64 * 64 * 4);
        texture.Bind();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    // Red of the view at a point given in normalised device coordinates.
    int ViewRed(float x, float y) const {
        const int px = static_cast<int>((x + 1) / 2 * Width);
        const int py = static_cast<int>((y + 1) / 2 * Height);
        return Gl.ReadPixels(px, py, 1, 1)[0];
    }

    GLTestContext Gl{Width, Height};
    testsupport::TempDir Dir;
    TResource Resource;
    TScene Scene;
    // The context's renderer, and one that adds the glow layers one by one.
    std::unique_ptr<TRenderer> Renderer;
    std::unique_ptr<TRenderer> Layered;
    TGlowTextures Textures;
    std::unique_ptr<TOffscreenFramebuffer> Target;
    // Both ways of adding the glow layers.
    std::vector<TRenderer*> Composites() const { return {Renderer.get(), Layered.get()}; }
    // The two ways of drawing the passes: the offscreen framebuffer and the back buffer.
    std::vector<TOffscreenFramebuffer*> Paths() const { return {Target.get(), nullptr}; }
};

const char* PathName(const TOffscreenFramebuffer* target) {
    return target != nullptr ? "framebuffer object" : "back buffer";
}

// Red of a texel at a point given in normalised device coordinates of the small pass.
int TexelRed(const std::vector<std::uint8_t>& texels, float x, float y) {
    const int tx = static_cast<int>((x + 1) / 2 * 64);
    const int ty = static_cast<int>((y + 1) / 2 * 64);
    return texels[(ty * 64 + tx) * 4];
}

} // namespace

TEST_F(Glow, EmptySceneLeavesTexturesBlackAndAddsNothing) {
    for (TOffscreenFramebuffer* target : Paths()) {
        SCOPED_TRACE(PathName(target));
        for (auto& texture : Textures) {
            FillTexture(*texture, 255); // last frame's picture must not survive
        }
        RenderFrame(*Renderer, &Scene, Textures, target, Width, Height, nullptr);
        for (std::size_t i = 0; i < Textures.size(); ++i) {
            const auto texels = Texels(*Textures[i]);
            int lit = 0;
            for (std::size_t t = 0; t < texels.size(); t += 4) {
                lit += (texels[t] | texels[t + 1] | texels[t + 2]) != 0;
            }
            EXPECT_EQ(lit, 0) << "texture " << i;
            EXPECT_TRUE(Textures[i]->Lit.Empty()) << "texture " << i;
        }
        const auto view = Gl.ReadPixels(0, 0, Width, Height);
        for (std::size_t p = 0; p < view.size(); p += 4) {
            ASSERT_EQ(view[p] | view[p + 1] | view[p + 2], 0) << "pixel " << p / 4;
        }
    }
}

TEST_F(Glow, CompositeAddsPointSixClamped) {
    for (auto& texture : Textures) {
        FillTexture(*texture, 255);
    }
    glDisable(GL_LIGHTING);
    // The view holds 0.2 on its left half and 0.6 on its right half.
    glEnable(GL_SCISSOR_TEST);
    for (const auto& [x, grey] : {std::pair{0, 0.2f}, std::pair{Width / 2, 0.6f}}) {
        glScissor(x, 0, Width / 2, Height);
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    const std::vector<std::uint8_t> background = Gl.ReadPixels(0, 0, Width, Height);
    for (TRenderer* renderer : Composites()) {
        SCOPED_TRACE(renderer->SumsGlowInOnePass() ? "one pass" : "layer by layer");
        glDrawPixels(Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, background.data());
        glMatrixMode(GL_PROJECTION);
        glTranslatef(0.3f, 0, 0); // the composite loads its own identity matrices

        DrawGlowComposite(*renderer, Textures);

        EXPECT_NEAR(ViewRed(-0.5f, 0), 204, 2); // 0.2 + 4 x 0.15
        EXPECT_NEAR(ViewRed(-0.99f, -0.99f), 204, 2);
        EXPECT_EQ(ViewRed(0.5f, 0), 255); // 0.6 + 0.6, clamped
        EXPECT_EQ(ViewRed(0.99f, 0.99f), 255);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
        GLint unit = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ(unit, GL_TEXTURE0);
        for (GLenum matrix : {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX}) {
            GLfloat m[16];
            glGetFloatv(matrix, m);
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
            }
        }
    }
}

// Summed in one pass, the four layers round once: each channel within 2 levels of the layers
// added one by one, over any background, also where the layers are lit in different places
// (the pass covers every layer's pixels, and a layer adds nothing outside its own).
TEST_F(Glow, OnePassSumIsWithinTwoLevelsOfTheLayers) {
    glDisable(GL_LIGHTING);
    for (std::size_t i = 0; i < Textures.size(); ++i) {
        // Layer i: a pattern of its own in one quadrant, black elsewhere.
        std::vector<std::uint8_t> texels(64 * 64 * 4, 0);
        const int x0 = (i % 2) * 32, y0 = int(i / 2) * 32;
        for (int y = y0; y < y0 + 32; ++y) {
            for (int x = x0; x < x0 + 32; ++x) {
                std::uint8_t* t = &texels[static_cast<std::size_t>(y * 64 + x) * 4];
                t[0] = std::uint8_t(x * 7 + y * 3 + i * 50);
                t[1] = std::uint8_t(x * y + i);
                t[2] = std::uint8_t(255 - y * 5);
                t[3] = 255;
            }
        }
        Textures[i]->Bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        Textures[i]->Lit = {x0, y0, x0 + 31, y0 + 31};
    }
    std::vector<std::uint8_t> background(static_cast<std::size_t>(Width) * Height * 4);
    for (std::size_t p = 0; p < background.size(); ++p) {
        background[p] = std::uint8_t(p * 13 % 97);
    }
    std::vector<std::vector<std::uint8_t>> views;
    for (TRenderer* renderer : Composites()) {
        glViewport(0, 0, Width, Height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRasterPos2f(-1, -1);
        glDrawPixels(Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, background.data());
        DrawGlowComposite(*renderer, Textures);
        views.push_back(Gl.ReadPixels(0, 0, Width, Height));
    }
    int largest = 0, lit = 0;
    for (std::size_t p = 0; p < views[0].size(); p += 4) {
        for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::abs(int(views[0][p + c]) - int(views[1][p + c])));
        }
        lit += views[1][p] != background[p] ? 1 : 0;
    }
    EXPECT_LE(largest, 2);
    EXPECT_GT(lit, Width * Height / 2);
}

// The composite limits each texture to the pixels that its lit texels reach. A glow of a
// single bright texel, anywhere and at the repeating edges too, must add exactly what the
// whole texture adds.
TEST_F(Glow, CompositeOfTheLitBoxEqualsTheWholeTexture) {
    glDisable(GL_LIGHTING);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 63}, std::pair{0, 63},
                               std::pair{63, 0}, std::pair{31, 17}, std::pair{1, 62}}) {
        SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
        const std::uint8_t bright[4] = {255, 204, 153, 255};
        for (auto& texture : Textures) {
            FillTexture(*texture, 0);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bright);
        }
        for (TRenderer* renderer : Composites()) {
            SCOPED_TRACE(renderer->SumsGlowInOnePass() ? "one pass" : "layer by layer");
            std::vector<std::vector<std::uint8_t>> views;
            for (const TTexelBox lit : {TTexelBox{x, y, x, y}, TTexelBox{0, 0, 63, 63}}) {
                for (auto& texture : Textures) {
                    texture->Lit = lit;
                }
                glViewport(0, 0, Width, Height);
                glClear(GL_COLOR_BUFFER_BIT);
                DrawGlowComposite(*renderer, Textures);
                views.push_back(Gl.ReadPixels(0, 0, Width, Height));
            }
            EXPECT_TRUE(views[0] == views[1]);
        }
        std::vector<std::vector<std::uint8_t>> views{Gl.ReadPixels(0, 0, Width, Height)};
        std::size_t reached = 0;
        for (std::size_t p = 0; p < views[0].size(); p += 4) {
            reached += views[0][p] != 0 ? 1 : 0;
        }
        EXPECT_GT(reached, 20u);
    }
    const TPixelSpan none = LitSpan(0, -1, 64, Width);
    EXPECT_EQ(none.End - none.Begin, 0);
}

// Each pass's Lit holds every texel that the scene lit there, without reading a pixel back, and
// spares the rest of a small object's texture; the composite of those boxes equals the
// composite of the whole textures.
TEST_F(Glow, LitBoxHoldsEveryTexelThePassesLit) {
    glDisable(GL_LIGHTING);
    struct TCase {
        const char* Name;
        float X0, Y0, X1, Y1; // a white rectangle, in normalised device coordinates
    };
    const TCase cases[] = {
        {"small, in the middle", -0.05f, -0.1f, 0.05f, 0.02f},
        {"at the left edge", -1.0f, 0.2f, -0.9f, 0.3f},
        {"in the top right corner", 0.93f, 0.93f, 1.0f, 1.0f},
        {"across the bottom edge", -0.3f, -1.2f, 0.2f, -0.95f},
        {"outside on the right", 1.7f, -0.2f, 1.9f, 0.2f},
        {"over everything", -1.6f, -1.6f, 1.6f, 1.6f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScene scene;
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::WriteZip(
            dir / "disc.zip", {{"r.obj", testsupport::RectangleObj(c.X0, c.Y0, c.X1, c.Y1)}}));
        TResource resource;
        resource.AddSource((dir / "disc.zip").string());
        ASSERT_TRUE(scene.LoadMesh("r.obj", resource));
        Renderer->Prepare(scene);
        for (TOffscreenFramebuffer* target : Paths()) {
            SCOPED_TRACE(PathName(target));
            DrawGlowPasses(*Renderer, &scene, Textures, target, Width, Height);
            for (std::size_t i = 0; i < Textures.size(); ++i) {
                const TTexelBox& lit = Textures[i]->Lit;
                const auto texels = Texels(*Textures[i]);
                int outside = 0, inside = 0;
                for (int y = 0; y < 64; ++y) {
                    for (int x = 0; x < 64; ++x) {
                        if (texels[static_cast<std::size_t>(y * 64 + x) * 4] != 0) {
                            const bool in =
                                x >= lit.X0 && x <= lit.X1 && y >= lit.Y0 && y <= lit.Y1;
                            (in ? inside : outside) += 1;
                        }
                    }
                }
                EXPECT_EQ(outside, 0) << "texture " << i;
                if (inside > 0 && inside < 64) {
                    // A small object spares most of the texture.
                    EXPECT_LT((lit.X1 - lit.X0 + 1) * (lit.Y1 - lit.Y0 + 1), 400)
                        << "texture " << i;
                }
            }
            std::array<TTexelBox, 4> found;
            for (std::size_t i = 0; i < Textures.size(); ++i) {
                found[i] = Textures[i]->Lit;
            }
            for (TRenderer* renderer : Composites()) {
                std::vector<std::vector<std::uint8_t>> views;
                for (bool bounded : {true, false}) {
                    for (std::size_t i = 0; i < Textures.size(); ++i) {
                        Textures[i]->Lit = bounded ? found[i] : TTexelBox{0, 0, 63, 63};
                    }
                    glViewport(0, 0, Width, Height);
                    glClear(GL_COLOR_BUFFER_BIT);
                    DrawGlowComposite(*renderer, Textures);
                    views.push_back(Gl.ReadPixels(0, 0, Width, Height));
                }
                EXPECT_TRUE(views[0] == views[1]);
            }
        }
        Renderer->Release(scene);
    }
}

// Under a perspective, a box that reaches the eye's plane has no bounded picture: the whole
// texture counts as lit.
TEST_F(Glow, BoxAtTheEyeLightsTheWholeTexture) {
    const char* const obj = "v -0.5 -0.5 -3\nv 0.5 -0.5 -3\nv 0 0.5 0.5\ng near\nf 1 2 3\n";
    LoadScene({{"near.obj", obj}});
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    const TTexelBox lit = SceneTexels(&Scene, 64, 64);
    EXPECT_EQ(lit.X0, 0);
    EXPECT_EQ(lit.Y0, 0);
    EXPECT_EQ(lit.X1, 63);
    EXPECT_EQ(lit.Y1, 63);
}

// The offscreen framebuffer draws the passes as the back buffer does, texel for texel: a lit
// sphere in perspective, whose edges and shading show any other rounding or row order.
TEST_F(Glow, BothPathsGiveTheSameTextures) {
    LoadLitSphere();
    std::vector<std::vector<std::uint8_t>> texels[2];
    TTexelBox lit[2][4];
    for (int path = 0; path < 2; ++path) {
        DrawGlowPasses(*Renderer, &Scene, Textures, Paths()[path], Width, Height);
        for (std::size_t i = 0; i < Textures.size(); ++i) {
            texels[path].push_back(Texels(*Textures[i]));
            lit[path][i] = Textures[i]->Lit;
        }
    }
    for (std::size_t i = 0; i < Textures.size(); ++i) {
        int differing = 0, shown = 0;
        for (std::size_t t = 0; t < texels[0][i].size(); t += 4) {
            differing += std::memcmp(&texels[0][i][t], &texels[1][i][t], 3) != 0 ? 1 : 0;
            shown += texels[0][i][t] != 0 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "texture " << i;
        EXPECT_GT(shown, 200) << "texture " << i;
        EXPECT_EQ(lit[0][i].X0, lit[1][i].X0);
        EXPECT_EQ(lit[0][i].Y0, lit[1][i].Y0);
        EXPECT_EQ(lit[0][i].X1, lit[1][i].X1);
        EXPECT_EQ(lit[0][i].Y1, lit[1][i].Y1);
    }
    glDisable(GL_LIGHTING);
}

// Where the renderer sums the layers before the composite, each pass is drawn into its texture
// itself, upside down: texel for texel the copied layer with its rows reversed. The sum is the
// four copied layers added and weighted, rounded once, and lit where any of them is.
TEST_F(Glow, SummedPassesAreTheCopiedLayersAddedOnce) {
    ASSERT_TRUE(Renderer->SumsGlowLayers()) << "the test context has fragment programs";
    LoadLitSphere();
    ASSERT_FALSE(DrawGlowPasses(*Renderer, &Scene, Textures, Target.get(), Width, Height));
    std::vector<std::vector<std::uint8_t>> copied;
    TTexelBox lit;
    for (const auto& texture : Textures) {
        copied.push_back(Texels(*texture));
        lit = lit.Joined(texture->Lit);
    }
    TTexture sum(64, 64, GL_RGBA16);
    ASSERT_TRUE(DrawGlowPasses(*Renderer, &Scene, Textures, Target.get(), Width, Height, &sum));
    glDisable(GL_LIGHTING);
    for (std::size_t i = 0; i < Textures.size(); ++i) {
        const auto drawn = Texels(*Textures[i]);
        int differing = 0, shown = 0;
        for (int t = 0; t < 64; ++t) {
            for (int s = 0; s < 64; ++s) {
                const auto* a = &drawn[static_cast<std::size_t>((63 - t) * 64 + s) * 4];
                const auto* b = &copied[i][static_cast<std::size_t>(t * 64 + s) * 4];
                differing += std::memcmp(a, b, 3) != 0 ? 1 : 0;
                shown += b[0] != 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << "texture " << i;
        EXPECT_GT(shown, 200) << "texture " << i;
    }
    std::vector<std::uint16_t> summed(64 * 64 * 4);
    sum.Bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT, summed.data());
    int largest = 0;
    for (std::size_t p = 0; p < summed.size(); p += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            double expected = 0;
            for (const auto& layer : copied) {
                expected += layer[p + c] / 255.0;
            }
            expected = std::min(expected * GlowWeight, 1.0) * 65535;
            largest = std::max(largest, int(std::abs(summed[p + c] - expected) + 0.5));
        }
    }
    EXPECT_LE(largest, 1) << "in 16-bit levels";
    EXPECT_EQ(sum.Lit.X0, lit.X0);
    EXPECT_EQ(sum.Lit.Y0, lit.Y0);
    EXPECT_EQ(sum.Lit.X1, lit.X1);
    EXPECT_EQ(sum.Lit.Y1, lit.Y1);
}

TEST_F(Glow, OffsetPassesFullPictureAndSnow) {
    // A white square in the upper right of the view; the snow is a white square upper left.
    LoadScene({{"square.obj", testsupport::RectangleObj(0.3f, 0.3f, 1, 1)}});
    auto snowMesh = testsupport::MeshFromObj(testsupport::RectangleObj(-1, 0.3f, -0.3f, 1));
    for (TOffscreenFramebuffer* target : Paths()) {
        SCOPED_TRACE(PathName(target));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1); // the composite leaves its grey
        int snowCalls = 0;
        RenderFrame(*Renderer, &Scene, Textures, target, Width, Height, [&] {
            ++snowCalls;
            Renderer->Draw(*snowMesh, false);
        });
        EXPECT_EQ(snowCalls, 1);

        // Each small pass shifts the square half a unit up, right, down and left.
        struct TexelCase {
            float WhiteX, WhiteY, BlackX, BlackY;
        };
        const TexelCase shifted[4] = {{0.6f, 0.9f, 0.6f, 0.5f},
                                      {0.9f, 0.6f, 0.5f, 0.6f},
                                      {0.6f, 0.0f, 0.6f, 0.8f},
                                      {0.0f, 0.6f, 0.8f, 0.6f}};
        for (int i = 0; i < 4; ++i) {
            const auto texels = Texels(*Textures[i]);
            EXPECT_EQ(TexelRed(texels, shifted[i].WhiteX, shifted[i].WhiteY), 255)
                << "texture " << i;
            EXPECT_EQ(TexelRed(texels, shifted[i].BlackX, shifted[i].BlackY), 0) << "texture " << i;
            // The snow square would lie here in every pass; it is not drawn into the glow.
            EXPECT_EQ(TexelRed(texels, -0.8f, 0.8f), 0) << "texture " << i;
        }

        EXPECT_EQ(ViewRed(0.6f, 0.6f), 255);     // the square itself
        EXPECT_NEAR(ViewRed(0.1f, 0.6f), 38, 3); // only the left-shifted glow: 0.15
        EXPECT_EQ(ViewRed(-0.6f, 0.6f), 255);    // the snow, drawn at full size
        EXPECT_EQ(ViewRed(-0.6f, 0.0f), 0);      // where its glow would fall: nothing
        // The passes lay side by side in the lower 64 rows of the back buffer, where they are
        // drawn there (the square shifted left lies at about pixel (40, 55) of the last one);
        // the full-size picture replaced them.
        for (int cell = 0; cell < 4; ++cell) {
            EXPECT_EQ(Gl.ReadPixels(cell * 64 + 40, 55, 1, 1)[0], 0) << "cell " << cell;
            EXPECT_EQ(Gl.ReadPixels(cell * 64 + 10, 10, 1, 1)[0], 0) << "cell " << cell;
        }
        // Drawing and reading go to the window's framebuffer again, and the front faces are
        // counter-clockwise as before.
        GLint bound = -1, front = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(bound, 0);
        EXPECT_EQ(front, GL_CCW);
    }
}
