// The audio engine: channels over the module and stream decoders, mixed in SDL's audio callback.
//
// The mixer and the callers share the channels without a lock between them. A channel lives in a
// slot of a fixed table; its state, position and successor are atomics. The mixer takes no lock,
// allocates nothing and frees nothing: at the start of each block it notes the playing channels
// of the table, decodes them into buffers of its own and sums them. The callers make a channel
// (its decoder opened on their thread) before they put it into the table, and take it out of the
// table before they destroy it, waiting first, on their own thread, for a block that may still be
// reading it (AwaitMixer: the block count is odd while a block is mixed). A caller that must touch
// a decoder while it may play (a start from a position, a seek) takes the channel out of the
// mixer's hands the same way: a state the mixer does not play, the wait, the change, the state
// back. Callbacks run on the mix thread and may call the engine: their operations act at once,
// never wait, and a channel they free goes onto a list that the next caller destroys.
//
// Index:
//   Constants and handles   the handle counter, results
//   The channel             a decoder with its state, position, successor, syncs and DSPs
//   The callers' side       lookup, waiting for the mixer, destroying
//   The device              open, close, start, halt, render; losing and reopening it
//   Mixing                  the device callback and a block in its steps
//   Channels                load, play, pause, resume, stop, free, position, seek, successors
//   Callbacks               end syncs and DSPs
#include "Engine.h"

#include "Decoders.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <new>
#include <string_view>
#include <thread>

// --- Constants and handles -------------------------------------------------------------------

namespace {

using audiodecode::TDecoder;
using audiodecode::TModuleDecoder;
using audiodecode::TStreamDecoder;

using THandle = TAudioEngine::THandle;

// How often a device that went away is looked for again, and how long a running device may stay
// without calling back before it counts as gone.
constexpr std::chrono::milliseconds ReopenInterval{1000};
constexpr std::chrono::milliseconds SilentDeviceLimit{1000};
constexpr std::chrono::milliseconds FirstCallbackLimit{5000};
// How long a device opened anew must play before it counts as back.
constexpr std::chrono::milliseconds ConfirmSpan{500};

std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
constexpr std::uint64_t BytesPerFrame = 4;
// The feeder looks at the channels at least this often, also while nothing is mixed (a channel
// made or seeked while paused is filled before it plays).
constexpr long FeedPeriodNanoseconds = 10'000'000;

static_assert(TAudioEngine::OutputRate == audiodecode::OutputRate);
static_assert(TAudioEngine::MaxChannels == 256, "a channel's slot is its handle's low byte");

// Handles of every engine come from one counter, so none is ever given out twice: the counter in
// the upper 24 bits, a channel's slot in the low byte.
std::atomic<std::uint32_t> NextSerial{1};

THandle NewHandle(std::size_t slot) {
    std::uint32_t serial = NextSerial.fetch_add(1) & 0xFFFFFFu;
    while (serial == 0) {
        serial = NextSerial.fetch_add(1) & 0xFFFFFFu;
    }
    return (serial << 8) | static_cast<THandle>(slot);
}

thread_local const TAudioEngine* MixingEngine = nullptr; // the engine this thread is mixing for

// Created: made, never played. Starting: taken from the mixer by a caller for a moment.
enum class TChannelState { Created, Playing, Paused, Stopped, Ended, Starting };

TAudioError Fail(TAudioError error) {
    return error;
}

template <typename T>
TAudioResult<T> Fail(TAudioError error) {
    return {T{}, error};
}

template <typename T>
TAudioResult<T> Succeed(T value) {
    return {value, TAudioError::None};
}

// A callback set on a channel: written once before it is published, never changed after.
template <typename TProc>
struct TCallback {
    THandle Handle = 0;
    TProc Proc;
    std::atomic<bool> Ready{false};   // Handle and Proc are set
    std::atomic<bool> Removed{false}; // never called again
};

// A fixed list of callbacks that several threads may add to while the mixer reads it.
template <typename TProc>
struct TCallbacks {
    std::array<TCallback<TProc>, TAudioEngine::MaxCallbacks> Items;
    std::atomic<std::size_t> Reserved{0};

