// The glow of the view in a real context: what the four offset passes put into the textures,
// what the composite adds, that the full-size picture replaces the last small pass, and that
// the snow is drawn at full size but never glows.
#include "Glow.h"

#include "GLTestContext.h"
#include "PresentSupport.h"
#include "Resource.h"
#include "Scene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

constexpr int Width = 396;
constexpr int Height = 330;

class Glow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Gl.Valid());
        SetProcResolver(&GLTestContext::Resolve);
        for (auto& texture : Textures) {
            texture = std::make_unique<TTexture>(64, 64);
        }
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
        Scene.Prepare();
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
    TGlowTextures Textures;
};

// Red of a texel at a point given in normalised device coordinates of the small pass.
int TexelRed(const std::vector<std::uint8_t>& texels, float x, float y) {
    const int tx = static_cast<int>((x + 1) / 2 * 64);
    const int ty = static_cast<int>((y + 1) / 2 * 64);
    return texels[(ty * 64 + tx) * 4];
}

} // namespace

TEST_F(Glow, EmptySceneLeavesTexturesBlackAndAddsNothing) {
    for (auto& texture : Textures) {
        FillTexture(*texture, 255); // last frame's picture must not survive
    }
    RenderFrame(&Scene, Textures, Width, Height, nullptr);
    for (std::size_t i = 0; i < Textures.size(); ++i) {
        const auto texels = Texels(*Textures[i]);
        int lit = 0;
        for (std::size_t t = 0; t < texels.size(); t += 4) {
            lit += (texels[t] | texels[t + 1] | texels[t + 2]) != 0;
        }
        EXPECT_EQ(lit, 0) << "texture " << i;
    }
    const auto view = Gl.ReadPixels(0, 0, Width, Height);
    for (std::size_t p = 0; p < view.size(); p += 4) {
        ASSERT_EQ(view[p] | view[p + 1] | view[p + 2], 0) << "pixel " << p / 4;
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
    glMatrixMode(GL_PROJECTION);
    glTranslatef(0.3f, 0, 0); // the composite loads its own identity matrices

    DrawGlowComposite(Textures);

    EXPECT_NEAR(ViewRed(-0.5f, 0), 204, 2); // 0.2 + 4 x 0.15
    EXPECT_NEAR(ViewRed(-0.99f, -0.99f), 204, 2);
    EXPECT_EQ(ViewRed(0.5f, 0), 255); // 0.6 + 0.6, clamped
    EXPECT_EQ(ViewRed(0.99f, 0.99f), 255);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    for (GLenum matrix : {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX}) {
        GLfloat m[16];
        glGetFloatv(matrix, m);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
        }
    }
}

// The composite limits each texture to the pixels that its lit texels reach. A glow of a
// single bright texel, anywhere and at the repeating edges too, must add exactly what the
// whole texture adds: the measured box (from a copy of the framebuffer) against the whole one.
TEST_F(Glow, CompositeOfMeasuredLitTexelsEqualsTheWholeTexture) {
    glDisable(GL_LIGHTING);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 63}, std::pair{0, 63},
                               std::pair{63, 0}, std::pair{31, 17}, std::pair{1, 62}}) {
        SCOPED_TRACE(testing::Message() << "texel " << x << ", " << y);
        glViewport(0, 0, 64, 64);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, 1, 1);
        glClearColor(1, 0.8f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        for (auto& texture : Textures) {
            texture->CopyFromFramebuffer(0, 0, 64, 64);
            EXPECT_EQ(texture->Lit.X0, x);
            EXPECT_EQ(texture->Lit.X1, x);
            EXPECT_EQ(texture->Lit.Y0, y);
            EXPECT_EQ(texture->Lit.Y1, y);
        }
        std::vector<std::vector<std::uint8_t>> views;
        for (bool measured : {true, false}) {
            if (!measured) {
                for (auto& texture : Textures) {
                    texture->Lit = {0, 0, 63, 63};
                }
            }
            glViewport(0, 0, Width, Height);
            glClear(GL_COLOR_BUFFER_BIT);
            DrawGlowComposite(Textures);
            views.push_back(Gl.ReadPixels(0, 0, Width, Height));
        }
        EXPECT_TRUE(views[0] == views[1]);
        std::size_t reached = 0;
        for (std::size_t p = 0; p < views[0].size(); p += 4) {
            reached += views[0][p] != 0 ? 1 : 0;
        }
        EXPECT_GT(reached, 20u);
    }
    // A black copy reaches no pixel.
    glViewport(0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT);
    Textures[0]->CopyFromFramebuffer(0, 0, 64, 64);
    EXPECT_TRUE(Textures[0]->Lit.Empty());
    const TPixelSpan none = LitSpan(Textures[0]->Lit.X0, Textures[0]->Lit.X1, 64, Width);
    EXPECT_EQ(none.End - none.Begin, 0);
}

TEST_F(Glow, OffsetPassesFullPictureAndSnow) {
    // A white square in the upper right of the view; the snow is a white square upper left.
    LoadScene({{"square.obj", testsupport::RectangleObj(0.3f, 0.3f, 1, 1)}});
    auto snowMesh = testsupport::MeshFromObj(testsupport::RectangleObj(-1, 0.3f, -0.3f, 1));
    int snowCalls = 0;
    RenderFrame(&Scene, Textures, Width, Height, [&] {
        ++snowCalls;
        snowMesh->Draw(false);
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
        EXPECT_EQ(TexelRed(texels, shifted[i].WhiteX, shifted[i].WhiteY), 255) << "texture " << i;
        EXPECT_EQ(TexelRed(texels, shifted[i].BlackX, shifted[i].BlackY), 0) << "texture " << i;
        // The snow square would lie here in every pass; it is not drawn into the glow.
        EXPECT_EQ(TexelRed(texels, -0.8f, 0.8f), 0) << "texture " << i;
    }

    EXPECT_EQ(ViewRed(0.6f, 0.6f), 255);     // the square itself
    EXPECT_NEAR(ViewRed(0.1f, 0.6f), 38, 3); // only the left-shifted glow: 0.15
    EXPECT_EQ(ViewRed(-0.6f, 0.6f), 255);    // the snow, drawn at full size
    EXPECT_EQ(ViewRed(-0.6f, 0.0f), 0);      // where its glow would fall: nothing
    // The lower-left 64 x 64 pixels held the last small pass (the square shifted left lies at
    // about pixel (40, 55) there); the full-size picture replaced it.
    EXPECT_EQ(Gl.ReadPixels(40, 55, 1, 1)[0], 0);
    EXPECT_EQ(Gl.ReadPixels(10, 10, 1, 1)[0], 0);
}
