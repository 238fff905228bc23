// Decoding images through DevIL into 32-bit pixels.
//
// Index:
//   The DevIL image   binding, origin, the checks of what DevIL decoded, the copy
//   Formats           detection, the formats that reach DevIL, their names
//   Header checks     declared sizes and sound headers, before any decoder runs
//   Decoding          through Qt for some BMPs, else DevIL; refusals
//   The public face   ImageRefusal, ImageFailure, TOpenILBitmap
#include "Bitmap.h"

#include <IL/il.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------------------------
// The DevIL image

namespace {

// One DevIL image, created and bound for the lifetime of the object.
class BoundImage {
public:
    BoundImage() {
        ilGenImages(1, &Id);
        ilBindImage(Id);
    }
    ~BoundImage() { ilDeleteImages(1, &Id); }
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;

private:
    ILuint Id = 0;
};

void AskForUpperLeftOrigin() {
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ilEnable(IL_ORIGIN_SET);
}

bool SizeAcceptable(ILint width, ILint height) {
    return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide &&
           static_cast<std::int64_t>(width) * height * 4 <= MaxImageBytes;
}

std::int64_t ChannelsOf(ILint format) {
    switch (format) {
    case IL_COLOUR_INDEX:
    case IL_ALPHA:
    case IL_LUMINANCE:
        return 1;
    case IL_LUMINANCE_ALPHA:
        return 2;
    case IL_RGB:
    case IL_BGR:
        return 3;
    case IL_RGBA:
    case IL_BGRA:
        return 4;
    default:
        return 0;
    }
}

// Whether the bound image's pixel data agrees with its size and pixel format. Some of DevIL's TGA
// paths leave 16-bit pixels under a 24-bit format, and some palettes are shorter than the
// indices reach; converting such an image reads past the end of DevIL's own buffers.
bool DataConsistent() {
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    const std::int64_t channels = ChannelsOf(format);
    const std::int64_t bytesPerChannel = ilGetInteger(IL_IMAGE_BPC);
    // IL_IMAGE_BPP counts bytes per pixel: 6 for a 16-bit RGB PNG.
    if (channels == 0 || (bytesPerChannel != 1 && bytesPerChannel != 2 && bytesPerChannel != 4) ||
        ilGetInteger(IL_IMAGE_BPP) != channels * bytesPerChannel) {
        return false;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(ilGetInteger(IL_IMAGE_WIDTH)) *
                                ilGetInteger(IL_IMAGE_HEIGHT) * ilGetInteger(IL_IMAGE_DEPTH);
    const ILubyte* data = ilGetData();
    if (data == nullptr || pixels <= 0 ||
        static_cast<std::int64_t>(ilGetInteger(IL_IMAGE_SIZE_OF_DATA)) <
            pixels * channels * bytesPerChannel) {
        return false;
    }
    if (format == IL_COLOUR_INDEX) {
        const std::int64_t colours = ilGetInteger(IL_PALETTE_NUM_COLS);
        if (bytesPerChannel != 1 || colours <= 0) {
            return false;
        }
        for (std::int64_t i = 0; i < pixels; ++i) {
            if (data[i] >= colours) {
                return false;
            }
        }
    }
    return true;
}

// Copies the bound image into pixels; an image that failed to load, or one too large or
// inconsistent to copy, is first replaced by DevIL's default image, and failure says why.
bool CopyBoundImage(bool loaded, TPixels& pixels, std::string& failure) {
    if (loaded && !SizeAcceptable(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT))) {
        failure = "decodes to a size the program does not take";
        loaded = false;
    } else if (loaded && !DataConsistent()) {
        failure = "decodes to pixel data that does not match its pixel format";
        loaded = false;
    }
    if (!loaded) {
        ilDefaultImage();
    }
    while (ilGetError() != IL_NO_ERROR) {
        // DevIL keeps its errors on a stack; nothing reads them.
    }
    const ILint width = ilGetInteger(IL_IMAGE_WIDTH);
    const ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
    pixels = TPixels();
    if (!SizeAcceptable(width, height)) {
        return false;
    }
    TPixels copy;
    copy.Width = width;
    copy.Height = height;
    copy.Bytes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    if (ilCopyPixels(0, 0, 0, static_cast<ILuint>(width), static_cast<ILuint>(height), 1, IL_BGRA,
                     IL_UNSIGNED_BYTE, copy.Bytes.data()) == 0) {
        return false;
    }
    pixels = std::move(copy);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Formats

// The format DevIL detects in the data, or IL_TYPE_UNKNOWN. DevIL does not recognise BMPs with
// the version 4 and 5 headers; their signature makes them BMPs all the same.
ILenum DetectedType(const TMemoryStream& stream) {
    if (stream.Size() == 0 || stream.Size() > std::numeric_limits<ILuint>::max()) {
        return IL_TYPE_UNKNOWN;
    }
    const ILenum type = ilDetermineTypeL(stream.Data(), static_cast<ILuint>(stream.Size()));
    if (type == IL_TYPE_UNKNOWN && stream.Size() >= 2 && stream.Data()[0] == 'B' &&
        stream.Data()[1] == 'M') {
        return IL_BMP;
    }
    return type;
}

// DevIL's decoders for most formats fail on damaged data: fuzzing showed double frees (PNM),
// wild frees (XPM), wild reads (SGI, TIFF, PSD, GIF, DDS) and endless loops (ICNS). Only the
// formats below reach DevIL; the rest are named for the disc check.
bool Accepted(ILenum type) {
    return type == IL_BMP || type == IL_PNG || type == IL_JPG || type == IL_TGA;
}

const char* TypeName(ILenum type) {
    switch (type) {
    case IL_PNM:
        return "PNM";
    case IL_XPM:
        return "XPM";
    case IL_SGI:
        return "SGI";
    case IL_TIF:
        return "TIFF";
    case IL_PSD:
        return "PSD";
    case IL_GIF:
        return "GIF";
    case IL_DDS:
        return "DDS";
    case IL_ICNS:
        return "ICNS";
    case IL_PCX:
        return "PCX";
    case IL_ICO:
        return "ICO";
    case IL_HDR:
        return "HDR";
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Header checks

std::uint32_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

using TSize = std::pair<std::int64_t, std::int64_t>; // width, height

// Walks a JPEG stream's marker segments up to the start of the scan and returns the frame size.
// A marker that is no JPEG marker, or a segment running past the data, makes the stream
// damaged: DevIL's JPEG source loops for ever skipping past the end of its data.
struct TJpegHeader {
    bool Damaged = false;
    std::optional<TSize> Size;
};

TJpegHeader ReadJpegHeader(const std::uint8_t* p, std::size_t n) {
    TJpegHeader header;
    std::size_t at = 2;
    while (true) {
        if (at + 2 > n || p[at] != 0xFF) {
            header.Damaged = true;
            return header;
        }
        const std::uint8_t marker = p[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // no segment follows
            continue;
        }
        if (marker < 0xC0 || marker == 0xD8 || marker == 0xD9 || at + 4 > n) {
            header.Damaged = true;
            return header;
        }
        const std::size_t length = Be16(p + at + 2);
        if (length < 2 || at + 2 + length > n) {
            header.Damaged = true;
            return header;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7) {
            header.Size = TSize{Be16(p + at + 7), Be16(p + at + 5)};
        }
        if (marker == 0xDA) {
            header.Damaged = !header.Size.has_value(); // a scan needs a frame before it
            return header;
        }
        at += 2 + length;
    }
}

// Whether every chunk of a PNG stream up to its end chunk lies within the data. DevIL's PNG
// source keeps returning nothing past the end of its data, and a chunk that claims to run past
// it keeps the decoder busy for minutes.
bool PngChunksWhole(const std::uint8_t* p, std::size_t n) {
    std::size_t at = 8;
    while (at + 12 <= n) {
        const std::uint32_t length = Be32(p + at);
        if (length > 0x7FFFFFFFu || length > n - at - 12) {
            return false;
        }
        if (p[at + 4] == 'I' && p[at + 5] == 'E' && p[at + 6] == 'N' && p[at + 7] == 'D') {
            return true;
        }
        at += 12 + length;
    }
    return false;
}

// Whether a TGA header describes an image DevIL's TGA decoder handles soundly: a known image
// type and pixel depth, and for colour-mapped images an 8-bit index into a colour map of at
// most 256 entries that lies within the data. DevIL sizes its palette from the header without
// checking it (a damaged map length claims 4 GB).
bool TgaHeaderSound(const std::uint8_t* p, std::size_t n) {
    if (n < 18) {
        return false;
    }
    const std::uint32_t idLength = p[0], mapType = p[1], imageType = p[2];
    const std::uint32_t first = Le16(p + 3), length = Le16(p + 5), entryBits = p[7];
    const std::uint32_t depth = p[16];
    const bool mapped = imageType == 1 || imageType == 9;
    const bool plain = imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
    if ((!mapped && !plain) || mapType > 1 || Le16(p + 12) == 0 || Le16(p + 14) == 0) {
        return false;
    }
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        return false;
    }
    if (mapped && (mapType != 1 || depth != 8 || length == 0 || first + length > 256)) {
        return false;
    }
    if (mapType == 1) {
        if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
            return false;
        }
        const std::size_t mapBytes = static_cast<std::size_t>(length) * ((entryBits + 7) / 8);
        if (18 + idLength + mapBytes > n) {
            return false;
        }
    }
    return true;
}

// Whether a BMP header keeps DevIL within the data. DevIL seeks to the pixel offset the header
// gives without comparing it to the data's size, and then reads from wherever that is.
bool BmpHeaderSound(const std::uint8_t* p, std::size_t n) {
    if (n < 26) {
        return false;
    }
    const std::uint32_t pixels = Le32(p + 10), header = Le32(p + 14);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 &&
        header != 124) {
        return false;
    }
    if (14u + header > n || pixels < 14u + header || pixels > n) {
        return false;
    }
    const std::uint32_t bits = header == 12 ? Le16(p + 24) : Le16(p + 28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return false;
    }
    const std::uint32_t compression = header == 12 ? 0 : Le32(p + 30);
    if (compression != 0 && compression != 1 && compression != 2 && compression != 3 &&
        compression != 6) {
        return false; // 4 and 5 wrap a JPEG or PNG stream
    }
    if ((compression == 3 || compression == 6) && header == 40 &&
        pixels < 14u + header + (compression == 3 ? 12u : 16u)) {
        return false; // the bit-field masks follow the header
    }
    if (bits <= 8 && header >= 40) {
        const std::uint32_t used = Le32(p + 46);
        const std::uint64_t colours = used == 0 ? (1u << bits) : used;
        if (colours > 256 || 14u + header + colours * 4 > n) {
            return false;
        }
    }
    return true;
}

// The picture size the header of an accepted format declares.
std::optional<TSize> DeclaredSize(ILenum type, const std::uint8_t* p, std::size_t n) {
    switch (type) {
    case IL_BMP:
        if (n >= 22 && Le32(p + 14) == 12) {
            return TSize{Le16(p + 18), Le16(p + 20)}; // the old core header
        }
        if (n >= 26) {
            const auto height = static_cast<std::int32_t>(Le32(p + 22)); // negative: top down
            return TSize{static_cast<std::int32_t>(Le32(p + 18)),
                         height < 0 ? -static_cast<std::int64_t>(height) : height};
        }
        break;
    case IL_TGA:
        if (n >= 16) {
            return TSize{Le16(p + 12), Le16(p + 14)};
        }
        break;
    case IL_PNG:
        if (n >= 24) {
            return TSize{Be32(p + 16), Be32(p + 20)};
        }
        break;
    case IL_JPG:
        return ReadJpegHeader(p, n).Size;
    default:
        break;
    }
    return std::nullopt;
}

bool TooLarge(const TSize& size) {
    const auto [width, height] = size;
    return width > MaxImageSide || height > MaxImageSide ||
           width * height * 4 > MaxImageBytes; // both sides are below 2^31 here
}

// ---------------------------------------------------------------------------------------------
// Decoding

// BMPs that DevIL does not decode: headers after the Windows 3.x one (versions 2 to 5) and
// pixels described by bit-field masks. Qt's BMP reader decodes them, after the same header
// checks.
bool BmpForQt(const std::uint8_t* p, std::size_t n) {
    if (n < 34) {
        return false;
    }
    const std::uint32_t header = Le32(p + 14), compression = Le32(p + 30);
    return header > 40 || (header == 40 && (compression == 3 || compression == 6));
}

// Decodes a BMP through Qt's reader into 32-bit pixels; false when Qt cannot.
bool DecodeWithQt(const TMemoryStream& stream, TPixels& pixels) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(stream.Data()),
                                                     static_cast<qsizetype>(stream.Size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    QImageReader reader(&buffer, "bmp");
    QImage image;
    if (!reader.read(&image) || !SizeAcceptable(image.width(), image.height())) {
        return false;
    }
    image = image.convertToFormat(QImage::Format_ARGB32); // B, G, R, A bytes on little-endian
    TPixels copy;
    copy.Width = image.width();
    copy.Height = image.height();
    const std::size_t rowBytes = static_cast<std::size_t>(copy.Width) * 4;
    copy.Bytes.resize(rowBytes * static_cast<std::size_t>(copy.Height));
    for (int row = 0; row < copy.Height; ++row) {
        const uchar* line = image.constScanLine(row);
        std::copy(line, line + rowBytes,
                  copy.Bytes.begin() +
                      static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(row)));
    }
    pixels = std::move(copy);
    return true;
}

