// Pictures drawn in code: gradients, value noise, stars and stripes.
#include "DiscPictures.h"

#include "Random.h"
#include "StripSize.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Computes textures pixel by pixel and hands each one back as a new TPicture. Nearly every colour
// goes through Mix, while HueColour supplies the sphere tints. TNoise gives the cloudy patterns
// and StarCoverage the soft-edged stars, both as plain numbers that the painters turn into blend
// weights. SphereTexture sits on top: it derives three shades from one hue and picks a pattern by
// index. Noise and star positions come from seeded generators, so a changed seed or a changed
// order of draws changes the picture.
constexpr double Pi = std::numbers::pi;

// Smooth value noise on a wrapping grid of cells x cells, in 0..1.
class TNoise {
public:
    // Fills the grid row by row with one random value per corner. cells must be above zero,
    // because At takes remainders by it.
    TNoise(int cells, std::uint64_t seed) : Cells(cells), Values(cells * cells) {
        TRandom random(seed);
        for (double& v : Values)
            v = random.Uniform();
    }
    double At(double x, double y) const { // x, y in 0..1, wrapping
        x = x * Cells;
        y = y * Cells;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        auto v = [&](int i, int j) {
            // The double remainder also wraps negative indices: with 8 cells, -1 becomes 7 and 8
            // becomes 0. The last cell therefore blends into the first and the noise tiles without
            // a seam.
            i = ((i % Cells) + Cells) % Cells;
            j = ((j % Cells) + Cells) % Cells;
            return Values[static_cast<std::size_t>(j * Cells + i)];
        };
        // This curve is flat at 0 and 1, so neighbouring cells meet without a visible crease along
        // the grid lines.
        auto smooth = [](double t) { return t * t * (3 - 2 * t); };
        // a and b blend along the cell's two horizontal edges; the return line then blends between
        // them by fy.
        const double a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * smooth(fx);
        const double b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * smooth(fx);
        return a + (b - a) * smooth(fy);
    }

private:
    int Cells;
    std::vector<double> Values;
};

// A six-pointed star's coverage at distance d and angle a from its centre (soft edge).
double StarCoverage(double dx, double dy, double radius) {
    const double d = std::hypot(dx, dy);
    const double a = std::atan2(dy, dx);
    // |cos(3a)| peaks six times a turn, and the sixth power narrows the peaks into arms. The
    // outline runs from 0.45 of the radius between arms to the full radius at the tips: 2.25 to 5
    // for radius 5.
    const double edge = radius * (0.45 + 0.55 * std::pow(std::fabs(std::cos(3 * a)), 6.0));
    // Coverage is one half on the outline and fades from 1 to 0 over one pixel across it.
    return std::clamp(edge - d + 0.5, 0.0, 1.0);
}

} // namespace

TRgba Mix(TRgba a, TRgba b, double t) {
    // Without the clamp, a t outside 0..1 could push a channel past what a byte holds.
    t = std::clamp(t, 0.0, 1.0);
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        // y - x is computed as int, so it may be negative: from 200 to 100 at t = 0.25 gives 175.
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {m(a.R, b.R), m(a.G, b.G), m(a.B, b.B), m(a.A, b.A)};
}

TRgba HueColour(double hue, double saturation, double value) {
    // Keeps only the fraction of the hue, so 1.0 is red again and -0.25 equals 0.75.
    const double h = (hue - std::floor(hue)) * 6.0;
    // The remainder matters when a tiny negative hue rounds up to a full turn: h is then 6.0, and
    // sector 6 would lie outside the table.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = value * (1 - saturation), q = value * (1 - saturation * f),
                 t = value * (1 - saturation * (1 - f));
    // One row for each sixth of the wheel. Hue 0.5 with full saturation and value gives h = 3 and
    // f = 0, so row 3 yields 0, 1, 1, which is cyan.
    const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                              {p, q, value}, {t, p, value}, {value, p, q}};
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(255 * v)); };
    return {byte(rgb[sector][0]), byte(rgb[sector][1]), byte(rgb[sector][2])};
}

