// Pixel pictures made in code and their encoders: BMP, TGA and PNG files as image readers expect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRgba {
    std::uint8_t R = 0, G = 0, B = 0, A = 255;
};

// A picture of Width x Height pixels, top row first.
class TPicture {
public:
    TPicture(int width, int height, TRgba fill = {});

    int Width() const { return W; }
    int Height() const { return H; }
    TRgba& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * W + x]; }
    const TRgba& At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * W + x]; }
    // Mixes colour c over the pixel with weight t in 0..1 (alpha mixed too); outside is ignored.
    void Blend(int x, int y, TRgba c, double t);

private:
    int W, H;
    std::vector<TRgba> Pixels;
};

// The picture resampled to sides that are powers of two: each side the largest power of two
// not above it, at most maxSide; cells averaged where it shrinks.
TPicture ScaledToPowerOfTwo(const TPicture& picture, int maxSide);

// Uncompressed 24-bit Windows bitmap, bottom-up rows padded to 4 bytes (alpha dropped).
std::string EncodeBmp24(const TPicture& picture);
// Uncompressed true-colour Targa with its origin at the lower left; 24 or 32 bits a pixel.
std::string EncodeTga(const TPicture& picture, bool withAlpha);
// PNG, 8 bits a channel, RGB or RGBA, deflated with zlib.
std::string EncodePng(const TPicture& picture, bool withAlpha);
