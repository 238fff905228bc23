// A growable byte buffer with a read/write position.
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

// Reading and writing share one position that each transfer advances, so bytes just written can be
// read back only after a Seek.
TMemoryStream::TMemoryStream(const void* data, std::size_t size)
    : Bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {
}

void TMemoryStream::Seek(std::size_t position) {
    Pos = std::min(position, Bytes.size());
}

std::size_t TMemoryStream::Read(void* destination, std::size_t count) {
    const std::size_t n = std::min(count, Remaining());
    // With nothing to copy, memcpy is skipped, since an empty buffer's data pointer may be null.
    if (n > 0) {
        std::memcpy(destination, Bytes.data() + Pos, n);
        Pos += n;
    }
    return n;
}

bool TMemoryStream::ReadByte(std::uint8_t& byte) {
    if (AtEnd()) {
        return false;
    }
    byte = Bytes[Pos++];
    return true;
}

bool TMemoryStream::PeekByte(std::uint8_t& byte) const {
    if (AtEnd()) {
        return false;
    }
    byte = Bytes[Pos];
    return true;
}

void TMemoryStream::Write(const void* source, std::size_t count) {
    if (count == 0) {
        return;
    }
    // Grows only for what passes the end: with 10 bytes and Pos 8, writing 5 overwrites two and
    // extends the size to 13.
    if (Pos + count > Bytes.size()) {
        Bytes.resize(Pos + count);
    }
    std::memcpy(Bytes.data() + Pos, source, count);
    Pos += count;
}

void TMemoryStream::Clear() {
    Bytes.clear();
    // A stale position would make the next Write zero-fill the gap before it.
    Pos = 0;
}
