// The program's audio engine: tracker modules and audio file streams decoded from memory, mixed
// and played on the system's default output device through SDL.
//
// Where it stands: audio/ sits below disc/ and app/ and uses only the decoders beside it. The
// player's session owns one engine; the window and the disc reach it through TPlayback
// (Playback.h). Bass.h offers an engine as the plain C-style calls, for code written to them.
//
// Output: every channel produces interleaved signed 16-bit stereo at 44100 Hz (4 bytes a frame);
// the engine sums the playing channels with clipping and hands the result to the device, which
// converts it to whatever the hardware wants.
//
// Threads: the mixing side (SDL's audio callback, or Render) owns what it plays while it mixes a
// block, and takes no lock, allocates nothing and frees nothing there. It finds channels through a
// fixed table of atomic pointers and reads their state, position and successor from atomics.
// Decoding ahead of the mixer happens on a feeder thread of the engine's own (from Open to
// Close), which the mixer wakes after each block through an atomic flag and a semaphore post,
// neither of which blocks; a stalled caller's thread therefore never starves the mixer. The
// operations may be called from any thread (CheckDevice only from the thread that opened the
// engine); callers are serialised among themselves by a lock that the mixing side never takes.
// Channels and their decoders are made and destroyed by the caller, never while mixed: an
// operation that takes a channel away from the mixer (stop, pause, free, a start from a position,
// a seek) waits, on the caller's thread, until a block that may still be mixing it is done, so
// that once it returns the mixer has let go. The mixer calls the sync and DSP callbacks; they may
// call the engine (stop or free channels, set syncs...), whose operations then act at once
// without waiting, and a channel freed there is destroyed by the next caller on another thread.
// Callbacks must not close the engine nor wait for another thread.
//
// Failures: every operation reports a TAudioError; a failed operation changes nothing. Handle 0,
// a handle never given out, a freed handle and a handle of the wrong kind all fail with
// TAudioError::Handle. A handle is never given out twice in a process, by any engine (a process
// has 16.7 million of them).
#pragma once

#include "TrackKind.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <semaphore.h>

// What went wrong; the numbers are the error codes of the C-style calls (Bass.h).
enum class TAudioError : std::uint32_t {
    None = 0,
    Init = 1,      // the engine is not open
    Already = 2,   // already done: opening twice, pausing a paused channel
    Driver = 3,    // the system's audio subsystem could not be started
    Device = 4,    // no such output device, or the device could not be opened
    Format = 5,    // an output rate other than 44100 Hz was asked for
    Handle = 6,    // the handle is 0, unknown, freed or of the wrong kind
    IllParam = 7,  // no data, zero length, no callback
    IllType = 8,   // a sync type other than the end of a channel
    NotAvail = 9,  // not available: loading from a file name, rewinding an unseekable stream
    FileForm = 10, // the decoder refuses the data
    NoPlay = 11,   // the channel is not playing (pause) or not paused (resume)
    Mem = 12,      // memory could not be allocated, or the engine's channel table is full
    Thread = 13,   // opening or closing on the engine's own thread
};

// What became of the output device since the last look (TAudioEngine::CheckDevice).
enum class TDeviceChange {
    None,     // as it was: playing, or still away
    Lost,     // it went away (a sound server stopped, a device unplugged); the engine plays on
              // silently and keeps every channel where it was
    Restored, // it was opened anew: the channels go on from where they were
};

// A value, or the reason there is none.
template <typename T>
struct TAudioResult {
    T Value{};
    TAudioError Error = TAudioError::None;
    bool Ok() const { return Error == TAudioError::None; }
};

class TAudioEngine {
public:
    using THandle = std::uint32_t; // a channel, sync or DSP; 0 is never one

    // Called on the engine's thread when the channel has played its last sample, once per end
    // reached and after that sample was mixed; never for a channel stopped or freed before it.
    using TSyncProc = std::function<void(THandle sync, THandle channel)>;
    // Called on the engine's thread with each block of the channel's output before it is mixed
    // (frames of interleaved s16 stereo at 44100 Hz); changes it in place.
    using TDspProc = std::function<void(THandle dsp, THandle channel, std::int16_t* samples,
                                        std::size_t frames)>;

    static constexpr int OutputRate = 44100;
    static constexpr std::int32_t DefaultDevice = -1; // the only device offered
    // Frames of one buffer of the output device: what the device asks the mixer for at a time,
    // and so how far ahead of the speakers the mixer runs. 80 ms: through a sound server on a
    // busy two-core machine 1,024 frames (23 ms) broke up now and then (PulseAudio up to 27 times
    // a minute, PipeWire about once), 3,528 did not, and a pause or a stop still reaches the
    // server within about 150 ms.
    static constexpr int DeviceBufferFrames = 3528;

