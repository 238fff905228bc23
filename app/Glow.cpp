// Glow passes, full-size pass and composite of one frame.
#include "Glow.h"

#include "Scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Clears the framebuffer, or only its lower-left Width x Height when given: a glow pass reads
// back no more than that corner, and the full-size pass clears the rest before anything is seen.
void ScenePass(TScene* Scene, std::int32_t ClearWidth = 0, std::int32_t ClearHeight = 0) {
    if (ClearWidth > 0 && ClearHeight > 0) {
        glScissor(0, 0, ClearWidth, ClearHeight);
        glEnable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    if (Scene != nullptr) {
        Scene->Draw(true);
    }
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
}

} // namespace

void DrawScenePass(TScene& Scene) {
    ScenePass(&Scene);
}

void DrawGlowQuad() {
    glColor3f(0.15f, 0.15f, 0.15f);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();
}

void DrawGlowPasses(TScene* Scene, const TGlowTextures& GlowTextures) {
    for (std::size_t i = 0; i < GlowTextures.size(); ++i) {
        TTexture* texture = GlowTextures[i].get();
        if (texture == nullptr) {
            continue;
        }
        glViewport(0, 0, texture->Width, texture->Height);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        // Shifts of half a unit up, right, down and left, in eye coordinates.
        const double a = double(i) * std::numbers::pi / 2;
        glTranslatef(static_cast<float>(std::sin(a) * 0.5), static_cast<float>(std::cos(a) * 0.5),
                     0);
        glMatrixMode(GL_MODELVIEW);
        ScenePass(Scene, texture->Width, texture->Height);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        texture->CopyFromFramebuffer(0, 0, texture->Width, texture->Height);
    }
}

void DrawFullSizePass(TScene* Scene, std::int32_t PanelWidth, std::int32_t PanelHeight,
                      const std::function<void()>& DrawSnow) {
    glViewport(0, 0, PanelWidth, PanelHeight);
    ScenePass(Scene);
    if (DrawSnow) {
        DrawSnow();
    }
}

void DrawGlowComposite(const TGlowTextures& GlowTextures) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& texture : GlowTextures) {
        if (texture != nullptr) {
            const TTexelBox& lit = texture->Lit;
            const TPixelSpan x = LitSpan(lit.X0, lit.X1, texture->Width, viewport[2]);
            const TPixelSpan y = LitSpan(lit.Y0, lit.Y1, texture->Height, viewport[3]);
            glScissor(viewport[0] + x.Begin, viewport[1] + y.Begin, x.End - x.Begin,
                      y.End - y.Begin);
            texture->Bind();
            DrawGlowQuad();
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

TPixelSpan LitSpan(std::int32_t First, std::int32_t Last, std::int32_t Texels,
                   std::int32_t Pixels) {
    if (First > Last || Texels <= 0 || Pixels <= 0) {
        return {};
    }
    // Pixel p samples at u = (p + 0.5) * Texels / Pixels - 0.5 and mixes texels floor(u) and
    // floor(u) + 1, so texels First..Last reach the pixels with First - 1 <= u < Last + 1; one
    // pixel more on each side covers the renderer's rounding.
    const double scale = double(Pixels) / double(Texels);
    auto begin = static_cast<std::int32_t>(std::floor((First - 0.5) * scale - 0.5)) - 1;
    auto end = static_cast<std::int32_t>(std::ceil((Last + 1.5) * scale - 0.5)) + 2;
    // Repeating: the first texel also reaches the far edge, the last one the near edge.
    if (First == 0) {
        end = Pixels;
    }
    if (Last == Texels - 1) {
        begin = 0;
    }
    return {std::clamp(begin, 0, Pixels), std::clamp(end, 0, Pixels)};
}

void RenderFrame(TScene* Scene, const TGlowTextures& GlowTextures, std::int32_t PanelWidth,
                 std::int32_t PanelHeight, const std::function<void()>& DrawSnow) {
    DrawGlowPasses(Scene, GlowTextures);
    DrawFullSizePass(Scene, PanelWidth, PanelHeight, DrawSnow);
    DrawGlowComposite(GlowTextures);
}
