// The disc's track list and its playback state: play, pause, stop, previous, next, volume, and
// the two engine callbacks (volume scaling of streams, end of track).
#pragma once

#include "Bass.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One track of the disc.
struct TSongInfo {
    std::string Id;                 // archive member that holds the track
    std::int32_t DataSize = 0;      // size of Data in bytes
    std::vector<std::uint8_t> Data; // the whole member, as read from the archive
    std::string Title;
    std::string Artist;
    std::string Time;      // total playing time as text, as the disc description gives it
    std::int32_t Kind = 0; // 0 tracker module, 1 stream; other values play nothing
    bool Loaded = false;   // Data holds the track
};

class TPlayback {
public:
    // Called on the engine's thread with the channel that ended; the owner posts it to the
    // main thread (the window uses a queued invocation) and calls EndOfTrack there.
    using TEndNotifier = std::function<void(DWORD channel)>;

    explicit TPlayback(TEndNotifier notifier = {});
    // Stops the current channel (the engine reads the track's data while it plays).
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    std::int32_t TrackCount = 0;   // number of records in Tracks
    std::int32_t CurrentTrack = 0; // index of the current track
    std::vector<TSongInfo> Tracks;
    bool Playing = false;     // a channel for the current track exists (also while paused)
    bool Paused = false;      // that channel is paused; never true without Playing
    HMUSIC ModuleHandle = 0;  // channel of the current track when its Kind is 0
    HSTREAM StreamHandle = 0; // channel of the current track when its Kind is 1
    HSYNC SyncHandle = 0;     // end sync set on that channel
    std::atomic<std::int32_t> Volume{100}; // 0..100 in steps of 5; read by VolumeDSP

    // Starts the current track, or resumes it when paused.
    void Play();
    // Pauses a playing channel, resumes a paused one.
    void TogglePause();
    // Ends and frees the current channel.
    void Stop();
    // Move to the neighbouring loaded track, wrapping around; keep playing if something played.
    void NextTrack();
    void PreviousTrack();
    // Volume +5 / -5, clamped to 0..100.
    void VolumeUp();
    void VolumeDown();
    // Main thread, on the posted end message: advances to the next track, but only while the
    // channel that ended is still the current one (a stop or track change may come first).
    void EndOfTrack(DWORD channel);
    // Handle of the current channel by the current track's Kind; 0 when nothing plays.
    DWORD CurrentChannel() const;

    // Engine callbacks; user is the instance's registry id.
    static void VolumeDSP(HDSP handle, DWORD channel, void* buffer, DWORD length, DWORD user);
    static void EndOfTrackSync(HSYNC handle, DWORD channel, DWORD data, DWORD user);

    // Scales interleaved s16 stereo frames in place by volume / 100, truncating toward zero.
    static void ScaleSamples(void* buffer, DWORD length, std::int32_t volume);

private:
    const TSongInfo* TrackAt(std::int32_t index) const; // nullptr outside the list
    void StepTrack(std::int32_t direction);

    TEndNotifier Notifier;
    DWORD RegistryId = 0;
};
