// A growable byte buffer with a read/write position: how archive members travel between loaders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Progress callback of the content readers: the share of the stream read so far, 0 to 100.
using TProgressProc = void (*)(std::int32_t percent);

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}
    TMemoryStream(const void* data, std::size_t size);

    std::size_t Size() const { return Bytes.size(); }
    std::size_t Position() const { return Pos; }
    std::size_t Remaining() const { return Pos < Bytes.size() ? Bytes.size() - Pos : 0; }
    bool AtEnd() const { return Pos >= Bytes.size(); }

    // Moves the position; a position past the end is clamped to the end.
    void Seek(std::size_t position);
    // Copies up to count bytes from the position on and advances; returns how many were copied.
    std::size_t Read(void* destination, std::size_t count);
    // Takes one byte; false at the end (the position stays).
    bool ReadByte(std::uint8_t& byte);
    // Looks at the byte at the position without taking it; false at the end.
    bool PeekByte(std::uint8_t& byte) const;
    // Writes at the position, growing the buffer as needed, and advances.
    void Write(const void* source, std::size_t count);
    void Clear();

    const std::uint8_t* Data() const { return Bytes.data(); }
    std::string_view View() const {
        return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
    }
    std::vector<std::uint8_t>& Buffer() { return Bytes; }
    const std::vector<std::uint8_t>& Buffer() const { return Bytes; }

private:
    std::vector<std::uint8_t> Bytes;
    std::size_t Pos = 0;
};
