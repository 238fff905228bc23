// Render-target textures.
#include "RenderTexture.h"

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