TPicture StripPicture(const TStripLook& look) {
    TPicture p(StripWidth, StripHeight);
    for (int y = 0; y < StripHeight; ++y)
        for (int x = 0; x < StripWidth; ++x)
            p.At(x, y) = Mix(look.Top, look.Bottom, y / double(StripHeight - 1));
    for (int x = 0; x < StripWidth; ++x) { // a thin frosty line along the top
        p.At(x, 0) = {150, 175, 220};
        p.At(x, 1) = Mix(p.At(x, 1), {110, 130, 190}, 0.6);
    }
    // Stars and flakes draw from this one generator in turn, so a different number of stars also
    // moves the flakes.
    TRandom random(look.Seed);
    for (int i = 0; i < look.Stars; ++i) { // twinkling stars above the panels
        const int x = 4 + random.Below(388), y = 5 + random.Below(24);
        const double glow = 0.4 + 0.6 * random.Uniform();
        p.Blend(x, y, {235, 240, 255}, glow);
        // The four direct neighbours get 35 % of the glow, which turns the dot into a small cross.
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            p.Blend(x + dx, y + dy, {200, 215, 255}, glow * 0.35);
    }
    for (int s = 0; s < look.Flakes; ++s) { // a few larger flakes
        // Flakes stand 80 columns apart with some jitter. The fifth starts from column 360; a
        // sixth would start from 440, beyond the 396 columns of the strip.
        const double cx = 40 + s * 80 + random.Uniform() * 20, cy = 14 + random.Uniform() * 8;
        for (int y = 2; y < 32; ++y)
            for (int x = static_cast<int>(cx) - 8; x <= static_cast<int>(cx) + 8; ++x)
                p.Blend(x, y, {220, 230, 255}, 0.7 * StarCoverage(x - cx, y - cy, 5.0));
    }
    // panels behind the two texts (x 16..313 and 320..385, y 38..55), in the texts' own colour
    const TRgba panel{141, 153, 165}, rim{96, 106, 140};
    for (auto [x0, x1] : {std::pair{13, 316}, {317, 388}}) {
        for (int y = 35; y <= 58; ++y)
            for (int x = x0; x <= x1; ++x)
                p.At(x, y) = (y == 35 || y == 58 || x == x0 || x == x1) ? rim : panel;
    }
    return p;
}

TPicture CandyStripes(TRgba light, TRgba dark, TRgba thread) {
    TPicture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Diagonal stripes with a period of 16 pixels. Four whole periods fit into 64, so the
            // tile repeats without a break.
            const double t = std::fmod((x + y) / 16.0, 1.0);
            // Light within 0.22 of the middle of a period and dark beyond, with a short ramp
            // between: t = 0.5 gives 0 and t = 0 gives 1 after clamping.
            const double red = std::clamp((std::fabs(t - 0.5) - 0.22) * 12.0 + 0.5, 0.0, 1.0);
            TRgba c = Mix(light, dark, red);
            // t moves in steps of 1/16, so just t = 0.5 passes and the thread is one pixel wide in
            // each row.
            if (std::fabs(t - 0.5) < 0.03) // a thin thread inside the light band
                c = Mix(c, thread, 0.8);
            p.At(x, y) = c;
        }
    return p;
}

TPicture Lattice() {
    TPicture p(64, 64);
    TNoise noise(8, 11);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double n = noise.At(x / 64.0, y / 64.0);
            TRgba c = Mix({20, 90, 40}, {90, 170, 80}, n);
            if ((x / 4 + y / 4) % 2 == 0)
                c = Mix(c, {240, 220, 120}, 0.15);
            // Distance from the middle of a 16 x 16 block. The middle lies between pixels 7 and 8,
            // which keeps the hole symmetric.
            const double cx = (x % 16) - 7.5, cy = (y % 16) - 7.5;
            // The hole has a hard edge on purpose: a blended rim would no longer be the exact key
            // colour.
            if (cx * cx + cy * cy < 20.0)
                c = {255, 0, 255};
            // Set after the hole's colour, since that assignment replaces the alpha too.
            c.A = 0;
            p.At(x, y) = c;
        }
    return p;
}

