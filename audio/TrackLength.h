// A track's playing time, worked out on a thread of its own when a disc loads, so that no one who
// shows it decodes a track while the player runs.
#pragma once

#include "TrackData.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// Microseconds of the track's data of that kind, when its decoder can tell (a module's length is
// libopenmpt's estimate, a stream is decoded whole to count its frames). Nothing once cancel is
// set.
std::optional<std::int64_t> TrackLengthMicroseconds(const TTrackData& data, std::int32_t kind,
                                                    const std::atomic<bool>* cancel = nullptr);

// The lengths of a list of tracks, each worked out on a thread of its own from the moment it is
// made. Destroying it cancels what is still being counted and waits only for that to stop.
class TTrackLengths {
public:
    struct TTrack {
        TTrackData Data;
        std::int32_t Kind = 0;
        bool Loaded = false;
    };
    TTrackLengths() = default;
    explicit TTrackLengths(const std::vector<TTrack>& tracks);
    ~TTrackLengths();
    TTrackLengths(const TTrackLengths&) = delete;
    TTrackLengths& operator=(const TTrackLengths&) = delete;
    TTrackLengths(TTrackLengths&&) = default;
    TTrackLengths& operator=(TTrackLengths&&) noexcept;

    // The length of track index once it is known; nothing before, or when it cannot be told.
    std::optional<std::int64_t> Length(std::size_t index) const;
    // Waits for every length (for tests and benchmarks).
    void Wait() const;

private:
    void Cancel();
    std::shared_ptr<std::atomic<bool>> Cancelled = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::shared_future<std::optional<std::int64_t>>> Lengths;
};
