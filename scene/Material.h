// Materials: the settings read from a material file (INI text) and the pixels of their texture
// (MaterialTexture.cpp); plain data, which the renderer turns into a texture and OpenGL state.
#pragma once

#include "GLEnums.h"
#include "MemoryStream.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TOpenILBitmap;
class TImagePool;

using TColor4f = std::array<float, 4>; // red, green, blue, alpha

// What a disc author should know about a material file, as the reader found it: why it refuses
// the file (empty when it takes it), and the keys that it passes over or reads otherwise than
// they seem to say.
struct TMaterialNotes {
    std::string Refusal;
    std::vector<std::string> Warnings;
};

// Whether a texel (bytes blue, green, red, alpha) has the key colour, magenta, that a texture
// without alpha texture keys out.
inline bool IsKeyColour(const std::uint8_t* texel) {
    return texel[2] > 240 && texel[1] < 15 && texel[0] > 240;
}

// A texture's pixels as OpenGL takes them: blue, green, red, alpha bytes, bottom row first;
// 0 x 0 for none.
struct TTexturePixels {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Bytes;

    // The pixels of the image's row imageRow (counted from the top).
    std::uint8_t* Row(std::int32_t imageRow) {
        return Bytes.data() + static_cast<std::size_t>(Width) * 4 *
                                  static_cast<std::size_t>(Height - 1 - imageRow);
    }
};

class TMaterial {
public:
    TColor4f Ambient{0.2f, 0.2f, 0.2f, 1.0f};
    TColor4f Diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    TColor4f Specular{0.0f, 0.0f, 0.0f, 1.0f};
    TColor4f Emission{0.0f, 0.0f, 0.0f, 1.0f};
    float Shininess = 0.0f;
    TColor4f Color{1.0f, 1.0f, 1.0f, 0.0f}; // current colour sent before drawing
    bool AlphaTest = false;
    TGLEnum AlphaFunc = gl::Always;
    float AlphaRef = 0.0f;
    bool Blend = false;
    TGLEnum BlendSrc = gl::One;
    TGLEnum BlendDst = gl::One;
    TGLEnum PolygonModeFront = gl::Fill;
    TGLEnum PolygonModeBack = gl::Fill;
    TGLEnum ShadeModel = gl::Smooth;
    bool TextureRepeat = true; // wrap (true) or clamp to the edge (false)
    bool Interpolation = true; // linear (true) or nearest (false) filtering
    bool Lighting = true;
    std::string Name; // mesh groups bind to the material by this name
    std::string TextureFile;
    std::string AlphaTextureFile;
    float RefR = 0.0f; // reference colour of the alpha texture
    float RefG = 0.0f;
    float RefB = 0.0f;
    TOpenILBitmap* TextureImage = nullptr; // in the image pool, not owned
    TOpenILBitmap* AlphaImage = nullptr;   // in the image pool, not owned
    std::int32_t Prepared = 0;             // 1 once ResolveTexture ran to its end
    bool ZWrite = true;                    // depth writes; also chooses the drawing pass

    bool Accepted = false; // the last LoadFromStream took the file
    TMaterialNotes Notes;  // what the last LoadFromStream met

    // Reads a material file from the whole content of stream. False, with no setting changed,
    // unless its "FileType" section says id "material" and version "1.0". Either way Accepted
    // and Notes tell what the reader met.
    bool LoadFromStream(TMemoryStream& stream);

    // The texture's pixels from the pool's images with its transparency worked in (a colour
    // key turns the alpha test on); none without a texture file. Prepared once it ran to its
    // end: a texture name the pool lacks leaves the material unprepared.
    TTexturePixels ResolveTexture(TImagePool& pool);
};
