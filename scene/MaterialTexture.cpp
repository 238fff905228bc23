// Materials' textures: the pool's images with the transparency worked in, as OpenGL takes them.
#include "Material.h"

#include "ImagePool.h"

#include <cmath>
#include <cstring>

namespace {

// Whether an alpha-image pixel (bytes B, G, R) matches the reference colour. The channels pair
// crosswise: red against RefB, blue against RefR; material files are written for this pairing.
bool MatchesReference(const std::uint8_t* pixel, double refR, double refG, double refB) {
    const double blue = pixel[0] / 256.0;
    const double green = pixel[1] / 256.0;
    const double red = pixel[2] / 256.0;
    return std::fabs(red - refB) < 0.3 && std::fabs(green - refG) < 0.3 &&
           std::fabs(blue - refR) < 0.3;
}

// The image's colours with alpha 0 in every pixel.
TTexturePixels PixelsOf(const TPixels& image) {
    TTexturePixels pixels;
    pixels.Width = image.Width;
    pixels.Height = image.Height;
    pixels.Bytes.resize(static_cast<std::size_t>(image.Width) * 4 *
                        static_cast<std::size_t>(image.Height));
    for (std::int32_t r = 0; r < pixels.Height; ++r) {
        const std::uint8_t* source = image.ScanLine(r);
        std::uint8_t* target = pixels.Row(r);
        for (std::int32_t c = 0; c < pixels.Width; ++c) {
            std::memcpy(target + 4 * c, source + 4 * c, 3);
            target[4 * c + 3] = 0;
        }
    }
    return pixels;
}

// Transparent where the alpha image matches the reference colour; pixels that the alpha image
// does not cover (it is missing or smaller) stay opaque.
void ApplyAlphaImage(TTexturePixels& pixels, const TPixels& alpha, double refR, double refG,
                     double refB) {
    for (std::int32_t r = 0; r < pixels.Height; ++r) {
        const std::uint8_t* mask = r < alpha.Height ? alpha.ScanLine(r) : nullptr;
        std::uint8_t* target = pixels.Row(r);
        for (std::int32_t c = 0; c < pixels.Width; ++c) {
            const bool transparent = mask != nullptr && c < alpha.Width &&
                                     MatchesReference(mask + 4 * c, refR, refG, refB);
            target[4 * c + 3] = transparent ? 0 : 255;
        }
    }
}

// The colour key: magenta pixels become opaque black. Whether there was one.
bool ApplyColourKey(TTexturePixels& pixels) {
    bool keyed = false;
    for (std::size_t i = 0; i < pixels.Bytes.size(); i += 4) {
        std::uint8_t* p = pixels.Bytes.data() + i;
        if (IsKeyColour(p)) {
            p[0] = 0;
            p[1] = 0;
            p[2] = 0;
            p[3] = 255;
            keyed = true;
        }
    }
    return keyed;
}

} // namespace

TTexturePixels TMaterial::ResolveTexture(TImagePool& pool) {
    if (TextureFile.empty()) {
        Prepared = 1;
        return {};
    }
    TextureImage = pool.Find(TextureFile);
    if (TextureImage == nullptr) {
        return {};
    }
    TTexturePixels pixels = PixelsOf(TextureImage->Pixels);
    if (!AlphaTextureFile.empty()) {
        AlphaImage = pool.Find(AlphaTextureFile);
        ApplyAlphaImage(pixels, AlphaImage != nullptr ? AlphaImage->Pixels : TPixels(), RefR, RefG,
                        RefB);
    } else if (ApplyColourKey(pixels)) {
        // The alpha test, which passes alpha below 0.5, drops the keyed pixels.
        AlphaTest = true;
        AlphaFunc = gl::Less;
        AlphaRef = 0.5f;
    }
    Prepared = 1;
    return pixels;
}
