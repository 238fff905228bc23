// The pictures a disc is made of, drawn in code: the picture strip, sphere textures, the flake
// glow and the logo's gradient. The defaults are the sample disc's own.
#pragma once

#include "DiscImage.h"

#include <cstdint>

// Mixes a towards b by t in 0..1, alpha included.
TRgba Mix(TRgba a, TRgba b, double t);
// A colour of hue 0..1 (0 red, 1/3 green, 2/3 blue), saturation and value 0..1.
TRgba HueColour(double hue, double saturation, double value);

// The strip below the view, 396 x 66: a night-sky gradient with a frosty line along the top,
// small stars and larger flakes above two calm panels where the status texts lie (x 13..316 and
// 317..388, y 35..58, in the texts' own colour).
struct TStripLook {
    TRgba Top{18, 24, 58};
    TRgba Bottom{52, 58, 104};
    std::uint64_t Seed = 2004; // places the stars and flakes
    int Stars = 70;
    int Flakes = 5;
};
TPicture StripPicture(const TStripLook& look = {});

// Candy stripes across a 64 x 64 tile: light, dark and a thin thread inside the light band.
TPicture CandyStripes(TRgba light = {250, 248, 240}, TRgba dark = {200, 24, 40},
                      TRgba thread = {30, 140, 60});
// Knit of two colours with round magenta holes that the colour key cuts out; alpha 0 everywhere,
// so that the key alone decides what the alpha test lets through. 64 x 64.
TPicture Lattice();
// Cloudy frost of two colours, 128 x 128.
TPicture Frost(TRgba low = {70, 120, 190}, TRgba high = {225, 240, 255});
// White with black stars, an alpha texture for Frost: the black parts become transparent.
TPicture FrostMask();
// Soft swirls of two colours, 64 x 64.
TPicture GlassSwirl(TRgba a = {120, 60, 200}, TRgba b = {150, 220, 255});
// A round glow, white at the centre and black at the rim: a flake texture for additive blending.
TPicture FlakeGlow();
// The logo's golden gradient from its top (row 0) down, 16 x 64.
TPicture GoldGradient();

// The texture of sphere index out of count on a generated disc: its own hue on the colour wheel
// (red first) in one of four patterns, 64 x 64, opaque.
TPicture SphereTexture(int index, int count);
// The hue SphereTexture gives sphere index out of count, 0..1.
double SphereHue(int index, int count);
