// Track lengths on threads of their own.
#include "TrackLength.h"

#include "Decoders.h"
#include "TrackKind.h"

#include <cmath>

// Works out how long tracks play, one task per loaded track, and lets a caller ask for a result
// without waiting. The constructor starts the tasks, which share one cancel flag with the object.
// Assigning over the object or destroying it sets that flag and waits for the tasks, while Length
// only polls. A length is nothing when the kind is unknown, the decoder refuses the data or the
// flag was set.
std::optional<std::int64_t> TrackLengthMicroseconds(const TTrackData& data, std::int32_t kind,
                                                    const std::atomic<bool>* cancel) {
    double seconds = NAN;
    if (KindOf(kind) == TTrackKind::Module) {
        if (const auto module = audiodecode::TModuleDecoder::Open(data.data(), data.size())) {
            seconds = module->DurationSeconds();
        }
    } else if (KindOf(kind) == TTrackKind::Stream) {
        if (const auto stream = audiodecode::TStreamDecoder::Open(data.data(), data.size())) {
            const std::uint64_t frames = stream->CountSourceFrames(cancel);
            seconds = static_cast<double>(frames) / stream->SourceRate();
        }
    }
    // The flag is read after the count, since a count cut short would pass for a shorter length.
    // NAN is left when no decoder opened.
    if ((cancel != nullptr && cancel->load()) || !std::isfinite(seconds) || seconds < 0.0) {
        return std::nullopt;
    }
    return std::llround(seconds * 1e6);
}

TTrackLengths::TTrackLengths(const std::vector<TTrack>& tracks) {
    Lengths.reserve(tracks.size());
    for (const TTrack& track : tracks) {
        // A track not loaded gets a future already holding nothing, so that Lengths keeps the
        // tracks' indexes.
        if (!track.Loaded) {
            std::promise<std::optional<std::int64_t>> none;
            none.set_value(std::nullopt);
            Lengths.push_back(none.get_future().share());
            continue;
        }
        // The task holds its own share of the bytes and the flag. A deferred task would never be
        // ready for Length's poll, hence launch::async.
        Lengths.push_back(std::async(std::launch::async, [data = track.Data, kind = track.Kind,
                                                          cancel = Cancelled] {
                              return TrackLengthMicroseconds(data, kind, cancel.get());
                          }).share());
    }
}

TTrackLengths::~TTrackLengths() {
    Cancel();
}

TTrackLengths& TTrackLengths::operator=(TTrackLengths&& other) noexcept {
    Cancel();
    Cancelled = std::move(other.Cancelled);
    Lengths = std::move(other.Lengths);
    return *this;
}

void TTrackLengths::Cancel() {
    // An object moved from has no flag left.
    if (Cancelled) {
        Cancelled->store(true);
    }
    Wait();
    Lengths.clear();
}

std::optional<std::int64_t> TTrackLengths::Length(std::size_t index) const {
    if (index >= Lengths.size() || !Lengths[index].valid() ||
        Lengths[index].wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return std::nullopt;
    }
    return Lengths[index].get();
}

void TTrackLengths::Wait() const {
    for (const auto& length : Lengths) {
        if (length.valid()) {
            length.wait();
        }
    }
}
