// Render-target textures and the offscreen framebuffer.
#include "RenderTexture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Makes textures to copy or draw into, and an offscreen framebuffer whose upside-down picture is
// copied out the right way up. Create models the buffers on the framebuffer bound at the time;
// after that, drawing and copying run between Begin and End. Begin keeps the earlier binding in
// the one field Previous, so pairs cannot nest, and HandOver, which makes a pair of its own,
// belongs outside them. The context must be current throughout, the destructors included.
TTexture::TTexture(std::int32_t Width, std::int32_t Height, GLint InternalFormat) {
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &Handle);
    glBindTexture(GL_TEXTURE_2D, Handle);
    // There is only level 0, and OpenGL's default minifying filter wants mipmaps: without this
    // line the texture would be incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Black from the start: a texture made without pixels holds whatever its memory held, and the
    // first frame's glow would show it where its passes leave texels unwritten.
    const std::vector<std::uint8_t> black(static_cast<std::size_t>(std::max(Width, 0)) *
                                              static_cast<std::size_t>(std::max(Height, 0)) * 4,
                                          0);
    glTexImage2D(GL_TEXTURE_2D, 0, InternalFormat, Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 black.empty() ? nullptr : black.data());
    glDisable(GL_TEXTURE_2D);
    this->Width = Width;
    this->Height = Height;
    // Corners are included, hence the - 1; a side of 0 gives an empty box. The copying and drawing
    // methods here leave Lit alone, so whoever fills the texture narrows it.
    Lit = {0, 0, Width - 1, Height - 1};
}

TTexture::~TTexture() {
    glDeleteTextures(1, &Handle);
}

void TTexture::CopyFromFramebuffer(std::int32_t X, std::int32_t Y, std::int32_t Width,
                                   std::int32_t Height) {
    glBindTexture(GL_TEXTURE_2D, Handle);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, X, Y, Width, Height);
}

void TTexture::Bind() {
    glBindTexture(GL_TEXTURE_2D, Handle);
}

// ---------------------------------------------------------------------------------------------
// The offscreen framebuffer

namespace {

// The internal format of a depth buffer with the window's precision.
GLenum DepthFormat(GLint depthBits, GLint stencilBits) {
    // Rounds up to the next format. A stencil is added only in the 24-bit case, where depth and
    // stencil share one packed buffer.
    if (depthBits <= 16) {
        return GL_DEPTH_COMPONENT16;
    }
    if (depthBits <= 24) {
        return stencilBits > 0 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    }
    return GL_DEPTH_COMPONENT32;
}

} // namespace

std::unique_ptr<TOffscreenFramebuffer>
TOffscreenFramebuffer::Create(const TRenderer& Renderer, std::int32_t Width, std::int32_t Height) {
    const TFramebufferProcs* procs = Renderer.Framebuffers();
    if (Width <= 0 || Height <= 0 || procs == nullptr) {
        return nullptr;
    }
    // Errors of earlier calls must not be taken for refused buffers.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // These describe the framebuffer bound now, so they must be read before Begin binds the new
    // one.
    GLint alphaBits = 0, depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);

    // From here the object owns the names made below: each later return of null frees them through
    // its destructor.
    std::unique_ptr<TOffscreenFramebuffer> target(new TOffscreenFramebuffer);
    target->Procs = *procs;
    const TFramebufferProcs& Procs = target->Procs;
    target->Width = Width;
    target->Height = Height;
    GLint previousRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    Procs.GenRenderbuffers(1, &target->ColorBuffer);
    Procs.BindRenderbuffer(GL_RENDERBUFFER, target->ColorBuffer);
    Procs.RenderbufferStorage(GL_RENDERBUFFER, alphaBits > 0 ? GL_RGBA8 : GL_RGB8, Width, Height);
    Procs.GenRenderbuffers(1, &target->DepthBuffer);
    Procs.BindRenderbuffer(GL_RENDERBUFFER, target->DepthBuffer);
    const GLenum depthFormat = DepthFormat(depthBits, stencilBits);
    target->DepthBufferFormat = depthFormat;
    Procs.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, Width, Height);
    Procs.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));

    Procs.GenFramebuffers(1, &target->CopyFramebuffer);
    Procs.GenFramebuffers(1, &target->Framebuffer);
    target->Begin();
    Procs.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  target->ColorBuffer);
    // The packed format has to be attached as depth and stencil at once.
    Procs.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                                  depthFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                     : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, target->DepthBuffer);
    const bool complete = Procs.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The earlier framebuffer is bound again before the verdict, so a refusal leaves the caller's
    // binding as it was.
    target->End();
    if (!complete || glGetError() != GL_NO_ERROR) {
        return nullptr;
    }
    return target;
}

