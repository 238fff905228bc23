// Render targets in a real context: the textures' creation state, copies from the framebuffer,
// binding and deletion; the offscreen framebuffer.
#include "RenderTexture.h"
#include "Renderer.h"

#include "GLTestContext.h"
#include "Mesh.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using TRgba = std::array<std::uint8_t, 4>;

// Fills a rectangle through the scissor test, since glClear ignores the viewport; y counts from
// the bottom. For example, x 32 and width 32 fill columns 32 to 63. The clear colour stays changed
// afterwards, so a later glClear must set its own.
void ClearRect(int x, int y, int width, int height, float r, float g, float b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Reads level 0 as tightly packed RGBA bytes, bottom row first. The buffer is sized from Width and
// Height, which must match the level GL holds, because glGetTexImage writes the entire level. The
// texture is left bound, so a test of the binding must query it before calling this.
std::vector<std::uint8_t> TextureImage(const TTexture& texture) {
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(texture.Width) * texture.Height * 4);
    glBindTexture(GL_TEXTURE_2D, texture.Handle);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// Picks one pixel from an RGBA image whose rows are width pixels long. With width 64, x 31 and y
// 63 the offset is (63 * 64 + 31) * 4 = 16252. Nothing checks the range, so x and y must lie
// inside the image.
TRgba At(const std::vector<std::uint8_t>& image, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

} // namespace

TEST(TextureCreate, StateAfterCreation) {
    // Declared before the texture and so destroyed after it: deleting the texture needs a live
    // context.
    GLTestContext gl;
    ASSERT_TRUE(gl.Valid());
    // Texturing is off by default in GL, so it is switched on first; otherwise the check below
    // could not show that creation turns it off.
    glEnable(GL_TEXTURE_2D);
    TTexture texture(64, 32);
    EXPECT_NE(texture.Handle, 0u);
    EXPECT_EQ(texture.Width, 64);
    EXPECT_EQ(texture.Height, 32);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.Handle);

    GLint value = 0;
    // These queries read whichever texture is bound, which the check above has established. GL's
    // default minifying filter uses mipmaps and would leave a texture with a single level
    // incomplete.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 64);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 32);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &value);
    EXPECT_GT(value, 0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 0); // one level only
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TextureCopy, WholeAndPartialCopies) {
    GLTestContext gl(128, 128);
    ASSERT_TRUE(gl.Valid());
    TTexture texture(64, 64);

    // The whole 64 x 64 corner: left half red, right half blue, and something else beyond it.
    ClearRect(0, 0, 128, 128, 1, 1, 1);
    ClearRect(0, 0, 32, 64, 1, 0, 0);
    ClearRect(32, 0, 32, 64, 0, 0, 1);
    texture.CopyFromFramebuffer(0, 0, 64, 64);
    const std::vector<std::uint8_t> whole = TextureImage(texture);
    EXPECT_EQ(whole, gl.ReadPixels(0, 0, 64, 64));
    // The two samples sit on either side of the colour edge, in the top and bottom rows, so a copy
    // shifted by one column shows up.
    EXPECT_EQ(At(whole, 64, 31, 63), (TRgba{255, 0, 0, 255}));
    EXPECT_EQ(At(whole, 64, 32, 0), (TRgba{0, 0, 255, 255}));

    // A smaller rectangle from elsewhere replaces only the lower-left texels.
    ClearRect(40, 50, 16, 8, 0, 1, 0);
    // Unbinding first makes the query below prove that the copy binds the texture itself.
    glBindTexture(GL_TEXTURE_2D, 0);
    texture.CopyFromFramebuffer(40, 50, 16, 8);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.Handle);
    const std::vector<std::uint8_t> part = TextureImage(texture);
    // The 16 x 8 copy must cover texels 0 to 15 across and 0 to 7 up. Texels (0, 0) and (15, 7)
    // are its corners; (16, 0) and (0, 8) lie just outside and keep the earlier red.
    EXPECT_EQ(At(part, 64, 0, 0), (TRgba{0, 255, 0, 255}));
    EXPECT_EQ(At(part, 64, 15, 7), (TRgba{0, 255, 0, 255}));
    EXPECT_EQ(At(part, 64, 16, 0), (TRgba{255, 0, 0, 255}));
    EXPECT_EQ(At(part, 64, 0, 8), (TRgba{255, 0, 0, 255}));
    EXPECT_EQ(At(part, 64, 40, 60), (TRgba{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TextureCopy, MagnifiesWithLinearFiltering) {
    GLTestContext gl(128, 128);
    ASSERT_TRUE(gl.Valid());
    TTexture texture(64, 64);
    ClearRect(0, 0, 32, 64, 1, 0, 0);
    ClearRect(32, 0, 32, 64, 0, 0, 1);
    texture.CopyFromFramebuffer(0, 0, 64, 64);

    // Draw the texture over the whole 128 x 128 view: each texel covers two pixels.
    glClearColor(0, 0, 0, 1);
    // The framebuffer still holds the red and blue source picture, which would pass for a drawn
    // quad in the lower-left corner if it were not wiped.
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Enabled only now, because creating a texture turns texturing off and Bind does not turn it
    // on.
    glEnable(GL_TEXTURE_2D);
    texture.Bind();
    // GL_REPLACE takes the texel colour as it is, without multiplying it by the current vertex
    // colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);

    const std::vector<std::uint8_t> row = gl.ReadPixels(0, 64, 128, 1);
    EXPECT_EQ(At(row, 128, 10, 0), (TRgba{255, 0, 0, 255}));
    EXPECT_EQ(At(row, 128, 120, 0), (TRgba{0, 0, 255, 255}));
    // At the edge between the halves the two colours blend.
    const TRgba left = At(row, 128, 63, 0);
    // Pixel 63 has its centre at 63.5 / 2 = 31.75 in texel units, between the texel centres 31.5
    // (red) and 32.5 (blue), so it is about three quarters red and one quarter blue. Pixel 64, at
    // 32.25, is the reverse. Nearest filtering would leave one of the channels at 0.
    const TRgba right = At(row, 128, 64, 0);
    EXPECT_GT(left[0], 0);
    EXPECT_GT(left[2], 0);
    EXPECT_GT(right[0], 0);
    EXPECT_GT(right[2], 0);
}

TEST(TextureBind, BindsWithoutEnablingAndDeletesOnDestruction) {
    GLTestContext gl;
    ASSERT_TRUE(gl.Valid());
    GLuint handle = 0;
    {
        TTexture texture(64, 64);
        // Kept outside the block so the name can still be queried once the texture object is gone.
        handle = texture.Handle;
        glBindTexture(GL_TEXTURE_2D, 0);
        texture.Bind();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLuint(bound), handle);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsTexture(handle));
    }
    EXPECT_FALSE(glIsTexture(handle));
}

