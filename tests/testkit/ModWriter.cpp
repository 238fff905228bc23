// Builds small 4-channel ProTracker modules in memory.
#include "ModWriter.h"

#include "XmWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace testsupport {

namespace {

void PutWord(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void PutNote(std::vector<std::uint8_t>& out, std::size_t at, unsigned sample, unsigned period,
             unsigned effect, unsigned parameter) {
    out[at] = static_cast<std::uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    out[at + 1] = static_cast<std::uint8_t>(period & 0xFF);
    out[at + 2] = static_cast<std::uint8_t>(((sample & 0x0F) << 4) | (effect & 0x0F));
    out[at + 3] = static_cast<std::uint8_t>(parameter);
}

} // namespace

std::vector<std::uint8_t> MakeModule(int rows, int orders, const std::string& title) {
    rows = std::clamp(rows, 1, 64);
    orders = std::clamp(orders, 1, 128);
    constexpr std::size_t sampleBytes = 256; // one looped waveform with a few harmonics
    constexpr std::size_t headerBytes = 20 + 31 * 30 + 2 + 128 + 4;
    constexpr std::size_t patternBytes = 64 * 4 * 4;
    std::vector<std::uint8_t> out(headerBytes + patternBytes + sampleBytes, 0);

    std::memcpy(out.data(), title.data(), std::min<std::size_t>(title.size(), 20));
    // Sample 1: name, length in words, finetune 0, volume 64, loop over the whole sample.
    const std::size_t sample = 20;
    std::memcpy(&out[sample], "tone", 4);
    PutWord(out, sample + 22, sampleBytes / 2);
    out[sample + 25] = 64;
    PutWord(out, sample + 26, 0);
    PutWord(out, sample + 28, sampleBytes / 2);
    // Samples 2..31 stay empty (loop length 1 word means no loop).
    for (std::size_t i = 1; i < 31; ++i) {
        PutWord(out, 20 + i * 30 + 28, 1);
    }
    const std::size_t song = 20 + 31 * 30;
    out[song] = static_cast<std::uint8_t>(orders);
    out[song + 1] = 127;
    // Every order plays pattern 0 (the order table is already zero).
    std::memcpy(&out[song + 2 + 128], "M.K.", 4);

    // Pattern 0: a chord on the first row, a melody on channel 1, a break on the last row.
    const std::size_t pattern = headerBytes;
    const unsigned chord[4] = {428, 339, 285, 214}; // C-2, E-2, G-2, C-3
    for (unsigned channel = 0; channel < 4; ++channel) {
        PutNote(out, pattern + channel * 4, 1, chord[channel], 0, 0);
    }
    const unsigned melody[4] = {254, 226, 202, 190};
    for (int row = 2; row < rows; row += 2) {
        PutNote(out, pattern + static_cast<std::size_t>(row) * 16, 1,
                melody[static_cast<std::size_t>(row / 2) % 4], 0xC, 48);
    }
    if (rows < 64) {
        PutNote(out, pattern + static_cast<std::size_t>(rows - 1) * 16 + 12, 0, 0, 0xD, 0);
    }

    const std::size_t data = headerBytes + patternBytes;
    for (std::size_t i = 0; i < sampleBytes; ++i) {
        const double phase = 2.0 * M_PI * static_cast<double>(i) / sampleBytes;
        const double value =
            70.0 * std::sin(phase) + 30.0 * std::sin(3.0 * phase) + 15.0 * std::sin(5.0 * phase);
        out[data + i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(value)));
    }
    return out;
}

std::vector<std::uint8_t> MakeXmModule(const std::string& title, const std::string& artist) {
    TXmModule module;
    module.Name = title;
    module.Artist = artist;
    module.Channels = 2;
    module.Orders = {0};
    TXmPattern pattern(16, module.Channels);
    pattern.At(0, 0, module.Channels) = {XmNote(60), 1, 0, 0, 0};
    pattern.At(8, 1, module.Channels) = {XmNote(67), 1, 0, 0, 0};
    module.Patterns.push_back(pattern);
    TXmInstrument tone;
    tone.Name = "tone";
    for (int i = 0; i < 256; ++i) {
        tone.Sample.push_back(
            static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * i / 256.0))));
    }
    tone.LoopLength = 256;
    TuneXmSample(tone, 256.0 * 261.63, 60);
    module.Instruments.push_back(tone);
    const std::string bytes = WriteXm(module);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> MakeTwoSongModule(int rows) {
    rows = std::clamp(rows, 1, 63);
    std::vector<std::uint8_t> out = MakeModule(rows, 2);
    constexpr std::size_t song = 20 + 31 * 30;
    constexpr std::size_t headerBytes = song + 2 + 128 + 4;
    constexpr std::size_t patternBytes = 64 * 4 * 4;
    out[song + 2 + 1] = 1; // order 1 plays pattern 1
    const auto pattern = out.begin() + static_cast<std::ptrdiff_t>(headerBytes);
    const std::vector<std::uint8_t> copy(pattern, pattern + patternBytes);
    out.insert(pattern + patternBytes, copy.begin(), copy.end());
    // Pattern 0's break becomes a jump to order 0: B00 on the last row's fourth channel.
    PutNote(out, headerBytes + static_cast<std::size_t>(rows - 1) * 16 + 12, 0, 0, 0xB, 0);
    return out;
}

std::vector<std::uint8_t> MakeLevelLikeModule() {
    // A level file: a 20-byte head (two 32-bit numbers and a name), then 32-bit big-endian
    // numbers: the map's size and a grid of tiles, mostly floor (0) with walls (1), ladders (3)
    // and objects (11). Read as a 15-sample module, the grid's bytes give sample headers with a
    // few bits set, a song length of 0 and an order table of small pattern numbers.
    std::vector<std::uint8_t> out;
    out.reserve(20 + 4 * 425);
    for (const char byte : std::string_view("\0\0\0\x14\0\0\0\x07level 4 map.", 20)) {
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    auto number = [&out](std::uint8_t value) { out.insert(out.end(), {0, 0, 0, value}); };
    for (const std::uint8_t value : {14, 0, 5, 0, 10}) {
        number(value);
    }
    std::uint32_t state = 1; // a fixed sequence of tiles
    for (int i = 0; i < 420; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned roll = ((state & 0x7FFFFFFFu) >> 16) % 100;
        number(roll < 20 ? 1 : roll < 23 ? 3 : roll < 25 ? 11 : 0);
    }
    return out;
}

} // namespace testsupport
