// Render targets: textures that receive a copy of part of a framebuffer, so that a picture
// rendered there can be drawn again as a texture, and an offscreen framebuffer to render such
// pictures into without touching the back buffer.
#pragma once

#include "Renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

// A box of texels, corners included; empty when X1 < X0 or Y1 < Y0.
struct TTexelBox {
    std::int32_t X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
    bool Empty() const { return X1 < X0 || Y1 < Y0; }
    // The box around both.
    TTexelBox Joined(const TTexelBox& Other) const {
        if (Empty() || Other.Empty()) {
            return Empty() ? Other : *this;
        }
        return {std::min(X0, Other.X0), std::min(Y0, Other.Y0), std::max(X1, Other.X1),
                std::max(Y1, Other.Y1)};
    }
};

class TTexture {
public:
    // Makes a Width x Height RGBA texture with undefined content; leaves it bound and
    // texturing disabled. Needs a current context.
    TTexture(std::int32_t Width, std::int32_t Height, GLint InternalFormat = GL_RGBA8);
    ~TTexture();
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    GLuint Handle = 0;
    std::int32_t Width = 0;  // texels
    std::int32_t Height = 0; // texels
    // The texels that may be other than black, as the one who filled the texture knows them:
    // all of them unless told otherwise. Drawing the texture adds nothing outside them.
    TTexelBox Lit;

    // The rectangle with lower-left corner (X, Y) of the framebuffer bound for reading replaces
    // the lower-left texels. The copy stays with the renderer: nothing is read back.
    void CopyFromFramebuffer(std::int32_t X, std::int32_t Y, std::int32_t Width,
                             std::int32_t Height);
    // Binds the texture; does not enable texturing.
    void Bind();
};

// A framebuffer object with a colour and a depth buffer like the window's: the same colour
// channels (so one without alpha reads as opaque) and the same depth precision. Only where the
// context has framebuffer objects (OpenGL 3.0 or ARB_framebuffer_object).
//
// Mesa's renderers keep a window's rows top first and a framebuffer object's bottom first, so
// the same triangle covers slightly different pixels in each. A picture meant to equal the
// back buffer's is therefore drawn here upside down (FlipProjection, with the front faces
// turned to match) and at the rows it would have in the window, Height being the window's; a
// flipped copy (CopyToTexture) then puts it the right way up into a texture.
class TOffscreenFramebuffer {
public:
    // One of Width x Height pixels for the renderer's context, current with its window
    // framebuffer bound; null where the renderer has no framebuffer objects or the context
    // refuses the buffers.
    static std::unique_ptr<TOffscreenFramebuffer> Create(const TRenderer& Renderer,
                                                         std::int32_t Width, std::int32_t Height);
    ~TOffscreenFramebuffer();
    TOffscreenFramebuffer(const TOffscreenFramebuffer&) = delete;
    TOffscreenFramebuffer& operator=(const TOffscreenFramebuffer&) = delete;

    std::int32_t Width = 0;  // pixels
    std::int32_t Height = 0; // pixels

    // Drawing and reading go to this framebuffer until End, which binds again the framebuffer
    // that was bound at Begin and turns the front faces back to counter-clockwise.
    void Begin();
    void End();
    // Turns the current projection upside down, multiplying it on the left, and makes
    // clockwise faces the front ones: what follows draws into this framebuffer as it would into
    // the window's, rows reversed. For use between Begin and End.
    static void FlipProjection();
    // The window rectangle of Texture's size at (X, Y), drawn flipped, becomes the texture the
    // right way up: a copy within the renderer, nothing read back. Between Begin and End.
    void CopyToTexture(TTexture& Texture, std::int32_t X, std::int32_t Y);
    // Drawing goes into Texture, with a depth buffer of its size like this one's, until End or
    // the next Begin. Between Begin and End.
    void BeginTexture(TTexture& Texture);
    // Hands what was drawn so far to the renderer without waiting for it: a clear of this
    // framebuffer's depth buffer between Begin and End. Mesa's software renderer rasterizes a
    // framebuffer's drawing on its own threads once another framebuffer is drawn to, while
    // glFlush waits until it is done.
    void HandOver();

private:
    TOffscreenFramebuffer() = default;

    TFramebufferProcs Procs;
    GLuint Framebuffer = 0;
    GLuint ColorBuffer = 0; // renderbuffers
    GLuint DepthBuffer = 0;
    GLuint CopyFramebuffer = 0; // the target of the copies: a texture as its colour
    // Drawing into a texture (BeginTexture): made on first use, the depth buffer of the
    // texture's size.
    GLuint TextureFramebuffer = 0;
    GLuint TextureDepthBuffer = 0; // a renderbuffer
    std::int32_t TextureDepthWidth = 0, TextureDepthHeight = 0;
    GLenum DepthBufferFormat = 0;
    GLint Previous = 0; // the framebuffer bound at Begin
};
