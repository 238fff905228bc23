// Track probing with the engine's own decoders, for checking a disc without playing it.
#include "TrackProbe.h"

#include "Decoders.h"

#include <cmath>

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::optional<TTrackKind> kind) {
    TTrackProbe probe;
    if (kind == TTrackKind::Module) {
        const auto module = audiodecode::TModuleDecoder::Open(data, size);
        if (module != nullptr) {
            probe.Decodes = true;
            const double seconds = module->DurationSeconds();
            if (std::isfinite(seconds) && seconds >= 0.0) {
                probe.Seconds = seconds;
            }
        }
    } else if (kind == TTrackKind::Stream) {
        const auto stream = audiodecode::TStreamDecoder::Open(data, size);
        if (stream != nullptr) {
            probe.Decodes = true;
            probe.Seconds = static_cast<double>(stream->CountSourceFrames()) / stream->SourceRate();
        }
    }
    return probe;
}

bool TrackDecodes(const void* data, std::size_t size, std::optional<TTrackKind> kind) {
    if (kind == TTrackKind::Module) {
        return audiodecode::TModuleDecoder::Open(data, size) != nullptr;
    }
    if (kind == TTrackKind::Stream) {
        return audiodecode::TStreamDecoder::Open(data, size) != nullptr;
    }
    return false;
}

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::int32_t kind) {
    return ProbeTrack(data, size, KindOf(kind));
}
