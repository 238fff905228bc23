// The audio engine: channels over the module and stream decoders, mixed in SDL's audio callback.
//
// All channel state is guarded by the engine's own recursive lock, which the device callback holds
// while it mixes, so syncs and DSPs, called from the callback, may call the engine. The lock is the
// engine's, not the device's: a device that goes away is closed and opened anew under the same
// channels. The mixer never keeps a pointer to a channel across a user callback: it looks
// the handle up again afterwards, since the callback may have freed it. A callback's function
// object is shared, so that it outlives its own call when it frees its channel.
//
// Index:
//   Constants and handles   the handle counter, callback lists, results
//   The channel             a decoder with its state, position, syncs and DSPs; lookup
//   The device              open, close, start, halt, render; losing and reopening it
//   Mixing                  the device callback and a block in its steps
//   Channels                load, play, pause, resume, stop, free, position
//   Callbacks               end syncs and DSPs
#include "Engine.h"

#include "Decoders.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <string_view>

// --- Constants and handles -------------------------------------------------------------------

namespace {

using audiodecode::TDecoder;
using audiodecode::TModuleDecoder;
using audiodecode::TStreamDecoder;

using THandle = TAudioEngine::THandle;

constexpr std::size_t MixBlockFrames = 4096;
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

static_assert(TAudioEngine::OutputRate == audiodecode::OutputRate);

// Handles of every engine come from one counter, so none is ever given out twice.
std::atomic<THandle> NextHandle{1};

THandle NewHandle() {
    THandle handle = NextHandle++;
    while (handle == 0) {
        handle = NextHandle++;
    }
    return handle;
}

thread_local const TAudioEngine* MixingEngine = nullptr; // the engine this thread is mixing for

enum class TChannelState { Created, Playing, Paused, Stopped, Ended };

template <typename TProc>
struct TCallback {
    THandle Handle;
    std::shared_ptr<const TProc> Proc;
};

template <typename TProc>
std::shared_ptr<const TProc> FindCallback(const std::vector<TCallback<TProc>>& callbacks,
                                          THandle handle) {
    const auto found = std::find_if(callbacks.begin(), callbacks.end(),
                                    [handle](const auto& entry) { return entry.Handle == handle; });
    return found == callbacks.end() ? nullptr : found->Proc;
}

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

} // namespace

// --- The channel -----------------------------------------------------------------------------

struct TAudioEngine::TChannel {
    std::unique_ptr<TModuleDecoder> Module; // set for a module channel
    std::unique_ptr<TStreamDecoder> Stream; // set for a stream channel
    TChannelState State = TChannelState::Created;
    std::uint64_t Position = 0; // bytes of output mixed
    std::vector<TCallback<TSyncProc>> Syncs;
    std::vector<TCallback<TDspProc>> Dsps;

    TTrackKind Kind() const { return Module ? TTrackKind::Module : TTrackKind::Stream; }
    TDecoder& Decoder() {
        return Module ? static_cast<TDecoder&>(*Module) : static_cast<TDecoder&>(*Stream);
    }
};

TAudioEngine::TAudioEngine() = default;

TAudioEngine::~TAudioEngine() {
    // Drop the channels first, so that no callback into an owner that is going away runs, then
    // stop the device's thread.
    if (Opened.exchange(false)) {
        {
            const TLock lock(Mutex);
            Channels.clear();
        }
        CloseDevice();
    }
}

bool TAudioEngine::OnMixThread() const {
    return MixingEngine == this;
}

TAudioEngine::TChannel* TAudioEngine::FindChannel(THandle handle) {
    if (handle == 0) {
        return nullptr;
    }
    const auto found = Channels.find(handle);
    return found == Channels.end() ? nullptr : found->second.get();
}

