// Glow passes, full-size pass and composite of one frame.
#include "Glow.h"

#include "Material.h"
#include "Scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

namespace {

// Clears the framebuffer, or only the Width x Height rectangle at (X, Y) when given: a glow
// pass copies no more than that rectangle, and the full-size pass clears the rest before
// anything is seen.
void ScenePass(TRenderer& Renderer, TScene* Scene, std::int32_t ClearX = 0, std::int32_t ClearY = 0,
               std::int32_t ClearWidth = 0, std::int32_t ClearHeight = 0) {
    if (ClearWidth > 0 && ClearHeight > 0) {
        glScissor(ClearX, ClearY, ClearWidth, ClearHeight);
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
        Renderer.Draw(*Scene, true);
    }
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
}

// Glow pass Pass's shift of half a unit (up, right, down, left), in eye coordinates: onto the
// projection matrix, which must be the current one.
void NudgeProjection(std::size_t Pass) {
    const double a = double(Pass) * std::numbers::pi / 2;
    glTranslatef(static_cast<float>(std::sin(a) * 0.5), static_cast<float>(std::cos(a) * 0.5), 0);
}

} // namespace

void DrawScenePass(TRenderer& Renderer, TScene& Scene) {
    ScenePass(Renderer, &Scene);
}

void DrawGlowQuad() {
    glColor3f(GlowWeight, GlowWeight, GlowWeight);
    DrawViewQuad();
}

namespace {

// The glow passes drawn each into its own texture, upside down as into the window, and summed
// into Sum the right way up.
void DrawSummedGlowPasses(TRenderer& Renderer, TScene* Scene, const TGlowTextures& GlowTextures,
                          TOffscreenFramebuffer& Target, TTexture& Sum) {
    Target.Begin();
    std::array<GLuint, 4> layers{};
    TTexelBox lit;
    for (std::size_t i = 0; i < GlowTextures.size(); ++i) {
        TTexture& texture = *GlowTextures[i];
        Target.BeginTexture(texture);
        glViewport(0, 0, texture.Width, texture.Height);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        TOffscreenFramebuffer::FlipProjection();
        NudgeProjection(i);
        glMatrixMode(GL_MODELVIEW);
        ScenePass(Renderer, Scene);
        // Found under the flipped projection: the texture's own rows.
        lit = lit.Joined(SceneTexels(Scene, texture.Width, texture.Height));
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        layers[i] = texture.Handle;
    }
    Target.BeginTexture(Sum);
    glViewport(0, 0, Sum.Width, Sum.Height);
    Renderer.SumGlowLayers(layers, Sum.Width, Sum.Height, GlowWeight);
    // Waited for here, while nothing else is drawn: Mesa's software renderer finishes everything
    // drawn so far when a draw samples a texture that a scene not yet done still draws, and at
    // the composite that would be this frame's full-size pass too. Waiting for a fence on the sum
    // alone is not enough there: it can be signalled a moment before the scene lets go of the
    // texture.
    glFinish();
    Target.End();
    Sum.Lit = lit.Empty()
                  ? lit
                  : TTexelBox{lit.X0, Sum.Height - 1 - lit.Y1, lit.X1, Sum.Height - 1 - lit.Y0};
}

} // namespace

