// The disc's track list and its playback state: play, pause, stop, previous, next, volume, and
// the engine callbacks it sets on its channels (volume scaling of streams, end of track).
//
// Gapless: while a track plays, the channel of the track that follows it on the disc is made
// already and set as its successor in the engine, which starts it in the very block where the
// current one ends. The main thread hears of it afterwards (Poll, or the end message) and takes
// the successor as its current channel.
#pragma once

#include "Engine.h"
#include "TrackData.h"
#include "TrackKind.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One track of the disc.
struct TSongInfo {
    std::string Id;            // archive member that holds the track
    std::int32_t DataSize = 0; // size of Data in bytes
    TTrackData Data;           // the whole member, as read from the archive; shared, never changed
    std::string Title;
    std::string Artist;
    std::string Time;      // total playing time as text, as the disc description gives it
    std::int32_t Kind = 0; // a TTrackKind value: 0 tracker module, 1 stream; others play nothing
    bool Loaded = false;   // Data holds the track
};

// The track's kind, nothing when its Kind is no kind the engine plays.
constexpr std::optional<TTrackKind> KindOf(const TSongInfo& track) {
    return KindOf(track.Kind);
}

// What follows a track's end: the next track of the disc's circle (the disc's own rule), the
// same track again, or, after the last track, nothing (the first track becomes current, stopped).
enum class TLoopMode { Playlist, Track, None };

class TPlayback {
public:
    // Called on the engine's thread with the channel that ended; the owner hands it to its own
    // thread and calls EndOfTrack there. Optional: Poll finds the end as well.
    using TEndNotifier = std::function<void(TAudioEngine::THandle channel)>;

    // Plays on the given engine, which must outlive the playback.
    explicit TPlayback(TAudioEngine& engine, TEndNotifier notifier = {});
    // Frees its channels: the engine reads the track's data and calls back into this object.
    ~TPlayback();
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    TAudioEngine& Engine;          // the engine its channels play on
    std::int32_t TrackCount = 0;   // number of records in Tracks
    std::int32_t CurrentTrack = 0; // index of the current track
    std::vector<TSongInfo> Tracks;
    bool Playing = false; // a channel for the current track exists (also while paused)
    bool Paused = false;  // that channel is paused; never true without Playing
    TAudioEngine::THandle ModuleHandle = 0; // channel of the current track when it is a module
    TAudioEngine::THandle StreamHandle = 0; // channel of the current track when it is a stream
    TAudioEngine::THandle SyncHandle = 0;   // end sync set on that channel
    std::atomic<std::int32_t> Volume{100};  // 0..100 in steps of 5; read by the volume DSP
    // The channel made for the track that follows the current one, set as its successor; 0 when
    // there is none (nothing plays, or the engine refused that track).
    TAudioEngine::THandle SuccessorHandle = 0;
    std::int32_t SuccessorTrack = -1;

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
    // channel that ended is still the current one (a stop or track change may come first). When
    // its successor already took over, that becomes the current channel, playing on.
    void EndOfTrack(TAudioEngine::THandle channel);
    // Looks whether the current channel has ended (and its successor taken over) and follows;
    // true when the current track changed. Every operation does this first.
    bool Poll();
    // Moves the current channel to a time in its track (frames at 44100 Hz), playing or paused as
    // it is: back past the start is the start, and at or past the end the track ends as it does
    // when played to its end. Nothing while stopped. False when nothing moved.
    bool SeekTo(std::int64_t frame);
    // Makes the successor of the current channel afresh, after the track list changed.
    void PrepareSuccessor();
    // Changes what follows a track's end, for the track that plays too.
    void SetLoopMode(TLoopMode mode);
    TLoopMode LoopMode() const { return Loop; }
    // Frames played of the current channel; 0 when nothing plays.
    std::uint64_t PositionFrames() const;
    // Handle of the current channel by the current track's kind; 0 when nothing plays.
    TAudioEngine::THandle CurrentChannel() const;

    // Scales interleaved s16 stereo frames in place by volume / 100, truncating toward zero;
    // length in bytes, whole frames only.
    static void ScaleSamples(void* buffer, std::uint32_t length, std::int32_t volume);

private:
    const TSongInfo* TrackAt(std::int32_t index) const; // nullptr outside the list
    void StepTrack(std::int32_t direction);
    // The index of the loaded track after index by the disc's circle; index itself when no
    // other is loaded, -1 when none is.
    std::int32_t FollowingTrack(std::int32_t index) const;
    // A channel over the track with its callbacks; 0 when the engine refuses it.
    TAudioEngine::THandle OpenChannel(const TSongInfo& track, TAudioEngine::THandle& sync);
    void DropSuccessor();
    // The engine's callbacks on the current channel: the volume on a stream's output, and the
    // end of the track handed to the notifier.
    void VolumeDsp(std::int16_t* samples, std::size_t frames) const;
    void EndOfTrackSync(TAudioEngine::THandle channel) const;

    TEndNotifier Notifier;
    TAudioEngine::THandle SuccessorSync = 0;
    bool Following = false; // an end is being followed
    TLoopMode Loop = TLoopMode::Playlist;
};
