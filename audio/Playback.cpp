// The disc's playback state and its operations over the audio engine.
#include "Playback.h"

#include "Bass.h"

#include <algorithm>
#include <cstring>

using THandle = TAudioEngine::THandle;

TPlayback::TPlayback(TEndNotifier notifier) : TPlayback(BassEngine(), std::move(notifier)) {}

TPlayback::TPlayback(TAudioEngine& engine, TEndNotifier notifier)
    : Engine(engine), Notifier(std::move(notifier)) {}

TPlayback::~TPlayback() {
    // The channel reads this object's track data and its callbacks call into this object: end
    // it first. Once the engine's calls return, none of its callbacks for it is running. A channel
    // left behind when the current track was changed under it goes too; freeing a channel that is
    // already gone just fails, as handles are never given out again.
    Stop();
    Engine.Free(ModuleHandle, TTrackKind::Module);
    Engine.Free(StreamHandle, TTrackKind::Stream);
}

const TSongInfo* TPlayback::TrackAt(std::int32_t index) const {
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(TrackCount, 0)), Tracks.size());
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return nullptr;
    }
    return &Tracks[static_cast<std::size_t>(index)];
}

THandle TPlayback::CurrentChannel() const {
    const TSongInfo* track = TrackAt(CurrentTrack);
    if (!Playing || track == nullptr) {
        return 0;
    }
    const auto kind = KindOf(*track);
    if (kind == TTrackKind::Module) {
        return ModuleHandle;
    }
    if (kind == TTrackKind::Stream) {
        return StreamHandle;
    }
    return 0;
}

void TPlayback::Play() {
    if (Paused) {
        TogglePause();
        return;
    }
    if (Playing) {
        return;
    }
    const TSongInfo* track = TrackAt(CurrentTrack);
    if (track == nullptr || !track->Loaded) {
        return;
    }
    Playing = true;
    // Never hand the engine more bytes than the block holds.
    const std::size_t size =
        std::min(static_cast<std::size_t>(std::max(track->DataSize, 0)), track->Data.size());
    const void* data = track->Data.data();
    const auto endOfTrack = [this](THandle, THandle channel) { EndOfTrackSync(channel); };
    const auto kind = KindOf(*track);
    if (kind == TTrackKind::Module) {
        ModuleHandle = Engine.LoadModule(data, size).Value;
        SyncHandle = Engine.SetEndSync(ModuleHandle, endOfTrack).Value;
        Engine.PlayModule(ModuleHandle);
    } else if (kind == TTrackKind::Stream) {
        StreamHandle = Engine.CreateStream(data, size).Value;
        SyncHandle = Engine.SetEndSync(StreamHandle, endOfTrack).Value;
        Engine.SetDsp(StreamHandle, [this](THandle, THandle, std::int16_t* samples,
                                           std::size_t frames) { VolumeDsp(samples, frames); });
        Engine.PlayStream(StreamHandle);
    }
}

void TPlayback::TogglePause() {
    if (!Playing) {
        return;
    }
    const TSongInfo* track = TrackAt(CurrentTrack);
    const bool engineChannel = track != nullptr && KindOf(*track).has_value();
    if (Paused) {
        if (engineChannel) {
            Engine.Resume(CurrentChannel());
        }
        Paused = false;
    } else {
        if (engineChannel) {
            Engine.Pause(CurrentChannel());
        }
        Paused = true;
    }
}

void TPlayback::Stop() {
    if (!Playing) {
        return;
    }
    const TSongInfo* track = TrackAt(CurrentTrack);
    const auto kind = track != nullptr ? KindOf(*track) : std::nullopt;
    if (kind.has_value()) {
        const THandle channel = CurrentChannel();
        // The sync goes first, so a channel stopped here never reports its end.
        Engine.RemoveSync(channel, SyncHandle);
        Engine.Stop(channel);
        Engine.Free(channel, *kind);
    }
    Playing = false;
    Paused = false;
}

void TPlayback::StepTrack(std::int32_t direction) {
    if (TrackAt(CurrentTrack) == nullptr) {
        return; // empty list, or a current track outside it
    }
    const bool wasPlaying = Playing;
    if (wasPlaying) {
        Stop();
    }
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(TrackCount), Tracks.size()));
    std::int32_t steps = 0;
    do {
        if (direction > 0) {
            CurrentTrack = CurrentTrack < count - 1 ? CurrentTrack + 1 : 0;
        } else {
            CurrentTrack = CurrentTrack > 0 ? CurrentTrack - 1 : count - 1;
        }
        ++steps;
    } while (!Tracks[static_cast<std::size_t>(CurrentTrack)].Loaded && steps < count);
    if (wasPlaying) {
        Play();
    }
}

void TPlayback::NextTrack() {
    StepTrack(1);
}

void TPlayback::PreviousTrack() {
    StepTrack(-1);
}

void TPlayback::VolumeUp() {
    Volume.store(std::min(Volume.load() + 5, 100));
}

void TPlayback::VolumeDown() {
    Volume.store(std::max(Volume.load() - 5, 0));
}

void TPlayback::EndOfTrack(THandle channel) {
    // A channel stopped or replaced after it reported its end is no longer current: ignore it.
    if (channel == 0 || CurrentChannel() != channel) {
        return;
    }
    NextTrack();
}

void TPlayback::ScaleSamples(void* buffer, std::uint32_t length, std::int32_t volume) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t samples = (length / 4) * 2;
    for (std::uint32_t i = 0; i < samples; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes + i * 2, sizeof sample);
        sample = static_cast<std::int16_t>(static_cast<std::int32_t>(sample) * volume / 100);
        std::memcpy(bytes + i * 2, &sample, sizeof sample);
    }
}

void TPlayback::VolumeDsp(std::int16_t* samples, std::size_t frames) const {
    ScaleSamples(samples, static_cast<std::uint32_t>(frames * 4),
                 Volume.load(std::memory_order_relaxed));
}

void TPlayback::EndOfTrackSync(THandle channel) const {
    if (Notifier) {
        Notifier(channel);
    }
}