std::string Refusal(ILenum type, const TMemoryStream& stream) {
    if (type == IL_TYPE_UNKNOWN) {
        return {}; // DevIL recognises nothing and decodes nothing
    }
    if (!Accepted(type)) {
        const char* name = TypeName(type);
        return name != nullptr ? std::string(name) + " images are not accepted"
                               : std::string("the image format is not accepted");
    }
    if (type == IL_JPG && ReadJpegHeader(stream.Data(), stream.Size()).Damaged) {
        return "damaged JPEG header";
    }
    if (type == IL_PNG && !PngChunksWhole(stream.Data(), stream.Size())) {
        return "damaged PNG chunk structure";
    }
    if (type == IL_TGA && !TgaHeaderSound(stream.Data(), stream.Size())) {
        return "damaged TGA header";
    }
    if (type == IL_BMP && !BmpHeaderSound(stream.Data(), stream.Size())) {
        return "damaged BMP header";
    }
    if (const auto size = DeclaredSize(type, stream.Data(), stream.Size());
        size && TooLarge(*size)) {
        return "declares " + std::to_string(size->first) + " x " + std::to_string(size->second) +
               " pixels, more than the program takes";
    }
    return {};
}

// Decodes the stream into pixels: through Qt for the BMPs DevIL does not take, else through the
// bound DevIL image, with DevIL's default image for data that is undetected, refused or does not
// decode. failure says why the default image stands in; it stays empty for a real picture.
bool Decode(const TMemoryStream& stream, TPixels& pixels, std::string& failure) {
    failure.clear();
    const ILenum type = DetectedType(stream);
    bool loaded = false;
    if (type == IL_TYPE_UNKNOWN) {
        failure = "not an image format the program reads";
    } else if (std::string refusal = Refusal(type, stream); !refusal.empty()) {
        failure = std::move(refusal);
    } else if (type == IL_BMP && BmpForQt(stream.Data(), stream.Size())) {
        if (DecodeWithQt(stream, pixels)) {
            return true;
        }
        failure = "the BMP decoder cannot read its pixels";
    } else {
        loaded = ilLoadL(type, stream.Data(), static_cast<ILuint>(stream.Size())) == IL_TRUE;
        if (!loaded) {
            failure = "the image library cannot decode it";
        }
    }
    return CopyBoundImage(loaded, pixels, failure);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The public face

std::string ImageRefusal(const TMemoryStream& stream) {
    return Refusal(DetectedType(stream), stream);
}

std::string ImageFailure(const TMemoryStream& stream) {
    BoundImage bound;
    AskForUpperLeftOrigin();
    TPixels pixels;
    std::string failure;
    if (!Decode(stream, pixels, failure) && failure.empty()) {
        failure = "no picture can be made of it";
    }
    return failure;
}

bool ImageDecodes(const TMemoryStream& stream) {
    return ImageFailure(stream).empty();
}

void InitImageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ilInit(); });
}

bool TOpenILBitmap::LoadFromStream(TMemoryStream& stream) {
    BoundImage bound;
    AskForUpperLeftOrigin();
    Pixels = TPixels();
    return Decode(stream, Pixels, Failure);
}

bool TOpenILBitmap::LoadFromFile(const std::string& fileName) {
    BoundImage bound;
    AskForUpperLeftOrigin();
    const bool loaded = ilLoadImage(fileName.c_str()) == IL_TRUE;
    Failure = loaded ? "" : "the image library cannot decode it";
    return CopyBoundImage(loaded, Pixels, Failure);
}
