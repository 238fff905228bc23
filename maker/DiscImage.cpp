// Encoders for the three picture formats of the sample disc.
#include "DiscImage.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <zlib.h>

TPicture::TPicture(int width, int height, TRgba fill)
    : W(width), H(height), Pixels(static_cast<std::size_t>(width) * height, fill) {}

// Each side shrinks on its own to the largest power of two that passes neither its length nor
// maxSide, so the proportions can change: 300 x 200 with maxSide 256 becomes 256 x 128. Each new
// pixel is the mean of the source block it covers.
TPicture ScaledToPowerOfTwo(const TPicture& picture, int maxSide) {
    auto side = [maxSide](int length) {
        int power = 1;
        while (power * 2 <= length && power * 2 <= maxSide) {
            power *= 2;
        }
        return power;
    };
    const int w = side(picture.Width()), h = side(picture.Height());
    TPicture scaled(w, h);
    for (int y = 0; y < h; ++y) {
        // The source rows and columns [begin, end) that this cell covers, at least one.
        const int top = static_cast<int>(std::int64_t(y) * picture.Height() / h);
        const int bottom =
            std::max(top + 1, static_cast<int>(std::int64_t(y + 1) * picture.Height() / h));
        for (int x = 0; x < w; ++x) {
            const int left = static_cast<int>(std::int64_t(x) * picture.Width() / w);
            const int right =
                std::max(left + 1, static_cast<int>(std::int64_t(x + 1) * picture.Width() / w));
            std::uint64_t r = 0, g = 0, b = 0, a = 0;
            for (int sy = top; sy < bottom; ++sy) {
                for (int sx = left; sx < right; ++sx) {
                    const TRgba& p = picture.At(sx, sy);
                    r += p.R;
                    g += p.G;
                    b += p.B;
                    a += p.A;
                }
            }
            // The block holds at least one pixel, so the division below never meets zero.
            const std::uint64_t n = std::uint64_t(bottom - top) * (right - left);
            auto mean = [n](std::uint64_t sum) {
                // Adding half of n rounds to the nearest value instead of down: a sum of 7 over 2
                // pixels gives (7 + 1) / 2 = 4. The mean of bytes cannot pass 255, so the cast
                // loses nothing.
                return static_cast<std::uint8_t>((sum + n / 2) / n);
            };
            scaled.At(x, y) = {mean(r), mean(g), mean(b), mean(a)};
        }
    }
    return scaled;
}

void TPicture::Blend(int x, int y, TRgba c, double t) {
    // Pixels outside the picture are ignored, so a caller may draw shapes that run over the edge.
    if (x < 0 || y < 0 || x >= W || y >= H)
        return;
    t = std::clamp(t, 0.0, 1.0);
    TRgba& p = At(x, y);
    auto mix = [t](std::uint8_t a, std::uint8_t b) {
        // The bytes are promoted to int, so b - a may be negative. From 100 to 200 with t = 0.25
        // gives 125; t = 0 keeps the old pixel and t = 1 replaces it. Alpha is mixed like the
        // colours.
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    p = {mix(p.R, c.R), mix(p.G, c.G), mix(p.B, c.B), mix(p.A, c.A)};
}

namespace {

void PutLE(std::string& out, std::uint32_t value, int bytes) {
    // Lowest byte first, as BMP and TGA store numbers: 54 in four bytes is 36 00 00 00 in hex.
    // With fewer than four bytes the upper part of the value is dropped.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutBE32(std::string& out, std::uint32_t value) {
    // Highest byte first, the order PNG uses for its lengths, sizes and checksums.
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutPngChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type and the data but not
    // the length. The type must have four characters, because exactly four are read.
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    PutBE32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

std::string EncodeBmp24(const TPicture& picture) {
    const int w = picture.Width(), h = picture.Height();
    // BMP rows are filled up to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // (15 + 3) / 4 * 4 = 16.
    const int rowBytes = (w * 3 + 3) / 4 * 4;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes) * h;
    std::string out;
    out += "BM";
    // The pixels start after a 14-byte file header and a 40-byte info header, which makes 54. The
    // fields are written strictly in file order, so adding or resizing one shifts everything
    // behind it.
    PutLE(out, 54 + imageBytes, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4);
    PutLE(out, static_cast<std::uint32_t>(w), 4);
    PutLE(out, static_cast<std::uint32_t>(h), 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4); // no compression
    PutLE(out, imageBytes, 4);
    PutLE(out, 2835, 4); // 72 dpi
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    // A positive height in the header means that the bottom row comes first, so the rows run
    // upwards. Alpha is not stored.
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const TRgba& p = picture.At(x, y);
            out.push_back(static_cast<char>(p.B));
            out.push_back(static_cast<char>(p.G));
            out.push_back(static_cast<char>(p.R));
        }
        out.append(static_cast<std::size_t>(rowBytes - w * 3), '\0');
    }
    return out;
}

std::string EncodeTga(const TPicture& picture, bool withAlpha) {
    const int w = picture.Width(), h = picture.Height();
    std::string out;
    out.push_back(0); // no image id
    out.push_back(0); // no colour map
    out.push_back(2); // uncompressed true colour
    out.append(5, '\0');
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    // TGA keeps each side in 16 bits, so neither may pass 65535.
    PutLE(out, static_cast<std::uint32_t>(w), 2);
    PutLE(out, static_cast<std::uint32_t>(h), 2);
    out.push_back(static_cast<char>(withAlpha ? 32 : 24));
    out.push_back(static_cast<char>(withAlpha ? 8 : 0)); // alpha bits; origin lower left
    // Bottom row first, to match the origin set in the byte above. Unlike BMP, the rows are not
    // padded; the colours are again stored blue first.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const TRgba& p = picture.At(x, y);
            out.push_back(static_cast<char>(p.B));
            out.push_back(static_cast<char>(p.G));
            out.push_back(static_cast<char>(p.R));
            if (withAlpha)
                out.push_back(static_cast<char>(p.A));
        }
    return out;
}

std::string EncodePng(const TPicture& picture, bool withAlpha) {
    const int w = picture.Width(), h = picture.Height();
    const int channels = withAlpha ? 4 : 3;
    std::string raw;
    // Each row takes one filter byte and then its pixels: 2 x 2 with alpha makes 2 * (1 + 2 * 4) =
    // 18 bytes. PNG stores the top row first and red before blue, unlike the other two encoders.
    raw.reserve(static_cast<std::size_t>(h) * (1 + w * channels));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < w; ++x) {
            const TRgba& p = picture.At(x, y);
            raw.push_back(static_cast<char>(p.R));
            raw.push_back(static_cast<char>(p.G));
            raw.push_back(static_cast<char>(p.B));
            if (withAlpha)
                raw.push_back(static_cast<char>(p.A));
        }
    }
    // compressBound gives the most the result can take. compress2 reads packedSize as the room
    // available and overwrites it with the bytes used, so the string is cut to that size
    // afterwards; otherwise the IDAT chunk would end in unused zeros.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  9) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    packed.resize(packedSize);

    std::string header;
    PutBE32(header, static_cast<std::uint32_t>(w));
    PutBE32(header, static_cast<std::uint32_t>(h));
    header.push_back(8);                                    // bits a channel
    header.push_back(static_cast<char>(withAlpha ? 6 : 2)); // RGBA or RGB
    header.append(3, '\0'); // deflate, adaptive filters, no interlace

    std::string out = "\x89PNG\r\n\x1a\n";
    // PNG requires IHDR right after the signature and IEND last, so the order of these calls is
    // fixed.
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", packed);
    PutPngChunk(out, "IEND", "");
    return out;
}
