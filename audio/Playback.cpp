// The disc's playback state and its operations over the audio engine.
#include "Playback.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The engine passes a 32-bit user value to its callbacks: live instances are found by an id.
std::mutex RegistryMutex;
std::unordered_map<DWORD, TPlayback*> Registry;
DWORD NextRegistryId = 1;

DWORD Register(TPlayback* playback) {
    std::lock_guard lock(RegistryMutex);
    DWORD id = NextRegistryId++;
    while (id == 0 || Registry.count(id) != 0) {
        id = NextRegistryId++;
    }
    Registry.emplace(id, playback);
    return id;
}

void Deregister(DWORD id) {
    std::lock_guard lock(RegistryMutex);
    Registry.erase(id);
}

} // namespace

TPlayback::TPlayback(TEndNotifier notifier) : Notifier(std::move(notifier)) {
    RegistryId = Register(this);
}

TPlayback::~TPlayback() {
    // The channel reads this object's track data and calls back with its id: end it first. Once
    // the engine's calls return, none of its callbacks for that channel is running.
    Stop();
    Deregister(RegistryId);
}

const TSongInfo* TPlayback::TrackAt(std::int32_t index) const {
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(TrackCount, 0)), Tracks.size());
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return nullptr;
    }
    return &Tracks[static_cast<std::size_t>(index)];
}

DWORD TPlayback::CurrentChannel() const {
    const TSongInfo* track = TrackAt(CurrentTrack);
    if (!Playing || track == nullptr) {
        return 0;
    }
    switch (track->Kind) {
    case 0:
        return ModuleHandle;
    case 1:
        return StreamHandle;
    default:
        return 0;
    }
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
    const auto size = static_cast<DWORD>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(track->DataSize, 0)), track->Data.size()));
    const void* data = track->Data.data();
    if (track->Kind == 0) {
        ModuleHandle = BASS_MusicLoad(TRUE, data, 0, size, 1);
        SyncHandle =
            BASS_ChannelSetSync(ModuleHandle, BASS_SYNC_END, 0, EndOfTrackSync, RegistryId);
        BASS_MusicPlayEx(ModuleHandle, 0, -1, TRUE);
    } else if (track->Kind == 1) {
        StreamHandle = BASS_StreamCreateFile(TRUE, data, 0, size, 1);
        SyncHandle =
            BASS_ChannelSetSync(StreamHandle, BASS_SYNC_END, 0, EndOfTrackSync, RegistryId);
        BASS_ChannelSetDSP(StreamHandle, VolumeDSP, RegistryId);
        BASS_StreamPlay(StreamHandle, FALSE, 4);
    }
}

void TPlayback::TogglePause() {
    if (!Playing) {
        return;
    }
    const TSongInfo* track = TrackAt(CurrentTrack);
    const bool engineChannel = track != nullptr && (track->Kind == 0 || track->Kind == 1);
    if (Paused) {
        if (engineChannel) {
            BASS_ChannelResume(CurrentChannel());
        }
        Paused = false;
    } else {
        if (engineChannel) {
            BASS_ChannelPause(CurrentChannel());
        }
        Paused = true;
    }
}

void TPlayback::Stop() {
    if (!Playing) {
        return;
    }
    const TSongInfo* track = TrackAt(CurrentTrack);
    if (track != nullptr && (track->Kind == 0 || track->Kind == 1)) {
        const DWORD channel = CurrentChannel();
        // The sync goes first, so a channel stopped here never reports its end.
        BASS_ChannelRemoveSync(channel, SyncHandle);
        BASS_ChannelStop(channel);
        if (track->Kind == 0) {
            BASS_MusicFree(channel);
        } else {
            BASS_StreamFree(channel);
        }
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

void TPlayback::EndOfTrack(DWORD channel) {
    // A channel stopped or replaced after it reported its end is no longer current: ignore it.
    if (channel == 0 || CurrentChannel() != channel) {
        return;
    }
    NextTrack();
}

void TPlayback::ScaleSamples(void* buffer, DWORD length, std::int32_t volume) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const DWORD samples = (length / 4) * 2;
    for (DWORD i = 0; i < samples; ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes + i * 2, sizeof sample);
        sample = static_cast<std::int16_t>(static_cast<std::int32_t>(sample) * volume / 100);
        std::memcpy(bytes + i * 2, &sample, sizeof sample);
    }
}

void TPlayback::VolumeDSP(HDSP, DWORD, void* buffer, DWORD length, DWORD user) {
    std::int32_t volume = 0;
    {
        std::lock_guard lock(RegistryMutex);
        const auto found = Registry.find(user);
        if (found == Registry.end()) {
            return;
        }
        volume = found->second->Volume.load(std::memory_order_relaxed);
    }
    ScaleSamples(buffer, length, volume);
}

void TPlayback::EndOfTrackSync(HSYNC, DWORD channel, DWORD, DWORD user) {
    std::lock_guard lock(RegistryMutex);
    const auto found = Registry.find(user);
    if (found != Registry.end() && found->second->Notifier) {
        found->second->Notifier(channel);
    }
}
