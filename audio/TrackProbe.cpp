// Track probing with the engine's own decoders, for checking a disc without playing it.
#include "TrackProbe.h"

#include "Decoders.h"

#include <cmath>
#include <cstdint>
#include <future>
#include <mutex>

namespace {

// Opens track data with the decoder for its kind and reports what the decoder tells of it. Modules
// are opened through one helper that first waits for any preparation under way, whether for a full
// probe or a mere check. The mutex guards the shared future that the preparation and the helper
// both use. Data of unknown kind is tried as a module, then as a stream.
std::mutex PreparationMutex;
std::shared_future<void> Preparation; // valid once PrepareModuleDecoding started

void AwaitModuleDecoding() {
    // The future is copied under the lock and waited on outside it, so that a long preparation
    // does not hold up others that need the mutex. If none was started the copy is not valid and
    // there is nothing to wait for.
    std::shared_future<void> preparation;
    {
        const std::lock_guard<std::mutex> lock(PreparationMutex);
        preparation = Preparation;
    }
    if (preparation.valid()) {
        preparation.wait();
    }
}

std::unique_ptr<audiodecode::TModuleDecoder> OpenModule(const void* data, std::size_t size) {
    AwaitModuleDecoding();
    return audiodecode::TModuleDecoder::Open(data, size);
}

} // namespace

void PrepareModuleDecoding() {
    const std::lock_guard<std::mutex> lock(PreparationMutex);
    // A valid future means an earlier call has started the work, so later calls do nothing.
    if (!Preparation.valid()) {
        // Run at the latest when awaited, should no thread be had.
        Preparation = std::async(std::launch::async | std::launch::deferred, [] {
                          // Any data builds the tables, even data that is refused.
                          const std::uint8_t nothing[1] = {};
                          audiodecode::TModuleDecoder::Open(nothing, sizeof nothing);
                      }).share();
    }
}

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::optional<TTrackKind> kind) {
    using audiodecode::TTag;
    TTrackProbe probe;
    if (kind == TTrackKind::Module) {
        const auto module = OpenModule(data, size);
        if (module != nullptr) {
            probe.Decodes = true;
            probe.Kind = kind;
            const double seconds = module->DurationSeconds();
            // A length that is not finite or is negative leaves Seconds unset, though the data
            // still counts as decoding.
            if (std::isfinite(seconds) && seconds >= 0.0) {
                probe.Seconds = seconds;
            }
            probe.Music = seconds > 0.0 && module->PlayableOrders() > 0;
            // A single subsong is left out: Subsongs is either empty or holds at least two
            // lengths.
            if (std::vector<double> subsongs = module->SubsongSeconds(); subsongs.size() > 1) {
                probe.Subsongs = std::move(subsongs);
            }
            probe.Title = module->Tag(TTag::Title);
            probe.Artist = module->Tag(TTag::Artist);
        }
    } else if (kind == TTrackKind::Stream) {
        const auto stream = audiodecode::TStreamDecoder::Open(data, size);
        if (stream != nullptr) {
            probe.Decodes = true;
            probe.Kind = kind;
            probe.Title = stream->Tag(TTag::Title);
            probe.Artist = stream->Tag(TTag::Artist);
            // The count comes before Audible because decoding the whole stream is what tells
            // whether it holds any sound. 132300 frames at 44100 Hz give 3.0 seconds.
            probe.Seconds = static_cast<double>(stream->CountSourceFrames()) / stream->SourceRate();
            probe.Music = stream->Audible();
        }
    }
    return probe;
}

bool TrackDecodes(const void* data, std::size_t size, std::optional<TTrackKind> kind) {
    if (kind == TTrackKind::Module) {
        return OpenModule(data, size) != nullptr;
    }
    if (kind == TTrackKind::Stream) {
        return audiodecode::TStreamDecoder::Open(data, size) != nullptr;
    }
    return false;
}

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::int32_t kind) {
    return ProbeTrack(data, size, KindOf(kind));
}

TTrackProbe ProbeTrack(const void* data, std::size_t size) {
    // The enumerator converts to the optional kind and not to an integer, so this calls the first
    // overload and not itself.
    TTrackProbe probe = ProbeTrack(data, size, TTrackKind::Module);
    if (!probe.Decodes) {
        probe = ProbeTrack(data, size, TTrackKind::Stream);
    }
    return probe;
}