TOffscreenFramebuffer::~TOffscreenFramebuffer() {
    // The names that BeginTexture makes on first use stand last, so a count of 2 leaves them out.
    const GLuint framebuffers[3] = {Framebuffer, CopyFramebuffer, TextureFramebuffer};
    Procs.DeleteFramebuffers(TextureFramebuffer != 0 ? 3 : 2, framebuffers);
    const GLuint buffers[3] = {ColorBuffer, DepthBuffer, TextureDepthBuffer};
    Procs.DeleteRenderbuffers(TextureDepthBuffer != 0 ? 3 : 2, buffers);
}

void TOffscreenFramebuffer::Begin() {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &Previous);
    Procs.BindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
}

void TOffscreenFramebuffer::End() {
    Procs.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(Previous));
    glFrontFace(GL_CCW);
}

void TOffscreenFramebuffer::HandOver() {
    Begin();
    // A clear obeys the scissor box and the depth mask, so both are opened for it and then
    // restored. The depth drawn so far is lost; the colours stay.
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    End();
}

void TOffscreenFramebuffer::FlipProjection() {
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    // The second row negated: exactly the window's flip of the viewport.
    for (int column = 0; column < 4; ++column) {
        // Matrices are stored by columns, so the second row is entries 1, 5, 9 and 13. Negating it
        // mirrors y, which also reverses the winding of each triangle; hence the clockwise front
        // faces below, until End.
        m[column * 4 + 1] = -m[column * 4 + 1];
    }
    glLoadMatrixd(m);
    glMatrixMode(static_cast<GLenum>(mode));
    glFrontFace(GL_CW);
}

void TOffscreenFramebuffer::BeginTexture(TTexture& Texture) {
    if (TextureFramebuffer == 0) {
        Procs.GenFramebuffers(1, &TextureFramebuffer);
    }
    Procs.BindFramebuffer(GL_FRAMEBUFFER, TextureFramebuffer);
    Procs.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture.Handle,
                               0);
    const GLenum attachment = DepthBufferFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                       : GL_DEPTH_ATTACHMENT;
    // One depth buffer serves the textures in turn and gets new storage only when the size
    // changes. Nothing is cleared here, so with an unchanged size it still holds the depths of the
    // last texture drawn.
    if (TextureDepthBuffer == 0 || TextureDepthWidth != Texture.Width ||
        TextureDepthHeight != Texture.Height) {
        if (TextureDepthBuffer == 0) {
            Procs.GenRenderbuffers(1, &TextureDepthBuffer);
        }
        GLint previousRenderbuffer = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
        Procs.BindRenderbuffer(GL_RENDERBUFFER, TextureDepthBuffer);
        Procs.RenderbufferStorage(GL_RENDERBUFFER, DepthBufferFormat, Texture.Width,
                                  Texture.Height);
        Procs.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
        TextureDepthWidth = Texture.Width;
        TextureDepthHeight = Texture.Height;
    }
    Procs.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, TextureDepthBuffer);
}

void TOffscreenFramebuffer::CopyToTexture(TTexture& Texture, std::int32_t X, std::int32_t Y) {
    // Only the draw binding moves, so the blit reads from the framebuffer that Begin bound. After
    // BeginTexture it would read from that texture's framebuffer instead.
    Procs.BindFramebuffer(GL_DRAW_FRAMEBUFFER, CopyFramebuffer);
    Procs.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               Texture.Handle, 0);
    // Window row Y + t lies at row Height - 1 - Y - t here.
    const std::int32_t top = Height - Y;
    // With Height 600, Y 100 and a texture 50 high, top is 500 and the source rows are 450 to 499.
    // The target's rows run from 50 down to 0, so source row 499, the window's row 100, lands in
    // texel row 0.
    Procs.BlitFramebuffer(X, top - Texture.Height, X + Texture.Width, top, 0, Texture.Height,
                          Texture.Width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    Procs.BindFramebuffer(GL_DRAW_FRAMEBUFFER, Framebuffer);
}