bool DrawGlowPasses(TRenderer& Renderer, TScene* Scene, const TGlowTextures& GlowTextures,
                    TOffscreenFramebuffer* Target, std::int32_t PanelWidth,
                    std::int32_t PanelHeight, TTexture* Sum) {
    const bool summing =
        Target != nullptr && Sum != nullptr && Renderer.SumsGlowLayers() &&
        std::all_of(GlowTextures.begin(), GlowTextures.end(), [&](const auto& texture) {
            return texture != nullptr && texture->Width == Sum->Width &&
                   texture->Height == Sum->Height;
        });
    if (summing) {
        DrawSummedGlowPasses(Renderer, Scene, GlowTextures, *Target, *Sum);
        return true;
    }
    const std::int32_t areaWidth = Target != nullptr ? Target->Width : PanelWidth;
    const std::int32_t areaHeight = Target != nullptr ? Target->Height : PanelHeight;
    if (Target != nullptr) {
        Target->Begin();
    }
    // The passes drawn and not yet copied, and where the next one goes.
    struct TCell {
        TTexture* Texture = nullptr;
        std::int32_t X = 0, Y = 0;
    };
    std::array<TCell, std::tuple_size_v<TGlowTextures>> drawn{};
    std::size_t drawnCount = 0;
    std::int32_t x = 0, y = 0, rowHeight = 0;
    const auto copyDrawn = [&] {
        for (std::size_t k = 0; k < drawnCount; ++k) {
            TTexture& texture = *drawn[k].Texture;
            if (Target != nullptr) {
                Target->CopyToTexture(texture, drawn[k].X, drawn[k].Y);
            } else {
                texture.CopyFromFramebuffer(drawn[k].X, drawn[k].Y, texture.Width, texture.Height);
            }
        }
        drawnCount = 0;
        x = y = rowHeight = 0;
    };
    for (std::size_t i = 0; i < GlowTextures.size(); ++i) {
        TTexture* texture = GlowTextures[i].get();
        if (texture == nullptr) {
            continue;
        }
        if (x > 0 && x + texture->Width > areaWidth) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        if (drawnCount > 0 && y + texture->Height > areaHeight) {
            copyDrawn();
        }
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        if (Target != nullptr) {
            // Drawn there as into the window, rows reversed.
            glViewport(x, Target->Height - y - texture->Height, texture->Width, texture->Height);
            TOffscreenFramebuffer::FlipProjection();
        } else {
            glViewport(x, y, texture->Width, texture->Height);
        }
        NudgeProjection(i);
        glMatrixMode(GL_MODELVIEW);
        GLint cell[4] = {};
        glGetIntegerv(GL_VIEWPORT, cell);
        ScenePass(Renderer, Scene, cell[0], cell[1], texture->Width, texture->Height);
        TTexelBox lit = SceneTexels(Scene, texture->Width, texture->Height);
        if (Target != nullptr && !lit.Empty()) {
            // Found under the flipped projection: the rows of the copy are the other way.
            lit = {lit.X0, texture->Height - 1 - lit.Y1, lit.X1, texture->Height - 1 - lit.Y0};
        }
        texture->Lit = lit;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        drawn[drawnCount++] = {texture, x, y};
        x += texture->Width;
        rowHeight = std::max(rowHeight, texture->Height);
    }
    copyDrawn();
    if (Target != nullptr) {
        Target->End();
    }
    return false;
}

TTexelBox SceneTexels(const TScene* Scene, std::int32_t Width, std::int32_t Height) {
    if (Scene == nullptr) {
        return {};
    }
    const TMatrix4d toClip = CurrentClipMatrix();
    const TTexelBox whole{0, 0, Width - 1, Height - 1};
    constexpr double Infinite = std::numeric_limits<double>::infinity();
    double left = Infinite, bottom = Infinite, right = -Infinite, top = -Infinite;
    for (const auto& mesh : Scene->Meshes) {
        for (std::int32_t g = 0; g < mesh->GroupCount; ++g) {
            const TWaveFrontObj& group = mesh->Groups[static_cast<std::size_t>(g)];
            // The groups that the depth-writing pass draws (see TMesh::Draw).
            if (!group.Visible || group.InterleavedCount <= 0 ||
                (group.Material != nullptr && !group.Material->ZWrite)) {
                continue;
            }
            for (int corner = 0; corner < 8; ++corner) {
                const TVector3f& fromX = (corner & 1) != 0 ? group.High : group.Low;
                const TVector3f& fromY = (corner & 2) != 0 ? group.High : group.Low;
                const TVector3f& fromZ = (corner & 4) != 0 ? group.High : group.Low;
                // The mesh's own translation and scale, as its Draw applies them.
                const double p[3] = {mesh->Translation.x + double(mesh->Scale.x) * fromX.x,
                                     mesh->Translation.y + double(mesh->Scale.y) * fromY.y,
                                     mesh->Translation.z + double(mesh->Scale.z) * fromZ.z};
                double clip[4];
                for (int row = 0; row < 4; ++row) {
                    clip[row] = toClip[row] * p[0] + toClip[4 + row] * p[1] +
                                toClip[8 + row] * p[2] + toClip[12 + row];
                }
                // At or behind the eye's plane the projection does not bound the box.
                if (!(clip[3] > 1e-9) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) {
                    return whole;
                }
                const double u = (clip[0] / clip[3] + 1) * 0.5 * Width;
                const double v = (clip[1] / clip[3] + 1) * 0.5 * Height;
                left = std::min(left, u);
                right = std::max(right, u);
                bottom = std::min(bottom, v);
                top = std::max(top, v);
            }
        }
    }
    if (!(left <= right) || !std::isfinite(left) || !std::isfinite(right) ||
        !std::isfinite(bottom) || !std::isfinite(top)) {
        return {};
    }
    // Two texels more on each side: lines and points reach half a texel beyond their corners,
    // and the renderer rounds.
    const double limit = double(std::max(Width, Height)) + 4;
    const auto texel = [limit](double t) {
        return static_cast<std::int32_t>(std::floor(std::clamp(t, -limit, limit)));
    };
    TTexelBox box{texel(left) - 2, texel(bottom) - 2, texel(right) + 2, texel(top) + 2};
    if (box.X1 < 0 || box.Y1 < 0 || box.X0 > Width - 1 || box.Y0 > Height - 1) {
        return {};
    }
    return {std::max(box.X0, 0), std::max(box.Y0, 0), std::min(box.X1, Width - 1),
            std::min(box.Y1, Height - 1)};
}

