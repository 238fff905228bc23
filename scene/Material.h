// Materials: the settings read from a material file (INI text) and how they become an OpenGL
// texture and OpenGL state. Reading (Material.cpp) needs no OpenGL; the texture and the state
// (MaterialDraw.cpp) do.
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

class TMaterial {
public:
    // Constructor values; CompressionAvailable needs a current OpenGL context to be true.
    TMaterial();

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
    std::uint32_t TextureHandle = 0;       // 0 = no texture
    std::int32_t Prepared = 0;             // 1 once BuildTexture ran to its end
    bool CompressionAvailable = false;     // the driver offers ARB_texture_compression
    bool ZWrite = true;                    // depth writes; also chooses the drawing pass

    bool Accepted = false; // the last LoadFromStream took the file
    TMaterialNotes Notes;  // what the last LoadFromStream met

    // Reads a material file from the whole content of stream. False, with no setting changed,
    // unless its "FileType" section says id "material" and version "1.0". Either way Accepted
    // and Notes tell what the reader met.
    bool LoadFromStream(TMemoryStream& stream);

    // Makes the OpenGL texture from the pool's images with its transparency worked in, once.
    // Needs a current OpenGL context. A texture name the pool lacks leaves the material
    // unprepared for good.
    void BuildTexture(TImagePool& pool);
    // Sets the material's OpenGL state; makes no OpenGL call until BuildTexture ran to its end.
    void Apply() const;
};