    // The new callback's handle; 0 when the list is full.
    THandle Add(TProc proc) {
        const std::size_t index = Reserved.fetch_add(1);
        if (index >= Items.size()) {
            Reserved.fetch_sub(1);
            return 0;
        }
        TCallback<TProc>& item = Items[index];
        item.Handle = NewHandle(0);
        item.Proc = std::move(proc);
        item.Ready.store(true, std::memory_order_release);
        return item.Handle;
    }
    // Calls body with each proc that is set and not removed, in the order they were set.
    template <typename Body>
    void ForEach(Body body) const {
        const std::size_t count = std::min(Reserved.load(std::memory_order_acquire), Items.size());
        for (std::size_t i = 0; i < count; ++i) {
            const TCallback<TProc>& item = Items[i];
            if (item.Ready.load(std::memory_order_acquire) &&
                !item.Removed.load(std::memory_order_acquire)) {
                body(item.Handle, item.Proc);
            }
        }
    }
    bool Remove(THandle handle) {
        const std::size_t count = std::min(Reserved.load(std::memory_order_acquire), Items.size());
        for (std::size_t i = 0; i < count; ++i) {
            TCallback<TProc>& item = Items[i];
            if (handle != 0 && item.Ready.load(std::memory_order_acquire) &&
                item.Handle == handle && !item.Removed.exchange(true)) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

// --- The channel -----------------------------------------------------------------------------

struct TAudioEngine::TChannel {
    THandle Handle = 0;
    std::unique_ptr<TModuleDecoder> Module; // set for a module channel
    std::unique_ptr<TStreamDecoder> Stream; // set for a stream channel
    std::shared_ptr<const void> Keep;       // the data a stream reads, when the channel keeps it
    std::atomic<TChannelState> State{TChannelState::Created};
    std::atomic<std::uint64_t> Frames{0}; // frames of output mixed
    std::atomic<THandle> Successor{0};    // starts when this one ends
    std::atomic<THandle> FollowedBy{0};   // the successor that did
    TCallbacks<TSyncProc> Syncs;
    TCallbacks<TDspProc> Dsps;
    TChannel* NextRetired = nullptr;

    TTrackKind Kind() const { return Module ? TTrackKind::Module : TTrackKind::Stream; }
    TDecoder& Decoder() const {
        return Module ? static_cast<TDecoder&>(*Module) : static_cast<TDecoder&>(*Stream);
    }

    // Output decoded ahead of the mixer, so that the mixer only copies: decoders may allocate
    // while they decode (libopenmpt does at a song's end). One producer at a time, the one that
    // claimed Producer: the engine's feeder, a chunk at a time, or the mixer itself when the ring
    // runs dry (a device far faster than real time, a feeder held up). The mixer is the one
    // consumer. The counters count frames and only grow.
    std::unique_ptr<std::int16_t[]> Ahead = std::make_unique<std::int16_t[]>(AheadFrames * 2);
    std::atomic<std::uint64_t> AheadWritten{0};
    std::atomic<std::uint64_t> AheadRead{0};
    std::atomic<bool> SourceDone{false}; // the decoder has given its last frame to the ring
    static constexpr int NoProducer = 0;
    static constexpr int FeederProduces = 1;
    static constexpr int MixerProduces = 2;
    std::atomic<int> Producer{NoProducer};

    bool Claim(int who) {
        int none = NoProducer;
        return Producer.compare_exchange_strong(none, who, std::memory_order_acq_rel);
    }
    void Release() { Producer.store(NoProducer, std::memory_order_release); }

    // Decodes into the ring until it holds at least frames (or is full, or the source is done);
    // the caller has claimed Producer.
    void Produce(std::size_t frames) {
        std::uint64_t written = AheadWritten.load(std::memory_order_relaxed);
        while (!SourceDone.load(std::memory_order_relaxed)) {
            const std::uint64_t read = AheadRead.load(std::memory_order_acquire);
            const std::uint64_t held = written - read;
            if (held >= frames || held >= AheadFrames) {
                return;
            }
            const std::size_t at = static_cast<std::size_t>(written % AheadFrames);
            const std::size_t room = std::min<std::size_t>(
                {AheadFrames - static_cast<std::size_t>(held), AheadFrames - at, ProduceFrames});
            const std::size_t got = Decoder().Read(Ahead.get() + at * 2, room);
            written += got;
            AheadWritten.store(written, std::memory_order_release);
            if (got < room) {
                SourceDone.store(true, std::memory_order_release);
            }
        }
    }

    // The feeder holds the channel for one chunk, a fraction of a millisecond: the mixer that
    // finds the ring dry meanwhile waits that long at most, spinning, and is late otherwise.
    bool AwaitFeeder() const {
        const auto until = std::chrono::steady_clock::now() + FeederChunkLimit;
        while (Producer.load(std::memory_order_acquire) == FeederProduces) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
        }
        return true;
    }

    // Takes up to frames from the ring into out; decodes straight into out when the ring is dry.
    // Fewer than frames only at the end (ended set) or when the feeder is late.
    std::size_t Take(std::int16_t* out, std::size_t frames, bool& ended) {
        std::size_t done = 0;
        ended = false;
        while (done < frames) {
            const std::uint64_t written = AheadWritten.load(std::memory_order_acquire);
            const std::uint64_t read = AheadRead.load(std::memory_order_relaxed);
            if (written > read) {
                const std::size_t at = static_cast<std::size_t>(read % AheadFrames);
                const std::size_t take = std::min<std::size_t>(
                    {static_cast<std::size_t>(written - read), AheadFrames - at, frames - done});
                std::copy_n(Ahead.get() + at * 2, take * 2, out + done * 2);
                AheadRead.store(read + take, std::memory_order_release);
                done += take;
                continue;
            }
            if (SourceDone.load(std::memory_order_acquire)) {
                ended = true;
                break;
            }
            if (!Claim(MixerProduces)) {
                if (!AwaitFeeder()) {
                    break; // late this once
                }
                continue; // the feeder has written more, or given up the claim
            }
            // Claimed: the feeder may have written just before it let go.
            if (AheadWritten.load(std::memory_order_acquire) > read ||
                SourceDone.load(std::memory_order_acquire)) {
                Release();
                continue;
            }
            // The ring is empty, so decoding straight into out keeps the order.
            const std::size_t want = frames - done;
            const std::size_t got = Decoder().Read(out + done * 2, want);
            done += got;
            if (got < want) {
                SourceDone.store(true, std::memory_order_release);
                ended = true;
            }
            Release();
            if (ended) {
                break;
            }
        }
        return done;
    }

    // Empties the ring and fills it afresh from where the decoder is; only while the channel is
    // out of the mixer's hands.
    void Refill() {
        AheadRead.store(AheadWritten.load(std::memory_order_relaxed), std::memory_order_relaxed);
        SourceDone.store(false, std::memory_order_relaxed);
        Produce(AheadFrames);
    }

    static constexpr std::size_t AheadFrames = 16384; // 371 ms
    static constexpr std::size_t ProduceFrames = 1024;
    static constexpr std::chrono::milliseconds FeederChunkLimit{2};
};

// --- The callers' side -----------------------------------------------------------------------

TAudioEngine::TAudioEngine() {
    sem_init(&FeedSignal, 0, 0);
}

TAudioEngine::~TAudioEngine() {
    if (Opened.load()) {
        Close();
    }
    StopFeeder();
    DestroyAll();
    sem_destroy(&FeedSignal);
}

bool TAudioEngine::OnMixThread() const {
    return MixingEngine == this;
}

bool TAudioEngine::OnAnyMixThread() {
    return MixingEngine != nullptr;
}

TAudioEngine::TChannel* TAudioEngine::Find(THandle handle) const {
    if (handle == 0) {
        return nullptr;
    }
    TChannel* channel = Slots[handle & 0xFFu].load(std::memory_order_acquire);
    return channel != nullptr && channel->Handle == handle ? channel : nullptr;
}

// The handshake with the mixer: a caller changes a channel (its state, a mark) and then reads the
// block count; the mixer counts a block and then reads the channel. Both sequentially consistent,
// so at least one sees the other: either the mixer's block sees the change, or the caller sees
// that block under way and waits for it to end.
void TAudioEngine::AwaitMixer() const {
    if (OnMixThread()) {
        return;
    }
    const std::uint64_t sequence = MixSequence.load();
    if ((sequence & 1u) == 0) {
        return;
    }
    // A block takes a fraction of a millisecond to mix: spin a little, then give way.
    for (int spin = 0; MixSequence.load() == sequence; ++spin) {
        if (spin > 64) {
            std::this_thread::yield();
        }
    }
}

void TAudioEngine::ReclaimRetired() {
    TChannel* retired = Retired.exchange(nullptr, std::memory_order_acquire);
    if (retired == nullptr) {
        return;
    }
    AwaitMixer();
    while (retired != nullptr) {
        TChannel* next = retired->NextRetired;
        delete retired;
        retired = next;
    }
}

void TAudioEngine::DestroyAll() {
    const std::lock_guard lock(Control);
    for (auto& slot : Slots) {
        if (TChannel* channel = slot.exchange(nullptr)) {
            AwaitMixer();
            delete channel;
        }
    }
    ReclaimRetired();
}

// Runs body with the channel of that handle; fails when the engine is closed or the handle is
// bad. Off the mix thread, callers take turns.
template <typename T, typename Body>
TAudioResult<T> TAudioEngine::WithChannel(THandle handle, Body body) {
    if (!Opened.load()) {
        return Fail<T>(TAudioError::Init);
    }
    std::unique_lock<std::recursive_mutex> lock(Control, std::defer_lock);
    if (!OnMixThread()) {
        lock.lock();
        ReclaimRetired();
    }
    TChannel* channel = Find(handle);
    if (channel == nullptr) {
        return Fail<T>(TAudioError::Handle);
    }
    return body(*channel);
}

// Runs a body that changes the channel and says how that went.
template <typename Body>
TAudioError TAudioEngine::ChangeChannel(THandle handle, Body body) {
    const auto result = WithChannel<bool>(handle, [&](TChannel& channel) {
        const TAudioError error = body(channel);
        return TAudioResult<bool>{error == TAudioError::None, error};
    });
    return result.Error;
}

// --- The device ------------------------------------------------------------------------------

TAudioError TAudioEngine::Open(std::int32_t device, int rate) {
    if (IsOpen()) {
        return Fail(OnMixThread() ? TAudioError::Thread : TAudioError::Already);
    }
    if (device != DefaultDevice) {
        return Fail(TAudioError::Device);
    }
    if (rate != OutputRate) {
        return Fail(TAudioError::Format);
    }
    // SDL's audio brings up its event system, which by default turns SIGINT and SIGTERM into
    // quit events that nobody reads here: the program could then be neither interrupted nor
    // terminated. Leave those signals to the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return Fail(TAudioError::Driver);
    }
    // A device opened anew later goes through the same driver: while a sound server is away,
    // SDL would otherwise fall through to the next one (ALSA), which fails noisily or takes a
    // sound card past the server.
    if (const char* driver = SDL_GetCurrentAudioDriver()) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
        WatchSilence = std::string_view(driver) == "pipewire";
    }
    const SDL_AudioDeviceID opened = OpenDevice(this);
    if (opened == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(TAudioError::Device);
    }
    Halted = false;
    Opened.store(true);
    StartFeeder();
    UseDevice(opened);
    return TAudioError::None;
}

SDL_AudioDeviceID TAudioEngine::OpenDevice(TAudioEngine* engine) {
    SDL_AudioSpec wanted{};
    wanted.freq = OutputRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = DeviceCallback;
    wanted.userdata = engine;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts our format to the hardware's. The device opens paused.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

void TAudioEngine::UseDevice(SDL_AudioDeviceID device) {
    DeviceStartMs.store(NowMilliseconds());
    LastCallback.store(DeviceStartMs.load());
    Device.store(device);
    SDL_PauseAudioDevice(device, Halted ? 1 : 0);
}

// The audio subsystem is up exactly while a device is open (or an opening under way got one).
void TAudioEngine::CloseDevice() {
    if (Reopening.valid()) {
        if (const SDL_AudioDeviceID opened = Reopening.get(); opened != 0) {
            SDL_CloseAudioDevice(opened);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (const SDL_AudioDeviceID device = Device.exchange(0); device != 0) {
        SDL_CloseAudioDevice(device); // waits for the callback to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

TAudioError TAudioEngine::Close() {
    if (!Opened.load()) {
        return Fail(TAudioError::Init);
    }
    if (OnMixThread()) {
        return Fail(TAudioError::Thread); // closing the device waits for this very thread
    }
    StopFeeder(); // before the lock: the feeder takes it for each chunk
    const std::lock_guard lock(Control);
    CloseDevice();
    Opened.store(false);
    DestroyAll();
    return TAudioError::None;
}

TAudioError TAudioEngine::Start() {
    if (!Opened.load()) {
        return Fail(TAudioError::Init);
    }
    Halted = false;
    if (const SDL_AudioDeviceID device = Device.load(); device != 0) {
        DeviceStartMs.store(NowMilliseconds()); // the silence watch starts afresh
        LastCallback.store(DeviceStartMs.load());
        SDL_PauseAudioDevice(device, 0);
    }
    return TAudioError::None;
}

TAudioError TAudioEngine::Halt() {
    if (!Opened.load()) {
        return Fail(TAudioError::Init);
    }
    Halted = true;
    if (const SDL_AudioDeviceID device = Device.load(); device != 0) {
        SDL_PauseAudioDevice(device, 1);
    }
    return TAudioError::None;
}

bool TAudioEngine::Render(std::int16_t* out, std::size_t frames) {
    if (!Opened.load() || out == nullptr || OnMixThread()) {
        return false;
    }
    Mix(out, frames);
    return true;
}

TDeviceChange TAudioEngine::CheckDevice() {
    if (!Opened.load() || OnMixThread()) {
        return TDeviceChange::None;
    }
    const auto now = std::chrono::steady_clock::now();
    if (const SDL_AudioDeviceID device = Device.load(); device != 0) {
        // Gone: SDL's drivers say so, but for PipeWire's, which just stops calling back. A device
        // that has not called back yet has longer.
        const bool stopped = SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
        const std::int64_t last = LastCallback.load();
        const auto limit = last > DeviceStartMs ? SilentDeviceLimit : FirstCallbackLimit;
        const bool silent = WatchSilence && !Halted && NowMilliseconds() - last > limit.count();
        if (!stopped && !silent) {
            // A device opened anew counts as back once it has called back for a while: the
            // first opening after a server's restart may still fail.
            if (Reopened && now >= ReopenedAt + ConfirmSpan && last > DeviceStartMs) {
                Reopened = false;
                return TDeviceChange::Restored;
            }
            return TDeviceChange::None;
        }
        // Let go of it with the subsystem: SDL's PulseAudio driver keeps one connection to the
        // server for all its devices, which a server that died leaves broken.
        CloseDevice();
        NextReopen = now + ReopenInterval;
        if (Reopened) {
            return TDeviceChange::None; // still away: it was not back yet
        }
        return TDeviceChange::Lost;
    }
    // Opened on a thread of its own: a sound server half up (PipeWire before its session
    // manager) can hold an opening for half a minute.
    if (Reopening.valid()) {
        if (Reopening.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return TDeviceChange::None;
        }
        if (const SDL_AudioDeviceID opened = Reopening.get(); opened != 0) {
            Reopened = true;
            ReopenedAt = now;
            UseDevice(opened);
            return TDeviceChange::None;
        }
        NextReopen = now + ReopenInterval;
        return TDeviceChange::None;
    }
    if (now >= NextReopen) {
        Reopening = std::async(std::launch::async, [this] {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
                return SDL_AudioDeviceID{0};
            }
            const SDL_AudioDeviceID opened = OpenDevice(this);
            if (opened == 0) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
            return opened;
        });
    }
    return TDeviceChange::None;
}

// --- Mixing ----------------------------------------------------------------------------------

void TAudioEngine::DeviceCallback(void* engine, std::uint8_t* stream, int length) {
    auto& self = *static_cast<TAudioEngine*>(engine);
    const TAudioEngine* outer = MixingEngine;
    MixingEngine = &self;
    const std::size_t frames = static_cast<std::size_t>(length) / BytesPerFrame;
    // A device that has gone away still calls back, at its pace, into nowhere: nothing is mixed
    // then, so that every channel goes on from where it was once the device is back.
    const SDL_AudioDeviceID device = self.Device.load();
    if (device == 0 || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        std::fill_n(stream, length, std::uint8_t{0});
    } else {
        const auto start = std::chrono::steady_clock::now();
        self.LastCallback.store(NowMilliseconds());
        self.Mix(reinterpret_cast<std::int16_t*>(stream), frames);
        const auto took =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
        self.Callbacks.fetch_add(1, std::memory_order_relaxed);
        std::uint64_t worst = self.WorstCallback.load(std::memory_order_relaxed);
        while (took > worst && !self.WorstCallback.compare_exchange_weak(worst, took)) {
        }
    }
    MixingEngine = outer;
}

void TAudioEngine::Mix(std::int16_t* out, std::size_t frames) {
    const TAudioEngine* outer = MixingEngine;
    MixingEngine = this;
    while (frames > 0) {
        const std::size_t block = std::min(frames, MixBlockFrames);
        // Sequentially consistent with the callers' marks: a caller that marks a channel and then
        // sees no block under way knows the next block sees the mark.
        MixSequence.fetch_add(1); // odd: mixing
        MixBlock(out, block);
        MixSequence.fetch_add(1);
        out += block * 2;
        frames -= block;
    }
    WakeFeeder();
    MixingEngine = outer;
}

// Mixes one block of at most MixBlockFrames frames. The first channel decodes straight into out;
// only when a second one plays are they summed in 32 bits and clipped.
void TAudioEngine::MixBlock(std::int16_t* out, std::size_t frames) {
    const std::size_t samples = frames * 2;
    std::size_t playing = 0;
    const std::size_t used = std::min(SlotsUsed.load(std::memory_order_acquire), Slots.size());
    for (std::size_t i = 0; i < used; ++i) {
        TChannel* channel = Slots[i].load(std::memory_order_acquire);
        // Sequentially consistent: see AwaitMixer.
        if (channel != nullptr && channel->State.load() == TChannelState::Playing) {
            MixOrder[playing++] = channel;
        }
    }
    // The order of creation, whatever the slots: DSPs and syncs run in a stable order.
    std::sort(
        MixOrder.begin(), MixOrder.begin() + static_cast<std::ptrdiff_t>(playing),
        [](const TChannel* a, const TChannel* b) { return (a->Handle >> 8) < (b->Handle >> 8); });
    std::size_t ended = 0;
    std::size_t mixed = 0; // channels whose output is in out (the first) or in Sum
    for (std::size_t i = 0; i < playing; ++i) {
        TChannel& channel = *MixOrder[i];
        std::int16_t* target = mixed == 0 ? out : Block.data();
        const std::size_t got = DecodeChannel(channel, target, frames, ended);
        if (got == 0) {
            continue;
        }
        if (mixed == 0) {
            std::fill(out + got * 2, out + samples, std::int16_t{0});
        } else {
            if (mixed == 1) {
                std::copy_n(out, samples, Sum.begin());
            }
            for (std::size_t s = 0; s < got * 2; ++s) {
                Sum[s] += Block[s];
            }
        }
        ++mixed;
    }
    if (mixed == 0) {
        std::fill_n(out, samples, std::int16_t{0});
    } else if (mixed > 1) {
        for (std::size_t s = 0; s < samples; ++s) {
            out[s] = static_cast<std::int16_t>(std::clamp(Sum[s], -32768, 32767));
        }
    }
    FireEndSyncs(ended);
}

// Decodes up to frames of the channel into target, runs its DSPs and advances its position. A
// channel that gives less has ended and goes into EndedChannels; its successor, when it has one
// ready, goes on in the same target from the next frame (and so on, should the successor be
// shorter still). Returns the frames of target filled.
std::size_t TAudioEngine::DecodeChannel(TChannel& first, std::int16_t* target, std::size_t frames,
                                        std::size_t& ended) {
    TChannel* channel = &first;
    std::size_t done = 0;
    for (std::size_t link = 0; link < MaxChannels; ++link) {
        std::int16_t* part = target + done * 2;
        bool finished = false;
        const std::size_t got = channel->Take(part, frames - done, finished);
        channel->Frames.fetch_add(got, std::memory_order_release);
        if (got > 0 && !RunDsps(*channel, part, got)) {
            return done; // a DSP freed its own channel: what it gave is not heard
        }
        done += got;
        if (done == frames) {
            return done;
        }
        if (!finished) {
            // The feeder is late: silence for the rest of this block, not an end.
            std::fill(target + done * 2, target + frames * 2, std::int16_t{0});
            return frames;
        }
        TChannelState playing = TChannelState::Playing;
        if (!channel->State.compare_exchange_strong(playing, TChannelState::Ended)) {
            return done; // paused or stopped by a callback meanwhile: not an end
        }
        if (ended < EndedChannels.size()) {
            EndedChannels[ended++] = channel;
        }
        TChannel* next = Find(channel->Successor.load(std::memory_order_acquire));
        if (next == nullptr || next == channel) {
            return done;
        }
        TChannelState state = next->State.load(std::memory_order_acquire);
        if ((state != TChannelState::Created && state != TChannelState::Stopped) ||
            !next->State.compare_exchange_strong(state, TChannelState::Playing)) {
            return done;
        }
        channel->FollowedBy.store(next->Handle, std::memory_order_release);
        channel = next;
    }
    return done;
}

// Runs the channel's DSPs over its frames, in the order they were set, while it is there. False
// when one of them freed it.
bool TAudioEngine::RunDsps(TChannel& channel, std::int16_t* samples, std::size_t frames) const {
    const THandle handle = channel.Handle;
    channel.Dsps.ForEach([&](THandle dsp, const TDspProc& proc) {
        if (Find(handle) == &channel) {
            proc(dsp, handle, samples, frames);
        }
    });
    return Find(handle) == &channel;
}

// The ended channels' last samples are in the block now: fires their end syncs, each while it
// is still set. A channel freed by an earlier callback is passed over.
void TAudioEngine::FireEndSyncs(std::size_t ended) {
    for (std::size_t i = 0; i < ended; ++i) {
        TChannel* channel = EndedChannels[i];
        if (Find(channel->Handle) != channel) {
            continue;
        }
        const THandle handle = channel->Handle;
        channel->Syncs.ForEach([&](THandle sync, const TSyncProc& proc) {
            if (Find(handle) == channel) {
                proc(sync, handle);
            }
        });
    }
}

// --- Channels --------------------------------------------------------------------------------

// Puts a channel made by the caller into a free slot of the table.
TAudioResult<THandle> TAudioEngine::AddChannel(std::unique_ptr<TChannel> channel) {
    if (!Opened.load()) {
        return Fail<THandle>(TAudioError::Init);
    }
    std::unique_lock<std::recursive_mutex> lock(Control, std::defer_lock);
    if (!OnMixThread()) {
        lock.lock();
        ReclaimRetired();
    }
    for (std::size_t slot = 0; slot < Slots.size(); ++slot) {
        if (Slots[slot].load(std::memory_order_relaxed) != nullptr) {
            continue;
        }
        channel->Handle = NewHandle(slot);
        TChannel* expected = nullptr;
        if (Slots[slot].compare_exchange_strong(expected, channel.get(),
                                                std::memory_order_acq_rel)) {
            std::size_t used = SlotsUsed.load(std::memory_order_relaxed);
            while (used < slot + 1 && !SlotsUsed.compare_exchange_weak(used, slot + 1)) {
            }
            return Succeed(channel.release()->Handle);
        }
    }
    return Fail<THandle>(TAudioError::Mem);
}

TAudioResult<THandle> TAudioEngine::LoadModule(const void* data, std::size_t size) {
    if (!IsOpen()) {
        return Fail<THandle>(TAudioError::Init);
    }
    if (data == nullptr || size == 0) {
        return Fail<THandle>(TAudioError::IllParam);
    }
    try {
        auto channel = std::make_unique<TChannel>();
        channel->Module = TModuleDecoder::Open(data, size);
        if (channel->Module == nullptr) {
            return Fail<THandle>(TAudioError::FileForm);
        }
        channel->Refill();
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<THandle>(TAudioError::Mem);
    }
}

TAudioResult<THandle> TAudioEngine::CreateStream(const void* data, std::size_t size) {
    return CreateStream(nullptr, data, size);
}

TAudioResult<THandle> TAudioEngine::CreateStream(std::shared_ptr<const void> keep, const void* data,
                                                 std::size_t size) {
    if (!IsOpen()) {
        return Fail<THandle>(TAudioError::Init);
    }
    if (data == nullptr || size == 0) {
        return Fail<THandle>(TAudioError::IllParam);
    }
    try {
        auto channel = std::make_unique<TChannel>();
        channel->Stream = TStreamDecoder::Open(data, size);
        if (channel->Stream == nullptr) {
            return Fail<THandle>(TAudioError::FileForm);
        }
        channel->Keep = std::move(keep);
        channel->Refill();
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<THandle>(TAudioError::Mem);
    }
}

namespace {

// Takes the channel out of the mixer's hands: afterwards, once the mixer is awaited, its decoder
// is the caller's until the state is set again. Gives the state it had.
template <typename TChannelT>
TChannelState TakeFromMixer(TChannelT& channel) {
    return channel.State.exchange(TChannelState::Starting);
}

} // namespace

TAudioError TAudioEngine::PlayModule(THandle module, std::int32_t order, std::int32_t row) {
    return ChangeChannel(module, [&](TChannel& channel) {
        if (channel.Module == nullptr) {
            return TAudioError::Handle;
        }
        const TChannelState was = TakeFromMixer(channel);
        AwaitMixer();
        if (was == TChannelState::Created && order == 0 && row == 0 &&
            channel.AheadRead.load(std::memory_order_relaxed) == 0) {
            // Never played: it is at its start already, decoded ahead from there. A seek would
            // render the start differently from a fresh module's.
            channel.State.store(TChannelState::Playing);
            return TAudioError::None;
        }
        const double seconds = channel.Module->Seek(order, row);
        channel.Refill();
        const double frames =
            std::isfinite(seconds) && seconds > 0.0 ? std::floor(seconds * OutputRate + 0.5) : 0.0;
        channel.Frames.store(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
        channel.FollowedBy.store(0, std::memory_order_relaxed);
        channel.State.store(TChannelState::Playing, std::memory_order_release);
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::PlayStream(THandle stream, bool restart) {
    return ChangeChannel(stream, [&](TChannel& channel) {
        if (channel.Stream == nullptr) {
            return TAudioError::Handle;
        }
        const TChannelState was = channel.State.load(std::memory_order_acquire);
        if (!restart && was == TChannelState::Playing) {
            return TAudioError::None;
        }
        if (restart || was == TChannelState::Ended) {
            TakeFromMixer(channel);
            AwaitMixer();
            if (!channel.Stream->Rewind()) {
                channel.State.store(was, std::memory_order_release);
                return TAudioError::NotAvail;
            }
            channel.Refill();
            channel.Frames.store(0, std::memory_order_relaxed);
            channel.FollowedBy.store(0, std::memory_order_relaxed);
        }
        channel.State.store(TChannelState::Playing, std::memory_order_release);
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Free(THandle handle, TTrackKind kind) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        if (channel.Kind() != kind) {
            return TAudioError::Handle;
        }
        TChannel* expected = &channel;
        if (!Slots[handle & 0xFFu].compare_exchange_strong(expected, nullptr)) {
            return TAudioError::Handle; // another thread freed it first
        }
        if (OnMixThread()) {
            // The mixer may still read it in this block: a caller destroys it later.
            channel.NextRetired = Retired.load(std::memory_order_relaxed);
            while (!Retired.compare_exchange_weak(channel.NextRetired, &channel,
                                                  std::memory_order_release,
                                                  std::memory_order_relaxed)) {
            }
            return TAudioError::None;
        }
        AwaitMixer();
        delete &channel;
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Pause(THandle handle) {
    return ChangeChannel(handle, [this](TChannel& channel) {
        TChannelState state = TChannelState::Playing;
        if (!channel.State.compare_exchange_strong(state, TChannelState::Paused)) {
            return state == TChannelState::Paused ? TAudioError::Already : TAudioError::NoPlay;
        }
        AwaitMixer(); // the position stays from here on
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Resume(THandle handle) {
    return ChangeChannel(handle, [](TChannel& channel) {
        TChannelState state = TChannelState::Paused;
        if (!channel.State.compare_exchange_strong(state, TChannelState::Playing)) {
            return TAudioError::NoPlay;
        }
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Stop(THandle handle) {
    return ChangeChannel(handle, [this](TChannel& channel) {
        TChannelState state = channel.State.load(std::memory_order_acquire);
        while (state != TChannelState::Ended &&
               !channel.State.compare_exchange_weak(state, TChannelState::Stopped)) {
        }
        AwaitMixer();
        return TAudioError::None;
    });
}

TAudioResult<std::uint64_t> TAudioEngine::Position(THandle handle) {
    return WithChannel<std::uint64_t>(handle, [](TChannel& channel) {
        return Succeed(channel.Frames.load(std::memory_order_acquire) * BytesPerFrame);
    });
}

TAudioError TAudioEngine::Seek(THandle handle, std::uint64_t frame) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        const TChannelState was = TakeFromMixer(channel);
        AwaitMixer();
        std::uint64_t reached = frame;
        const double duration = channel.Module != nullptr ? channel.Module->DurationSeconds() : 0.0;
        if (channel.Module != nullptr && std::isfinite(duration) &&
            static_cast<double>(frame) >= duration * OutputRate) {
            // At or past a module's end: it ends as it does when played there.
            reached = static_cast<std::uint64_t>(std::floor(duration * OutputRate + 0.5));
            channel.AheadRead.store(channel.AheadWritten.load(std::memory_order_relaxed));
            channel.SourceDone.store(true);
        } else if (channel.Module != nullptr) {
            const double seconds =
                channel.Module->SeekSeconds(static_cast<double>(frame) / OutputRate);
            reached = std::isfinite(seconds) && seconds > 0.0
                          ? static_cast<std::uint64_t>(std::floor(seconds * OutputRate + 0.5))
                          : 0;
            channel.Refill();
        } else if (const auto at = channel.Stream->SeekFrame(frame)) {
            reached = *at;
            channel.Refill();
        } else {
            channel.State.store(was, std::memory_order_release);
            return TAudioError::NotAvail;
        }
        channel.Frames.store(reached, std::memory_order_relaxed);
        // An ended channel that is moved back into its track plays again from there when it is
        // started; one that keeps its state otherwise.
        channel.State.store(was == TChannelState::Ended ? TChannelState::Stopped : was,
                            std::memory_order_release);
        return TAudioError::None;
    });
}

// --- The feeder ------------------------------------------------------------------------------

void TAudioEngine::StartFeeder() {
    FeederStop.store(false);
    FeedWanted.store(false);
    Feeder = std::thread([this] { FeedLoop(); });
}

void TAudioEngine::StopFeeder() {
    if (!Feeder.joinable()) {
        return;
    }
    FeederStop.store(true);
    sem_post(&FeedSignal);
    Feeder.join();
}

// Not while halted: the feeder has nothing to do then (see FeedOnce).
void TAudioEngine::WakeFeeder() {
    if (!Halted.load(std::memory_order_relaxed) &&
        !FeedWanted.exchange(true, std::memory_order_acq_rel)) {
        sem_post(&FeedSignal); // async-signal-safe: a futex wake at most, never a wait
    }
}

void TAudioEngine::FeedLoop() {
    while (!FeederStop.load()) {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += FeedPeriodNanoseconds;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        sem_clockwait(&FeedSignal, CLOCK_MONOTONIC, &until);
        FeedWanted.store(false, std::memory_order_release);
        if (FeederStop.load()) {
            break;
        }
        FeedOnce();
    }
}

// One round over the channels. While the output is halted only Render mixes, as fast as its
// caller asks: a feeder beside it would only make it late, so it decodes for itself.
void TAudioEngine::FeedOnce() {
    if (Halted.load()) {
        return;
    }
    const std::size_t used = std::min(SlotsUsed.load(std::memory_order_acquire), Slots.size());
    for (std::size_t i = 0; i < used && !FeederStop.load(); ++i) {
        // A chunk at a time, while the ring is at most half full, each under the callers' lock
        // so that the channel stays while it is decoded, and callers wait a chunk at most.
        while (!FeederStop.load()) {
            const std::lock_guard lock(Control);
            ReclaimRetired();
            TChannel* channel = Slots[i].load(std::memory_order_acquire);
            if (channel == nullptr || Halted.load()) {
                break;
            }
            const TChannelState state = channel->State.load();
            const std::uint64_t held = channel->AheadWritten.load(std::memory_order_acquire) -
                                       channel->AheadRead.load(std::memory_order_acquire);
            if (state == TChannelState::Ended || state == TChannelState::Starting ||
                channel->SourceDone.load(std::memory_order_acquire) ||
                held >= TChannel::AheadFrames / 2 || !channel->Claim(TChannel::FeederProduces)) {
                break;
            }
            channel->Produce(static_cast<std::size_t>(held) + TChannel::ProduceFrames);
            channel->Release();
        }
    }
}

// --- Gapless successions -----------------------------------------------------------------------

TAudioError TAudioEngine::SetSuccessor(THandle handle, THandle next) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        if (next != 0 && (next == handle || Find(next) == nullptr)) {
            return TAudioError::Handle;
        }
        channel.Successor.store(next, std::memory_order_release);
        return TAudioError::None;
    });
}

TAudioResult<bool> TAudioEngine::Ended(THandle handle) {
    return WithChannel<bool>(handle, [](TChannel& channel) {
        return Succeed(channel.State.load(std::memory_order_acquire) == TChannelState::Ended);
    });
}

TAudioResult<THandle> TAudioEngine::FollowedBy(THandle handle) {
    return WithChannel<THandle>(handle, [](TChannel& channel) {
        return Succeed(channel.FollowedBy.load(std::memory_order_acquire));
    });
}

// --- Callbacks -------------------------------------------------------------------------------

TAudioResult<THandle> TAudioEngine::SetEndSync(THandle handle, TSyncProc proc) {
    return WithChannel<THandle>(handle, [&](TChannel& channel) {
        if (!proc) {
            return Fail<THandle>(TAudioError::IllParam);
        }
        const THandle sync = channel.Syncs.Add(std::move(proc));
        return sync != 0 ? Succeed(sync) : Fail<THandle>(TAudioError::Mem);
    });
}

TAudioError TAudioEngine::RemoveSync(THandle handle, THandle sync) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        if (!channel.Syncs.Remove(sync)) {
            return TAudioError::Handle;
        }
        AwaitMixer(); // a call under way has returned
        return TAudioError::None;
    });
}

TAudioResult<THandle> TAudioEngine::SetDsp(THandle handle, TDspProc proc) {
    return WithChannel<THandle>(handle, [&](TChannel& channel) {
        if (!proc) {
            return Fail<THandle>(TAudioError::IllParam);
        }
        const THandle dsp = channel.Dsps.Add(std::move(proc));
        return dsp != 0 ? Succeed(dsp) : Fail<THandle>(TAudioError::Mem);
    });
}
