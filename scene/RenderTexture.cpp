// Render-target textures.
#include "RenderTexture.h"

#include <algorithm>

TTexture::TTexture(std::int32_t Width, std::int32_t Height) {
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &Handle);
    glBindTexture(GL_TEXTURE_2D, Handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glDisable(GL_TEXTURE_2D);
    this->Width = Width;
    this->Height = Height;
    Lit = {0, 0, Width - 1, Height - 1};
}

TTexture::~TTexture() {
    glDeleteTextures(1, &Handle);
}

void TTexture::CopyFromFramebuffer(std::int32_t X, std::int32_t Y, std::int32_t Width,
                                   std::int32_t Height) {
    glBindTexture(GL_TEXTURE_2D, Handle);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, X, Y, Width, Height);
    // Texels beyond the copied rectangle keep what they held: they count as lit.
    const TTexelBox whole{0, 0, this->Width - 1, this->Height - 1};
    if (Width < this->Width || Height < this->Height) {
        Lit = whole;
        return;
    }
    // The same pixels once more, to find the ones that are not black. The copy has already
    // waited for the renderer, so reading them back costs only the transfer.
    Copied.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4);
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // In the framebuffer's own order (blue, green, red) the renderer copies them straight.
    glReadPixels(X, Y, Width, Height, GL_BGRA, GL_UNSIGNED_BYTE, Copied.data());
    if (glGetError() != GL_NO_ERROR) {
        Lit = whole;
        return;
    }
    TTexelBox lit{Width, Height, -1, -1};
    const std::uint8_t* pixel = Copied.data();
    for (std::int32_t y = 0; y < Height; ++y) {
        for (std::int32_t x = 0; x < Width; ++x, pixel += 4) {
            if ((pixel[0] | pixel[1] | pixel[2]) != 0) {
                lit.X0 = std::min(lit.X0, x);
                lit.X1 = std::max(lit.X1, x);
                lit.Y0 = std::min(lit.Y0, y);
                lit.Y1 = std::max(lit.Y1, y);
            }
        }
    }
    Lit = lit;
}

void TTexture::Bind() {
    glBindTexture(GL_TEXTURE_2D, Handle);
}
