// A texture that receives a copy of part of the framebuffer, so that a picture rendered into the
// back buffer can be drawn again as a texture.
#pragma once

#include <GL/gl.h>

#include <cstdint>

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

    // The framebuffer rectangle with lower-left corner (X, Y) replaces the lower-left texels.
    void CopyFromFramebuffer(std::int32_t X, std::int32_t Y, std::int32_t Width,
                             std::int32_t Height);
    // Binds the texture; does not enable texturing.
    void Bind();
};