// Runs body with the channel of that handle under the lock; fails when the engine is closed or
// the handle is bad.
template <typename T, typename Body>
TAudioResult<T> TAudioEngine::WithChannel(THandle handle, Body body) {
    if (!Opened.load()) {
        return Fail<T>(TAudioError::Init);
    }
    const TLock lock(Mutex);
    TChannel* channel = FindChannel(handle);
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
    try {
        const TLock lock(Mutex);
        Block.assign(MixBlockFrames * 2, 0);
        Sum.assign(MixBlockFrames * 2, 0);
        MixOrder.reserve(64);
        EndedChannels.reserve(64);
        CallbackHandles.reserve(64);
    } catch (const std::bad_alloc&) {
        return Fail(TAudioError::Mem);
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
    CloseDevice();
    Opened.store(false);
    const TLock lock(Mutex);
    Channels.clear();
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
    const TLock lock(Mutex);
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
    const std::size_t frames = static_cast<std::size_t>(length) / BytesPerFrame;
    // A device that has gone away still calls back, at its pace, into nowhere: nothing is mixed
    // then, so that every channel goes on from where it was once the device is back.
    const SDL_AudioDeviceID device = self.Device.load();
    if (device == 0 || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
        std::fill_n(stream, length, std::uint8_t{0});
        return;
    }
    self.LastCallback.store(NowMilliseconds());
    const TLock lock(self.Mutex);
    const TAudioEngine* outer = MixingEngine;
    try {
        self.Mix(reinterpret_cast<std::int16_t*>(stream), frames);
    } catch (const std::bad_alloc&) {
        // Out of memory while decoding: nothing may leave SDL's thread; play silence this time.
        MixingEngine = outer;
        std::fill_n(stream, length, std::uint8_t{0});
    }
}

void TAudioEngine::Mix(std::int16_t* out, std::size_t frames) {
    const TAudioEngine* outer = MixingEngine;
    MixingEngine = this;
    while (frames > 0) {
        const std::size_t block = std::min(frames, MixBlockFrames);
        MixBlock(out, block);
        out += block * 2;
        frames -= block;
    }
    MixingEngine = outer;
}

// Mixes one block of at most MixBlockFrames frames; the engine's lock is held. The first channel
// decodes straight into out; only when a second one plays are they summed in 32 bits and clipped.
void TAudioEngine::MixBlock(std::int16_t* out, std::size_t frames) {
    ListPlaying();
    EndedChannels.clear();
    std::size_t mixed = 0; // channels whose output is in out (the first) or in Sum
    for (const THandle handle : MixOrder) {
        std::int16_t* target = mixed == 0 ? out : Block.data();
        const std::size_t got = DecodeChannel(handle, target, frames);
        if (got > 0 && RunDsps(handle, target, got)) {
            AddToMix(out, frames, got, mixed);
            ++mixed;
        }
    }
    FinishMix(out, frames, mixed);
    FireEndSyncs();
}

// The playing channels into MixOrder, in a stable order, the order of creation, whatever the
// map does.
void TAudioEngine::ListPlaying() {
    MixOrder.clear();
    for (const auto& [handle, channel] : Channels) {
        if (channel->State == TChannelState::Playing) {
            MixOrder.push_back(handle);
        }
    }
    std::sort(MixOrder.begin(), MixOrder.end());
}

// Decodes up to frames of the channel into target and advances its position; a channel that
// gives less has ended and goes into EndedChannels. 0 for a channel that a callback of an earlier
// one freed or changed.
std::size_t TAudioEngine::DecodeChannel(THandle handle, std::int16_t* target, std::size_t frames) {
    TChannel* channel = FindChannel(handle);
    if (channel == nullptr || channel->State != TChannelState::Playing) {
        return 0;
    }
    const std::size_t got = channel->Decoder().Read(target, frames);
    channel->Position += got * BytesPerFrame;
    if (got < frames) {
        channel->State = TChannelState::Ended;
        EndedChannels.push_back(handle);
    }
    return got;
}

// Runs the DSPs set when the block began over the channel's frames, each while it is still set.
// False when one of them freed its own channel: its output is then not mixed.
bool TAudioEngine::RunDsps(THandle handle, std::int16_t* samples, std::size_t frames) {
    TChannel* channel = FindChannel(handle);
    CallbackHandles.clear();
    for (const auto& dsp : channel->Dsps) {
        CallbackHandles.push_back(dsp.Handle);
    }
    for (const THandle dsp : CallbackHandles) {
        if (const auto proc = FindCallback(channel->Dsps, dsp)) {
            (*proc)(dsp, handle, samples, frames);
        }
        channel = FindChannel(handle);
        if (channel == nullptr) {
            return false;
        }
    }
    return true;
}

// Takes the got frames of one more channel into the block: the first is in out already and only
// the rest of the block is cleared; a later one is summed in Sum, which starts from the first.
void TAudioEngine::AddToMix(std::int16_t* out, std::size_t frames, std::size_t got,
                            std::size_t mixed) {
    const std::size_t samples = frames * 2;
    if (mixed == 0) {
        std::fill(out + got * 2, out + samples, std::int16_t{0});
        return;
    }
    if (mixed == 1) {
        std::copy_n(out, samples, Sum.begin());
    }
    for (std::size_t i = 0; i < got * 2; ++i) {
        Sum[i] += Block[i];
    }
}

// The block's output in out: silence when nothing played, the clipped sum when more than one
// channel did.
void TAudioEngine::FinishMix(std::int16_t* out, std::size_t frames, std::size_t mixed) {
    const std::size_t samples = frames * 2;
    if (mixed == 0) {
        std::fill_n(out, samples, std::int16_t{0});
    } else if (mixed > 1) {
        for (std::size_t i = 0; i < samples; ++i) {
            out[i] = static_cast<std::int16_t>(std::clamp(Sum[i], -32768, 32767));
        }
    }
}

// The ended channels' last samples are in the block now: fires their end syncs, each while it
// is still set.
void TAudioEngine::FireEndSyncs() {
    for (const THandle handle : EndedChannels) {
        TChannel* channel = FindChannel(handle);
        if (channel == nullptr) {
            continue;
        }
        CallbackHandles.clear();
        for (const auto& sync : channel->Syncs) {
            CallbackHandles.push_back(sync.Handle);
        }
        for (const THandle sync : CallbackHandles) {
            channel = FindChannel(handle);
            if (channel == nullptr) {
                break;
            }
            if (const auto proc = FindCallback(channel->Syncs, sync)) {
                (*proc)(sync, handle);
            }
        }
    }
}

// --- Channels --------------------------------------------------------------------------------

// Adds a channel made outside the lock (decoders may take a while to open).
TAudioResult<THandle> TAudioEngine::AddChannel(std::unique_ptr<TChannel> channel) {
    if (!Opened.load()) {
        return Fail<THandle>(TAudioError::Init);
    }
    const TLock lock(Mutex);
    const THandle handle = NewHandle();
    Channels.emplace(handle, std::move(channel));
    return Succeed(handle);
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
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<THandle>(TAudioError::Mem);
    }
}

