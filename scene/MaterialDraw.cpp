// Materials in OpenGL: the driver's texture compression, building textures and applying state.
#include "Material.h"

#include "ImagePool.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#ifndef GL_COMPRESSED_RGBA_ARB
// Some platforms' gl.h lacks this extension token; where the header has it, its own definition
// stands.
#define GL_COMPRESSED_RGBA_ARB 0x84EE
#endif

// The material's values go to OpenGL as they are.
static_assert(gl::Never == GL_NEVER && gl::Less == GL_LESS && gl::Equal == GL_EQUAL &&
              gl::Lequal == GL_LEQUAL && gl::Greater == GL_GREATER && gl::Notequal == GL_NOTEQUAL &&
              gl::Gequal == GL_GEQUAL && gl::Always == GL_ALWAYS);
static_assert(gl::Zero == GL_ZERO && gl::One == GL_ONE && gl::SrcColor == GL_SRC_COLOR &&
              gl::OneMinusSrcColor == GL_ONE_MINUS_SRC_COLOR && gl::SrcAlpha == GL_SRC_ALPHA &&
              gl::OneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA && gl::DstAlpha == GL_DST_ALPHA &&
              gl::OneMinusDstAlpha == GL_ONE_MINUS_DST_ALPHA && gl::DstColor == GL_DST_COLOR &&
              gl::OneMinusDstColor == GL_ONE_MINUS_DST_COLOR &&
              gl::SrcAlphaSaturate == GL_SRC_ALPHA_SATURATE);
static_assert(gl::Line == GL_LINE && gl::Fill == GL_FILL && gl::Flat == GL_FLAT &&
              gl::Smooth == GL_SMOOTH);
// With the type equal too, the stored values pass to OpenGL without conversion.
static_assert(std::is_same_v<TGLEnum, GLenum>);

// glGetString returns null without a current context, and the flag then stays false. BuildTexture
// uses this stored answer and does not ask the driver again.
TMaterial::TMaterial() {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    CompressionAvailable =
        extensions != nullptr && std::strstr(extensions, "ARB_texture_compression") != nullptr;
}

namespace {

// Whether an alpha-image pixel (bytes B, G, R) matches the reference colour. The channels pair
// crosswise: red against RefB, blue against RefR; material files are written for this pairing.
bool MatchesReference(const std::uint8_t* pixel, double refR, double refG, double refB) {
    // Dividing by 256 makes byte 255 about 0.996. With a reference of 0, bytes 0 to 76 match (76 /
    // 256 = 0.297) and 77 does not (0.301); with a reference of 1, bytes from 180 up match.
    const double blue = pixel[0] / 256.0;
    const double green = pixel[1] / 256.0;
    const double red = pixel[2] / 256.0;
    return std::fabs(red - refB) < 0.3 && std::fabs(green - refG) < 0.3 &&
           std::fabs(blue - refR) < 0.3;
}

// The texture's pixels as OpenGL takes them: B, G, R, A bytes, bottom row first.
class TTexturePixels {
public:
    // The image's colours with alpha 0 in every pixel.
    explicit TTexturePixels(const TPixels& image)
        : Width(image.Width), Height(image.Height), RowBytes(static_cast<std::size_t>(Width) * 4),
          Bytes(RowBytes * static_cast<std::size_t>(Height)) {
        for (std::int32_t r = 0; r < Height; ++r) {
            const std::uint8_t* source = image.ScanLine(r);
            std::uint8_t* target = Row(r);
            for (std::int32_t c = 0; c < Width; ++c) {
                std::memcpy(target + 4 * c, source + 4 * c, 3);
                target[4 * c + 3] = 0;
            }
        }
    }

    const std::int32_t Width;
    const std::int32_t Height;
    const std::size_t RowBytes;
    std::vector<std::uint8_t> Bytes;

    // The pixels of the image's row imageRow (counted from the top).
    std::uint8_t* Row(std::int32_t imageRow) {
        return Bytes.data() + RowBytes * static_cast<std::size_t>(Height - 1 - imageRow);
    }
};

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

// A new texture object with the pixels and their mipmaps, filtered and wrapped as asked; it
// stays bound.
GLuint UploadTexture(const TTexturePixels& pixels, bool interpolation, bool repeat, bool compress) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (interpolation) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    gluBuild2DMipmaps(GL_TEXTURE_2D, compress ? GL_COMPRESSED_RGBA_ARB : GL_RGBA, pixels.Width,
                      pixels.Height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.Bytes.data());
    return texture;
}

} // namespace

void TMaterial::BuildTexture(TImagePool& pool) {
    if (Prepared > 0) {
        return;
    }
    if (TextureFile.empty()) {
        Prepared = 1;
        return;
    }
    TextureImage = pool.Find(TextureFile);
    if (TextureImage == nullptr) {
        return;
    }
    TTexturePixels pixels(TextureImage->Pixels);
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
    TextureHandle = UploadTexture(pixels, Interpolation, TextureRepeat, CompressionAvailable);
    Prepared = 1;
}

// OpenGL state persists from one material to the next, so each switch is set both ways: leaving
// out a glDisable would let the previous material's setting show through.
void TMaterial::Apply() const {
    if (Prepared <= 0) {
        return;
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Ambient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Diffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Specular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, Emission.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, Shininess);
    glPolygonMode(GL_FRONT, PolygonModeFront);
    glPolygonMode(GL_BACK, PolygonModeBack);
    glShadeModel(ShadeModel);
    if (TextureHandle > 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, TextureHandle);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (AlphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(AlphaFunc, AlphaRef);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (Blend) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendSrc, BlendDst);
    } else {
        glDisable(GL_BLEND);
    }
    if (Lighting) {
        glEnable(GL_LIGHTING);
    } else {
        glDisable(GL_LIGHTING);
    }
    // Colours the surface when lighting is off; with lighting on, the glMaterial values above
    // normally decide.
    glColor4fv(Color.data());
    // The mask stays in force after drawing, and glClear obeys it: depth writes must be on again
    // before the depth buffer is cleared.
    glDepthMask(ZWrite ? GL_TRUE : GL_FALSE);
}