TPicture Frost(TRgba low, TRgba high) {
    TPicture p(128, 128);
    TNoise coarse(4, 21), fine(16, 22);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // The weights add up to 1, so n stays in 0..1: broad clouds from 32-pixel cells, grain
            // from 8-pixel cells.
            const double n =
                0.6 * coarse.At(x / 128.0, y / 128.0) + 0.4 * fine.At(x / 128.0, y / 128.0);
            p.At(x, y) = Mix(low, high, n);
        }
    return p;
}

TPicture FrostMask() {
    TPicture p(128, 128, {255, 255, 255});
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            // Odd rows shift by 8 pixels, which puts their last star at x = 120, where its arms
            // reach past the right edge.
            const double sx = cx * 32 + 16 + (cy % 2) * 8, sy = cy * 32 + 16;
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) {
                    double dx = x - sx, dy = y - sy;
                    // Measures to the nearest copy of the star across the left and right edges:
                    // for x = 2 and sx = 120, -118 becomes 10. Vertically no star comes near an
                    // edge, so dy needs no such step.
                    dx -= 128 * std::round(dx / 128);
                    const double cover = StarCoverage(dx, dy, 12.0);
                    if (cover > 0)
                        p.At(x, y) = Mix(p.At(x, y), {0, 0, 0}, cover);
                }
        }
    return p;
}

TPicture GlassSwirl(TRgba a, TRgba b) {
    TPicture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double u = x / 64.0 * 2 * Pi, v = y / 64.0 * 2 * Pi;
            // u and v each make a whole turn over the tile and u is multiplied by a whole number,
            // so opposite edges match. The inner sine bends the two bands sideways.
            const double s = 0.5 + 0.5 * std::sin(u * 2 + 1.5 * std::sin(v * 1));
            p.At(x, y) = Mix(a, b, s);
        }
    return p;
}

TPicture FlakeGlow() {
    TPicture p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5) / 16.0;
            // The corners lie farther out than 1, and a negative base with the power 0.7 below
            // would give no number.
            const double glow = std::clamp(1.0 - d, 0.0, 1.0);
            p.At(x, y) = Mix({0, 0, 0}, {255, 255, 255}, std::pow(glow, 0.7));
        }
    return p;
}

TPicture GoldGradient() {
    TPicture p(16, 64);
    for (int y = 0; y < 64; ++y) {
        const double t = y / 63.0; // top row first: t = 0 is the top of the logo
        TRgba c = Mix({255, 236, 150}, {150, 80, 20}, t);
        // A bright band across rows 17 to 21, like light caught on metal.
        if (std::fabs(t - 0.3) < 0.04)
            c = Mix(c, {255, 255, 230}, 0.7);
        for (int x = 0; x < 16; ++x)
            p.At(x, y) = c;
    }
    return p;
}

double SphereHue(int index, int count) {
    // The last index stays below 1, so no sphere of a disc gets red a second time: four spheres
    // have 0, 0.25, 0.5 and 0.75.
    return count > 0 ? static_cast<double>(index) / count : 0.0;
}

TPicture SphereTexture(int index, int count) {
    // One hue for the whole texture, so that a sphere keeps its colour under any light: the
    // patterns vary only its lightness and saturation.
    const double hue = SphereHue(index, count);
    const TRgba light = HueColour(hue, 0.45, 0.9), base = HueColour(hue, 0.85, 0.8),
                deep = HueColour(hue, 0.95, 0.5);
    switch (index % 4) {
    case 0:
        return CandyStripes(light, base, deep);
    case 1: {
        TPicture frost = Frost(deep, light);
        TPicture p(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                p.At(x, y) = frost.At(x * 2, y * 2);
        return p;
    }
    case 2:
        return GlassSwirl(base, light);
    default: {
        TPicture p(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) { // rings of dots on a deep ground
                const double cx = (x % 16) - 7.5, cy = (y % 16) - 7.5;
                const double d = std::sqrt(cx * cx + cy * cy);
                // A light dot of radius 4.5 with a deep outline that fades into the base colour
                // within one pixel.
                p.At(x, y) = d < 4.5 ? light : Mix(deep, base, std::clamp(d - 4.5, 0.0, 1.0));
            }
        return p;
    }
    }
}
