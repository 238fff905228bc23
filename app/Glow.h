// The soft glow of the view: four small offset passes of the scene drawn side by side and
// copied into textures (or each drawn into its texture and the four summed into one), the
// full-size pass with the snow, and the additive composite of the four textures (or of their
// sum).
#pragma once

#include "RenderTexture.h"
#include "Renderer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TScene;

using TGlowTextures = std::array<std::unique_ptr<TTexture>, 4>;

// Clears the framebuffer and draws the scene once, for the depth-writing pass.
void DrawScenePass(TRenderer& Renderer, TScene& Scene);
// What each glow layer adds of its texels.
inline constexpr float GlowWeight = 0.15f;

// One grey (GlowWeight) textured quad over the whole viewport, with identity matrices in place.
void DrawGlowQuad();

// Phase 1: the scene four times, each nudged half a unit, into cells of the textures' size
// laid side by side from the lower-left corner of Target (of the back buffer, PanelWidth x
// PanelHeight, without one), then each cell copied into its glow texture. Passes that no
// longer fit are drawn after the copies of the ones before, from the corner again. Each
// texture's Lit becomes the texels that the scene can cover there. Needs the frame's camera
// matrices in place.
// Given Sum (a texture of the layers' size), a Target and a renderer that SumsGlowLayers, each
// pass is drawn into its glow texture itself, upside down as into the window, with nothing
// copied; Sum becomes the four summed the right way up, weighted by GlowWeight and rounded
// once, and its Lit the texels that any layer's scene can cover. Returns whether it summed.
bool DrawGlowPasses(TRenderer& Renderer, TScene* Scene, const TGlowTextures& GlowTextures,
                    TOffscreenFramebuffer* Target, std::int32_t PanelWidth,
                    std::int32_t PanelHeight, TTexture* Sum = nullptr);
// Phase 2: the scene at the panel's size, then the snow.
void DrawFullSizePass(TRenderer& Renderer, TScene* Scene, std::int32_t PanelWidth,
                      std::int32_t PanelHeight, const std::function<void()>& DrawSnow);
// Phase 3: adds the four glow textures over the view; leaves both matrices identity. Where the
// renderer sums them in one pass, they are summed, weighted and rounded once, within the pixels
// that their lit texels can reach; elsewhere each texture is drawn over the whole view with the
// scissor test limited to the pixels its own lit texels can reach, rounding at each layer. The
// rest of a texture adds nothing. The two ways differ by at most 2 levels a channel. Given the
// layers' Sum from the passes, that one texture is added at full strength in their place, within
// the pixels that its lit texels reach.
void DrawGlowComposite(TRenderer& Renderer, const TGlowTextures& GlowTextures,
                       const TTexture* Sum = nullptr);

// The texels of a Width x Height pass that the scene's depth-writing groups can cover under
// the current matrices and viewport-independent rounding: the box around their projected
// boxes, two texels wider on each side; all of them where a box reaches the eye's plane or
// behind it. An empty box for no scene or nothing to draw.
TTexelBox SceneTexels(const TScene* Scene, std::int32_t Width, std::int32_t Height);

// Pixels [Begin, End) of a row (or column).
struct TPixelSpan {
    std::int32_t Begin = 0;
    std::int32_t End = 0;
};
// The pixels of a view Pixels wide that a texture Texels wide, stretched over the view with
// linear filtering and repeating at its edges, can colour from its texels First to Last.
TPixelSpan LitSpan(std::int32_t First, std::int32_t Last, std::int32_t Texels, std::int32_t Pixels);

// The three phases in order, the layers summed into GlowSum where DrawGlowPasses can. Without
// a scene the passes clear and draw nothing.
void RenderFrame(TRenderer& Renderer, TScene* Scene, const TGlowTextures& GlowTextures,
                 TOffscreenFramebuffer* Target, std::int32_t PanelWidth, std::int32_t PanelHeight,
                 const std::function<void()>& DrawSnow, TTexture* GlowSum = nullptr);
