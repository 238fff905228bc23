// Glow passes, full-size pass and composite of one frame.
#include "Glow.h"

#include "Scene.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

namespace {

void ScenePass(TScene* Scene) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
        ScenePass(Scene);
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
    for (const auto& texture : GlowTextures) {
        if (texture != nullptr) {
            texture->Bind();
            DrawGlowQuad();
        }
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void RenderFrame(TScene* Scene, const TGlowTextures& GlowTextures, std::int32_t PanelWidth,
                 std::int32_t PanelHeight, const std::function<void()>& DrawSnow) {
    DrawGlowPasses(Scene, GlowTextures);
    DrawFullSizePass(Scene, PanelWidth, PanelHeight, DrawSnow);
    DrawGlowComposite(GlowTextures);
}
