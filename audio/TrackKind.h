// The two kinds of track the engine plays, and how a stored kind value maps onto them.
#pragma once

#include <cstdint>
#include <optional>

// A track's kind; the values are those the disc description's "type" stores.
enum class TTrackKind : std::int32_t {
    Module = 0, // a tracker module, decoded by libopenmpt
    Stream = 1, // an audio file, decoded by libsndfile
};

// The kind a stored value stands for; nothing for any other value (such a track plays nothing).
constexpr std::optional<TTrackKind> KindOf(std::int32_t stored) {
    switch (stored) {
    case static_cast<std::int32_t>(TTrackKind::Module):
        return TTrackKind::Module;
    case static_cast<std::int32_t>(TTrackKind::Stream):
        return TTrackKind::Stream;
    default:
        return std::nullopt;
    }
}