    TAudioEngine();
    // Closes the engine if it is open; its callbacks do not run once the destructor begins.
    ~TAudioEngine();
    TAudioEngine(const TAudioEngine&) = delete;
    TAudioEngine& operator=(const TAudioEngine&) = delete;

    // --- The device ---
    // Opens the output device and starts mixing: device DefaultDevice, rate OutputRate. Fails
    // with Already (Thread on the engine's own thread), Device, Format, Driver or Mem.
    TAudioError Open(std::int32_t device = DefaultDevice, int rate = OutputRate);
    // Closes the device, waiting for the engine's thread, and frees every channel.
    TAudioError Close();
    bool IsOpen() const { return Opened.load(); }
    // Resumes the output after Halt (Open starts it already); channels keep their state.
    TAudioError Start();
    // Halts the output: nothing is mixed and no callback runs until Start or Render.
    TAudioError Halt();
    // Mixes the next frames of the playing channels into out (frames * 2 samples), exactly as the
    // device does, callbacks included: for measuring and testing without a device that paces it.
    // Halt the output first, or both consume the channels. False when the engine is not open or
    // when called on its own thread.
    bool Render(std::int16_t* out, std::size_t frames);
    // Looks at the output device: one that went away (it says so, or it stopped calling back) is
    // closed, and opened again (at most once a second, on a thread of its own) until that works.
    // Call it now and then from the thread that opened the engine.
    TDeviceChange CheckDevice();

    // --- Channels ---
    // A module channel over a copy of the data; it plays once to its end. FileForm when
    // libopenmpt refuses the data.
    TAudioResult<THandle> LoadModule(const void* data, std::size_t size);
    // A stream channel reading the data while it lives: the caller keeps the data until it frees
    // the channel. Whatever the source's rate and channels, it plays s16 stereo at 44100 Hz.
    // FileForm when libsndfile refuses the data.
    TAudioResult<THandle> CreateStream(const void* data, std::size_t size);
    // The same over data that the channel keeps alive itself for as long as it lives.
    TAudioResult<THandle> CreateStream(std::shared_ptr<const void> keep, const void* data,
                                       std::size_t size);
    // Starts a module at order/row, also when paused, stopped or ended; the position becomes the
    // time of that row.
    TAudioError PlayModule(THandle module, std::int32_t order = 0, std::int32_t row = 0);
    // Starts a stream, or continues it where it was stopped; restart, or a stream that reached its
    // end, starts from the beginning.
    TAudioError PlayStream(THandle stream, bool restart = false);
    // Frees a channel of that kind with its syncs and DSPs.
    TAudioError Free(THandle channel, TTrackKind kind);
    // Pause: Already when paused, NoPlay when not playing; the position stays.
    TAudioError Pause(THandle channel);
    // Continues a paused channel (NoPlay when it is not paused).
    TAudioError Resume(THandle channel);
    // Stops a channel; it keeps its position until it is played again or freed.
    TAudioError Stop(THandle channel);
    // Bytes of output the channel has played since it was created or last started from a
    // position; unchanged while paused or stopped.
    TAudioResult<std::uint64_t> Position(THandle channel);
    // Moves a channel to an output frame, in any state, which it keeps: a playing channel plays
    // on from there, a paused or stopped one starts there. A module goes to the time of that
    // frame by libopenmpt's own positioning, and its position becomes the time reached; a
    // stream goes there to the frame; past the end, the position is the end. A position at or
    // past the end makes a playing channel end in its next block (its successor follows as at
    // any end); NotAvail when the source cannot seek.
    TAudioError Seek(THandle channel, std::uint64_t frame);

    // --- Gapless successions ---
    // When channel ends, next starts in the same block, its first frame right after the other's
    // last; next must not be playing then (a new channel, or a stopped one, goes on from where it
    // is). 0 takes the successor away. Handle when either is bad; the successor is looked up
    // when the end comes, so one freed by then just does not follow.
    TAudioError SetSuccessor(THandle channel, THandle next);
    // Whether the channel has played to its end (and not started again since).
    TAudioResult<bool> Ended(THandle channel);
    // The channel that followed this one at its end; 0 when none did (yet).
    TAudioResult<THandle> FollowedBy(THandle channel);

    // --- Callbacks ---
    // Calls proc when the channel ends (IllParam when proc is empty); gives the sync's handle.
    TAudioResult<THandle> SetEndSync(THandle channel, TSyncProc proc);
    // Once this returns, the sync never fires again. Handle when it is not set on that channel.
    TAudioError RemoveSync(THandle channel, THandle sync);
    // Runs proc on the channel's output; several run in the order they were set.
    TAudioResult<THandle> SetDsp(THandle channel, TDspProc proc);