// The offscreen framebuffer exists only with its entry points; it draws and reads apart from the
// window, hands its drawing over without touching the window's picture, and gives the window's
// framebuffer back.
TEST(OffscreenFramebuffer, NeedsItsEntryPointsAndLeavesTheWindowAlone) {
    GLTestContext gl(128, 128);
    ASSERT_TRUE(gl.Valid());
    const TGLOffer offer = TGLOffer::OfCurrentContext();
    // Both conditions are tried separately: a capable offer without a resolver, then a working
    // resolver with an OpenGL 1.1 offer. Either one missing gives null.
    EXPECT_EQ(TOffscreenFramebuffer::Create(TRenderer(offer, nullptr), 64, 64), nullptr);
    EXPECT_EQ(TOffscreenFramebuffer::Create(
                  TRenderer(TGLOffer::OpenGL11(), &GLTestContext::Resolve), 64, 64),
              nullptr);
    const TRenderer renderer(offer, &GLTestContext::Resolve);
    auto target = TOffscreenFramebuffer::Create(renderer, 64, 32);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Width, 64);
    EXPECT_EQ(target->Height, 32);

    // The window is blue and the offscreen drawing red at the same coordinates, so drawing that
    // reached the window would show at pixel (10, 10).
    ClearRect(0, 0, 128, 128, 0, 0, 1);
    target->Begin();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0);
    ClearRect(0, 0, 64, 32, 1, 0, 0);
    const std::vector<std::uint8_t> inside = gl.ReadPixels(10, 10, 1, 1);
    EXPECT_EQ(At(inside, 1, 0, 0), (TRgba{255, 0, 0, 255})); // opaque: the window has no alpha
    target->End();
    target->HandOver();
    // Binding 0 is the window's own framebuffer, so this also establishes that the next read comes
    // from the window.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(At(gl.ReadPixels(10, 10, 1, 1), 1, 0, 0), (TRgba{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
