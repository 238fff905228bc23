// Track probing with the engine's own decoders, for checking a disc without playing it.
#include "TrackProbe.h"

#include "Decoders.h"

#include <cmath>

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::optional<TTrackKind> kind) {
    using audiodecode::TTag;
    TTrackProbe probe;
    if (kind == TTrackKind::Module) {
        const auto module = audiodecode::TModuleDecoder::Open(data, size);
        if (module != nullptr) {
            probe.Decodes = true;
            probe.Kind = kind;
            const double seconds = module->DurationSeconds();
            if (std::isfinite(seconds) && seconds >= 0.0) {
                probe.Seconds = seconds;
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
            probe.Seconds = static_cast<double>(stream->CountSourceFrames()) / stream->SourceRate();
        }
    }
    return probe;
}

TTrackProbe ProbeTrack(const void* data, std::size_t size, std::int32_t kind) {
    return ProbeTrack(data, size, KindOf(kind));
}

TTrackProbe ProbeTrack(const void* data, std::size_t size) {
    TTrackProbe probe = ProbeTrack(data, size, TTrackKind::Module);
    if (!probe.Decodes) {
        probe = ProbeTrack(data, size, TTrackKind::Stream);
    }
    return probe;
}