    // True on a thread while it mixes for any engine: the callbacks run there.
    static bool OnAnyMixThread();
    // The longest time the device's callback took since the engine opened (or since the last
    // reset), in microseconds, and how many calls there were: for measuring.
    std::uint64_t WorstCallbackMicroseconds() const { return WorstCallback.load(); }
    std::uint64_t CallbackCount() const { return Callbacks.load(); }
    void ResetCallbackTimes() {
        WorstCallback.store(0);
        Callbacks.store(0);
    }

    static constexpr std::size_t MaxChannels = 256; // channels alive at once in one engine
    static constexpr std::size_t MaxCallbacks = 8;  // syncs, and DSPs, set on one channel
    static constexpr std::size_t MixBlockFrames = 4096;

private:
    struct TChannel;

    static std::uint32_t OpenDevice(TAudioEngine* engine); // SDL's device id; 0 when it fails
    void UseDevice(std::uint32_t device);
    void CloseDevice();
    static void DeviceCallback(void* engine, std::uint8_t* stream, int length);
    void Mix(std::int16_t* out, std::size_t frames);
    void MixBlock(std::int16_t* out, std::size_t frames);
    std::size_t DecodeChannel(TChannel& channel, std::int16_t* target, std::size_t frames,
                              std::size_t& ended);
    bool RunDsps(TChannel& channel, std::int16_t* samples, std::size_t frames) const;
    void FireEndSyncs(std::size_t ended);
    TChannel* Find(THandle handle) const;
    TAudioResult<THandle> AddChannel(std::unique_ptr<TChannel> channel);
    bool OnMixThread() const;
    // Waits until a block being mixed now has been mixed (at once on the mix thread).
    void AwaitMixer() const;
    // Destroys channels freed on the mix thread; the caller holds Control.
    void ReclaimRetired();
    void DestroyAll();
    // The feeder's side: decodes ahead for the channels that play or may play soon, so that the
    // mixer only copies. Runs on the engine's feeder thread, woken after every mixed block and
    // at least every FeedPeriod.
    void FeedLoop();
    void FeedOnce();
    void StartFeeder();
    void StopFeeder();
    // Wakes the feeder without blocking: an atomic flag, and a post only when it was clear.
    void WakeFeeder();
    template <typename T, typename Body>
    TAudioResult<T> WithChannel(THandle handle, Body body);
    template <typename Body>
    TAudioError ChangeChannel(THandle handle, Body body);

    std::atomic<bool> Opened{false};           // Open succeeded and Close has not run since
    std::atomic<std::uint32_t> Device{0};      // SDL's device id; 0 while closed or away
    std::atomic<bool> Halted{false};           // Halt asked: a device opened anew stays paused
    std::atomic<std::int64_t> LastCallback{0}; // steady milliseconds of the device's last call
    bool WatchSilence = false; // the driver tells no loss: a device that stops calling is gone
    // A device that went away: when it is tried next, and the opening under way.
    std::chrono::steady_clock::time_point NextReopen;
    std::future<std::uint32_t> Reopening;
    bool Reopened = false; // the device was opened anew and has not proved itself yet
    std::chrono::steady_clock::time_point ReopenedAt;
    std::atomic<std::int64_t> DeviceStartMs{0}; // steady milliseconds when the device was taken
                                                // into use

    // The callers' side: taken by every operation off the mix thread, never by the mixer.
    std::recursive_mutex Control;
    // The channels, by the slot in their handle's low byte; written by the callers (and by
    // callbacks on the mix thread), read by the mixer.
    std::array<std::atomic<TChannel*>, MaxChannels> Slots{};
    // One past the highest slot ever taken: the mixer looks no further.
    std::atomic<std::size_t> SlotsUsed{0};
    // Channels freed on the mix thread, waiting for a caller to destroy them.
    std::atomic<TChannel*> Retired{nullptr};
    // Odd while a block is being mixed; counts blocks.
    std::atomic<std::uint64_t> MixSequence{0};
    std::atomic<std::uint64_t> WorstCallback{0}; // microseconds
    std::atomic<std::uint64_t> Callbacks{0};

    // The feeder thread, running while the engine is open.
    std::thread Feeder;
    std::atomic<bool> FeederStop{false};
    std::atomic<bool> FeedWanted{false};
    sem_t FeedSignal{};

    // The mixer's own, used only while it mixes.
    std::array<std::int16_t, MixBlockFrames * 2> Block{};   // a later channel's output
    std::array<std::int32_t, MixBlockFrames * 2> Sum{};     // the block's sum before clipping
    std::array<TChannel*, MaxChannels> MixOrder{};          // playing when the block began
    std::array<TChannel*, MaxChannels * 2> EndedChannels{}; // ended in this block, in order
};
