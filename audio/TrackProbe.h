// Decides without a sound device whether the engine would accept a track's data, and its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct TTrackProbe {
    bool Decodes = false;          // the engine's decoder for that kind accepts the data
    std::optional<double> Seconds; // playing time, when it can be told
};

// kind: 0 tracker module, 1 stream; any other kind never decodes. A module's length is
// libopenmpt's estimate; a stream's is counted by decoding it whole.
TTrackProbe ProbeTrack(const void* data, std::size_t size, std::int32_t kind);