void DrawFullSizePass(TRenderer& Renderer, TScene* Scene, std::int32_t PanelWidth,
                      std::int32_t PanelHeight, const std::function<void()>& DrawSnow) {
    glViewport(0, 0, PanelWidth, PanelHeight);
    ScenePass(Renderer, Scene);
    if (DrawSnow) {
        DrawSnow();
    }
}

void DrawGlowComposite(TRenderer& Renderer, const TGlowTextures& GlowTextures,
                       const TTexture* Sum) {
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
    // The pixels that a texture's lit texels reach.
    const auto reach = [&](const TTexture& texture) {
        const TTexelBox& lit = texture.Lit;
        return std::pair{LitSpan(lit.X0, lit.X1, texture.Width, viewport[2]),
                         LitSpan(lit.Y0, lit.Y1, texture.Height, viewport[3])};
    };
    const auto scissor = [&](const TPixelSpan& x, const TPixelSpan& y) {
        glScissor(viewport[0] + x.Begin, viewport[1] + y.Begin, x.End - x.Begin, y.End - y.Begin);
    };
    const bool all = std::all_of(GlowTextures.begin(), GlowTextures.end(),
                                 [](const auto& texture) { return texture != nullptr; });
    if (Sum != nullptr) {
        // The layers summed already (and done): one texture at full strength.
        const auto [x, y] = reach(*Sum);
        if (x.End > x.Begin && y.End > y.Begin) {
            scissor(x, y);
            glBindTexture(GL_TEXTURE_2D, Sum->Handle);
            glColor3f(1, 1, 1);
            DrawViewQuad();
        }
    } else if (all && Renderer.SumsGlowInOnePass()) {
        // One quad over the pixels that any layer reaches: outside its own, a layer adds 0.
        TPixelSpan x{viewport[2], 0}, y{viewport[3], 0};
        std::array<GLuint, 4> layers{};
        for (std::size_t i = 0; i < GlowTextures.size(); ++i) {
            const auto [tx, ty] = reach(*GlowTextures[i]);
            if (tx.End > tx.Begin && ty.End > ty.Begin) {
                x = {std::min(x.Begin, tx.Begin), std::max(x.End, tx.End)};
                y = {std::min(y.Begin, ty.Begin), std::max(y.End, ty.End)};
            }
            layers[i] = GlowTextures[i]->Handle;
        }
        if (x.End > x.Begin && y.End > y.Begin) {
            scissor(x, y);
            Renderer.DrawGlowSum(layers, GlowWeight);
        }
    } else {
        for (const auto& texture : GlowTextures) {
            if (texture != nullptr) {
                const auto [x, y] = reach(*texture);
                scissor(x, y);
                texture->Bind();
                DrawGlowQuad();
            }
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

void RenderFrame(TRenderer& Renderer, TScene* Scene, const TGlowTextures& GlowTextures,
                 TOffscreenFramebuffer* Target, std::int32_t PanelWidth, std::int32_t PanelHeight,
                 const std::function<void()>& DrawSnow, TTexture* GlowSum) {
    const bool summed =
        DrawGlowPasses(Renderer, Scene, GlowTextures, Target, PanelWidth, PanelHeight, GlowSum);
    DrawFullSizePass(Renderer, Scene, PanelWidth, PanelHeight, DrawSnow);
    DrawGlowComposite(Renderer, GlowTextures, summed ? GlowSum : nullptr);
}
