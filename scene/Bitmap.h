// Images decoded by DevIL (and BMPs with newer headers by Qt's reader) into 32-bit bitmaps: blue,
// green, red, alpha bytes, top row first.
#pragma once

#include "MemoryStream.h"
#include "Pixels.h"

#include <cstdint>
#include <string>

// Images larger than this are treated as undecodable (DevIL's default image takes their place)
// instead of being copied: no side above MaxImageSide pixels, no more than MaxImageBytes of
// 32-bit pixels. Both lie well above any texture a driver takes.
inline constexpr std::int64_t MaxImageSide = 16384;
inline constexpr std::int64_t MaxImageBytes = 256ll * 1024 * 1024;

// Data refused before DevIL decodes it, like data DevIL cannot decode: every format but BMP,
// PNG, JPEG and TGA (DevIL's other decoders fail on damaged data), BMP, JPEG, PNG or TGA
// data whose structure is damaged, and headers that declare a picture larger than MaxImageSide or
// MaxImageBytes (DevIL would claim the memory, or overflow its size arithmetic, before failing).
// Returns why, or an empty string for data that goes to DevIL.
std::string ImageRefusal(const TMemoryStream& stream);

// Why LoadFromStream would show DevIL's default image for the data; empty when it decodes into a
// real picture.
std::string ImageFailure(const TMemoryStream& stream);
// Whether the data decodes into a real picture (not DevIL's default image), as LoadFromStream
// decodes it.
bool ImageDecodes(const TMemoryStream& stream);

// Initialises DevIL once for the whole program; the program entry and the tests call it before
// any image is decoded.
void InitImageLibrary();

class TOpenILBitmap {
public:
    // Bytes B, G, R, A, top row first. Empty until a load succeeded.
    TPixels Pixels;
    std::string Failure; // why DevIL's default image stands in; empty for a decoded picture

    // Replaces the content with the image decoded from the whole content of stream. Data that
    // DevIL cannot decode gives DevIL's default image. False only when the bitmap itself cannot
    // be made; the content is then empty.
    bool LoadFromStream(TMemoryStream& stream);
    // The same from a file that DevIL opens itself (its extension tells the format).
    bool LoadFromFile(const std::string& fileName);

    std::int32_t Width() const { return Pixels.Width; }
    std::int32_t Height() const { return Pixels.Height; }
    // Row r, 4 * Width() bytes in the order B, G, R, A.
    const std::uint8_t* ScanLine(std::int32_t row) const { return Pixels.ScanLine(row); }
};
