// A texture that receives a copy of part of the framebuffer, so that a picture rendered into the
// back buffer can be drawn again as a texture.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

// A box of texels, corners included; empty when X1 < X0 or Y1 < Y0.
struct TTexelBox {
    std::int32_t X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
    bool Empty() const { return X1 < X0 || Y1 < Y0; }
};

class TTexture {
public:
    // Makes a Width x Height RGBA texture with undefined content; leaves it bound and
    // texturing disabled. Needs a current context.
    TTexture(std::int32_t Width, std::int32_t Height);
    ~TTexture();
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    GLuint Handle = 0;
    std::int32_t Width = 0;  // texels
    std::int32_t Height = 0; // texels
    // The texels that are not black: all of them until a copy from the framebuffer has measured
    // them. Drawing the texture adds nothing to the colour outside them.
    TTexelBox Lit;

    // The framebuffer rectangle with lower-left corner (X, Y) replaces the lower-left texels,
    // and Lit becomes the box of the copied pixels that are not black.
    void CopyFromFramebuffer(std::int32_t X, std::int32_t Y, std::int32_t Width,
                             std::int32_t Height);
    // Binds the texture; does not enable texturing.
    void Bind();

private:
    std::vector<std::uint8_t> Copied; // the last copy's pixels, BGRA
};
