// A track rendered whole as the player plays it at full volume, and such a render encoded as a
// FLAC file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Frames a module render asks libopenmpt for at a time, as the engine does: libopenmpt's output
// depends on the size of each read.
inline constexpr std::size_t ModuleReadFrames = 1024;

// A module's whole play from its first subsong's start to its end, as interleaved s16 stereo at
// 44100 Hz, handed to sink one read at a time (frames of them); sink stops the render by
// answering false. False when libopenmpt refuses the data or sink stopped it.
bool RenderModule(const void* data, std::size_t size,
                  const std::function<bool(const std::int16_t* samples, std::size_t frames)>& sink);
// The same whole; nothing when libopenmpt refuses the data.
std::optional<std::vector<std::int16_t>> RenderModule(const void* data, std::size_t size);

// A FLAC file (16 bits, best compression) of interleaved s16 stereo at 44100 Hz, built in memory
// as the samples come; the same samples give the same bytes.
class TFlacEncoder {
public:
    TFlacEncoder();
    ~TFlacEncoder();
    TFlacEncoder(const TFlacEncoder&) = delete;
    TFlacEncoder& operator=(const TFlacEncoder&) = delete;

    // False once the encoder failed.
    bool Write(const std::int16_t* samples, std::size_t frames);
    // The finished file; empty when the encoder failed. Takes no samples after it.
    std::vector<std::uint8_t> Finish();

private:
    struct TState;
    std::unique_ptr<TState> State;
};

// The samples as a FLAC file at once; empty when the encoder fails.
std::vector<std::uint8_t> EncodeFlac(const std::vector<std::int16_t>& samples);
