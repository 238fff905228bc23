// The pixels of a decoded image as plain bytes: what textures are made from and what the window
// shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 32-bit picture: bytes blue, green, red, alpha for each pixel, rows of 4 * Width bytes without
// padding, top row first.
struct TPixels {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Bytes; // 4 * Width * Height

    bool Empty() const { return Bytes.empty(); }
    // Row r (0 is the top row), 4 * Width bytes.
    const std::uint8_t* ScanLine(std::int32_t row) const {
        return Bytes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(Width) * 4;
    }
};