TAudioResult<THandle> TAudioEngine::CreateStream(const void* data, std::size_t size) {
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
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<THandle>(TAudioError::Mem);
    }
}

TAudioError TAudioEngine::PlayModule(THandle module, std::int32_t order, std::int32_t row) {
    return ChangeChannel(module, [&](TChannel& channel) {
        if (channel.Module == nullptr) {
            return TAudioError::Handle;
        }
        const double seconds = channel.Module->Seek(order, row);
        const double frames =
            std::isfinite(seconds) && seconds > 0.0 ? std::floor(seconds * OutputRate + 0.5) : 0.0;
        channel.Position = static_cast<std::uint64_t>(frames) * BytesPerFrame;
        channel.State = TChannelState::Playing;
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::PlayStream(THandle stream, bool restart) {
    return ChangeChannel(stream, [&](TChannel& channel) {
        if (channel.Stream == nullptr) {
            return TAudioError::Handle;
        }
        if (restart || channel.State == TChannelState::Ended) {
            if (!channel.Stream->Rewind()) {
                return TAudioError::NotAvail;
            }
            channel.Position = 0;
        }
        channel.State = TChannelState::Playing;
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Free(THandle handle, TTrackKind kind) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        if (channel.Kind() != kind) {
            return TAudioError::Handle;
        }
        Channels.erase(handle);
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Pause(THandle handle) {
    return ChangeChannel(handle, [](TChannel& channel) {
        if (channel.State == TChannelState::Paused) {
            return TAudioError::Already;
        }
        if (channel.State != TChannelState::Playing) {
            return TAudioError::NoPlay;
        }
        channel.State = TChannelState::Paused;
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Resume(THandle handle) {
    return ChangeChannel(handle, [](TChannel& channel) {
        if (channel.State != TChannelState::Paused) {
            return TAudioError::NoPlay;
        }
        channel.State = TChannelState::Playing;
        return TAudioError::None;
    });
}

TAudioError TAudioEngine::Stop(THandle handle) {
    return ChangeChannel(handle, [](TChannel& channel) {
        if (channel.State != TChannelState::Ended) {
            channel.State = TChannelState::Stopped;
        }
        return TAudioError::None;
    });
}

TAudioResult<std::uint64_t> TAudioEngine::Position(THandle handle) {
    return WithChannel<std::uint64_t>(handle,
                                      [](TChannel& channel) { return Succeed(channel.Position); });
}

// --- Callbacks -------------------------------------------------------------------------------

TAudioResult<THandle> TAudioEngine::SetEndSync(THandle handle, TSyncProc proc) {
    return WithChannel<THandle>(handle, [&](TChannel& channel) {
        if (!proc) {
            return Fail<THandle>(TAudioError::IllParam);
        }
        try {
            const THandle sync = NewHandle();
            channel.Syncs.push_back({sync, std::make_shared<const TSyncProc>(std::move(proc))});
            return Succeed(sync);
        } catch (const std::bad_alloc&) {
            return Fail<THandle>(TAudioError::Mem);
        }
    });
}

TAudioError TAudioEngine::RemoveSync(THandle handle, THandle sync) {
    return ChangeChannel(handle, [&](TChannel& channel) {
        const auto found = std::find_if(channel.Syncs.begin(), channel.Syncs.end(),
                                        [sync](const auto& entry) { return entry.Handle == sync; });
        if (sync == 0 || found == channel.Syncs.end()) {
            return TAudioError::Handle;
        }
        channel.Syncs.erase(found);
        return TAudioError::None;
    });
}

TAudioResult<THandle> TAudioEngine::SetDsp(THandle handle, TDspProc proc) {
    return WithChannel<THandle>(handle, [&](TChannel& channel) {
        if (!proc) {
            return Fail<THandle>(TAudioError::IllParam);
        }
        try {
            const THandle dsp = NewHandle();
            channel.Dsps.push_back({dsp, std::make_shared<const TDspProc>(std::move(proc))});
            return Succeed(dsp);
        } catch (const std::bad_alloc&) {
            return Fail<THandle>(TAudioError::Mem);
        }
    });
}
