// The disc's playback state and its operations over the audio engine.
#include "Playback.h"

#include <algorithm>
#include <cstring>

using THandle = TAudioEngine::THandle;

TPlayback::TPlayback(TAudioEngine& engine, TEndNotifier notifier)
    : Engine(engine), Notifier(std::move(notifier)) {}

TPlayback::~TPlayback() {
    // The channels' callbacks call into this object: end them first. Once the engine's calls
    // return, none of its callbacks for them is running. A channel left behind when the current
    // track was changed under it goes too; freeing a channel that is already gone just fails, as
    // handles are never given out again.
    Stop();
    DropSuccessor();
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

THandle TPlayback::OpenChannel(const TSongInfo& track, THandle& sync) {
    // Never hand the engine more bytes than the block holds.
    const std::size_t size =
        std::min(static_cast<std::size_t>(std::max(track.DataSize, 0)), track.Data.size());
    const void* data = track.Data.data();
    const auto endOfTrack = [this](THandle, THandle channel) { EndOfTrackSync(channel); };
    const auto kind = KindOf(track);
    THandle channel = 0;
    if (kind == TTrackKind::Module) {
        channel = Engine.LoadModule(data, size).Value;
    } else if (kind == TTrackKind::Stream) {
        // The channel keeps the track's bytes: a reload or a stop may let go of the track list.
        channel = Engine.CreateStream(track.Data.Shared(), data, size).Value;
        Engine.SetDsp(channel, [this](THandle, THandle, std::int16_t* samples, std::size_t frames) {
            VolumeDsp(samples, frames);
        });
    }
    sync = Notifier ? Engine.SetEndSync(channel, endOfTrack).Value : 0;
    return channel;
}

void TPlayback::Play() {
    Poll();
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
    const auto kind = KindOf(*track);
    THandle sync = 0;
    const THandle channel = OpenChannel(*track, sync);
    // The successor is set before the track starts: a short one may end in its first block.
    if (kind == TTrackKind::Module) {
        ModuleHandle = channel;
        SyncHandle = sync;
        PrepareSuccessor();
        Engine.PlayModule(ModuleHandle);
    } else if (kind == TTrackKind::Stream) {
        StreamHandle = channel;
        SyncHandle = sync;
        PrepareSuccessor();
        Engine.PlayStream(StreamHandle);
    }
}

std::int32_t TPlayback::FollowingTrack(std::int32_t index) const {
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(TrackCount, 0)), Tracks.size()));
    for (std::int32_t step = 1; step <= count; ++step) {
        const std::int32_t candidate = (index + step) % count;
        if (Tracks[static_cast<std::size_t>(candidate)].Loaded) {
            return candidate;
        }
    }
    return -1;
}

void TPlayback::PrepareSuccessor() {
    DropSuccessor();
    const THandle current = CurrentChannel();
    if (current == 0) {
        return;
    }
    const std::int32_t next =
        Loop == TLoopMode::Track ? CurrentTrack : FollowingTrack(CurrentTrack);
    if (Loop == TLoopMode::None && next <= CurrentTrack) {
        return; // the last track: nothing follows it
    }
    const TSongInfo* track = TrackAt(next);
    if (track == nullptr) {
        return;
    }
    THandle sync = 0;
    const THandle channel = OpenChannel(*track, sync);
    if (channel == 0) {
        return; // the engine refuses it: at the end, NextTrack tries it as the disc's rule says
    }
    SuccessorHandle = channel;
    SuccessorTrack = next;
    SuccessorSync = sync;
    Engine.SetSuccessor(current, channel);
}

void TPlayback::DropSuccessor() {
    if (SuccessorHandle == 0) {
        return;
    }
    const THandle current = CurrentChannel();
    if (current != 0) {
        Engine.SetSuccessor(current, 0);
    }
    const TSongInfo* track = TrackAt(SuccessorTrack);
    const auto kind = track != nullptr ? KindOf(*track) : std::nullopt;
    Engine.RemoveSync(SuccessorHandle, SuccessorSync);
    // Its kind is the track's; should the list have changed under it, either kind.
    if (!kind || Engine.Free(SuccessorHandle, *kind) != TAudioError::None) {
        Engine.Free(SuccessorHandle, TTrackKind::Module);
        Engine.Free(SuccessorHandle, TTrackKind::Stream);
    }
    SuccessorHandle = 0;
    SuccessorTrack = -1;
    SuccessorSync = 0;
}

bool TPlayback::Poll() {
    const THandle channel = CurrentChannel();
    if (Following || channel == 0 || !Engine.Ended(channel).Value) {
        return false;
    }
    const std::int32_t before = CurrentTrack;
    EndOfTrack(channel);
    return CurrentTrack != before || CurrentChannel() != channel;
}

bool TPlayback::SeekTo(std::int64_t frame) {
    Poll();
    const THandle channel = CurrentChannel();
    if (channel == 0) {
        return false;
    }
    return Engine.Seek(channel, static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0))) ==
           TAudioError::None;
}

void TPlayback::SetLoopMode(TLoopMode mode) {
    Poll();
    if (mode == Loop) {
        return;
    }
    Loop = mode;
    PrepareSuccessor();
}

std::uint64_t TPlayback::PositionFrames() const {
    const THandle channel = CurrentChannel();
    return channel == 0 ? 0 : Engine.Position(channel).Value / 4;
}

void TPlayback::TogglePause() {
    Poll();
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
    Poll();
    if (!Playing) {
        return;
    }
    DropSuccessor();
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
    Poll();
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
    const THandle successor = Engine.FollowedBy(channel).Value;
    const TSongInfo* track = TrackAt(SuccessorTrack);
    if (successor == 0 || successor != SuccessorHandle || track == nullptr) {
        Following = true; // the operations it runs must not look again at this very end
        const std::int32_t following = FollowingTrack(CurrentTrack);
        if (Loop == TLoopMode::None && following <= CurrentTrack) {
            // The disc has played once: it stops with its first track current.
            Stop();
            CurrentTrack = std::max(following, 0);
        } else if (Loop == TLoopMode::Track) {
            Stop();
            Play();
        } else {
            NextTrack();
        }
        Following = false;
        return;
    }
    // The successor plays already, from the frame after the end: it becomes the current channel.
    const auto kind = KindOf(*TrackAt(CurrentTrack));
    Engine.RemoveSync(channel, SyncHandle);
    Engine.Free(channel, *kind);
    CurrentTrack = SuccessorTrack;
    if (KindOf(*track) == TTrackKind::Module) {
        ModuleHandle = successor;
    } else {
        StreamHandle = successor;
    }
    SyncHandle = SuccessorSync;
    SuccessorHandle = 0;
    SuccessorTrack = -1;
    SuccessorSync = 0;
    PrepareSuccessor();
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
