// A track rendered whole as the player plays it at full volume, and such a render encoded as a
// FLAC file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Frames a module render asks libopenmpt for at a time, as the engine does: libopenmpt's output
// depends on the size of each read.
inline constexpr std::size_t ModuleReadFrames = 1024;

// A module's whole play from its first subsong's start to its end, as interleaved s16 stereo at
// 44100 Hz. progress is told the frames rendered so far after every read and stops the render
// by answering false. Nothing when libopenmpt refuses the data or the render was stopped.
std::optional<std::vector<std::int16_t>>
RenderModule(const void* data, std::size_t size,
             const std::function<bool(std::uint64_t frames)>& progress = {});

// Interleaved s16 stereo at 44100 Hz as a FLAC file (16 bits, best compression); the same
// samples give the same bytes. Empty when the encoder fails.
std::vector<std::uint8_t> EncodeFlac(const std::vector<std::int16_t>& samples);
