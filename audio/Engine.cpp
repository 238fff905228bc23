// The audio engine: channels over the module and stream decoders, mixed in SDL's audio callback.
//
// All channel state is guarded by the output device's lock (SDL_LockAudioDevice), which SDL also
// holds around the callback. It is recursive, so syncs and DSPs, called from the callback, may
// call the engine. The mixer never keeps a pointer to a channel across a user callback: it looks
// the handle up again afterwards, since the callback may have freed it. A callback's function
// object is shared, so that it outlives its own call when it frees its channel.
#include "Engine.h"

#include "Decoders.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using audiodecode::TDecoder;
using audiodecode::TModuleDecoder;
using audiodecode::TStreamDecoder;

using THandle = TAudioEngine::THandle;

constexpr std::size_t MixBlockFrames = 4096;
constexpr int DeviceBufferFrames = 1024;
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

class TAudioEngine::TLock {
public:
    explicit TLock(SDL_AudioDeviceID device) : Device(device) { SDL_LockAudioDevice(device); }
    ~TLock() { SDL_UnlockAudioDevice(Device); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    SDL_AudioDeviceID Device;
};

TAudioEngine::TAudioEngine() = default;

TAudioEngine::~TAudioEngine() {
    // Drop the channels first, so that no callback into an owner that is going away runs, then
    // stop the device's thread.
    if (const SDL_AudioDeviceID device = Device.exchange(0); device != 0) {
        SDL_LockAudioDevice(device);
        Channels.clear();
        SDL_UnlockAudioDevice(device);
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0) {
        return Fail<T>(TAudioError::Init);
    }
    TLock lock(device);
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
    // SDL's audio brings up its event system, which by default turns SIGINT and SIGTERM into
    // quit events that nobody reads here: the program could then be neither interrupted nor
    // terminated. Leave those signals to the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return Fail(TAudioError::Driver);
    }
    try {
        Block.assign(MixBlockFrames * 2, 0);
        Sum.assign(MixBlockFrames * 2, 0);
        MixOrder.reserve(64);
        EndedChannels.reserve(64);
        CallbackHandles.reserve(64);
    } catch (const std::bad_alloc&) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(TAudioError::Mem);
    }
    SDL_AudioSpec wanted{};
    wanted.freq = OutputRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = DeviceCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts our format to the hardware's.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (opened == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(TAudioError::Device);
    }
    Device.store(opened);
    SDL_PauseAudioDevice(opened, 0);
    return TAudioError::None;
}

TAudioError TAudioEngine::Close() {
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0) {
        return Fail(TAudioError::Init);
    }
    if (OnMixThread()) {
        return Fail(TAudioError::Thread); // closing the device waits for this very thread
    }
    SDL_CloseAudioDevice(device); // waits for the callback to finish
    Device.store(0);
    Channels.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return TAudioError::None;
}

TAudioError TAudioEngine::Start() {
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0) {
        return Fail(TAudioError::Init);
    }
    SDL_PauseAudioDevice(device, 0);
    return TAudioError::None;
}

TAudioError TAudioEngine::Halt() {
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0) {
        return Fail(TAudioError::Init);
    }
    SDL_PauseAudioDevice(device, 1);
    return TAudioError::None;
}

bool TAudioEngine::Render(std::int16_t* out, std::size_t frames) {
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0 || out == nullptr || OnMixThread()) {
        return false;
    }
    TLock lock(device);
    Mix(out, frames);
    return true;
}

// --- Mixing ----------------------------------------------------------------------------------

void TAudioEngine::DeviceCallback(void* engine, std::uint8_t* stream, int length) {
    auto& self = *static_cast<TAudioEngine*>(engine);
    const std::size_t frames = static_cast<std::size_t>(length) / BytesPerFrame;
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

// Mixes one block of at most MixBlockFrames frames; the device lock is held. The first channel
// decodes straight into out; only when a second one plays are they summed in 32 bits and clipped.
void TAudioEngine::MixBlock(std::int16_t* out, std::size_t frames) {
    MixOrder.clear();
    for (const auto& [handle, channel] : Channels) {
        if (channel->State == TChannelState::Playing) {
            MixOrder.push_back(handle);
        }
    }
    // A stable order, the order of creation, whatever the map does.
    std::sort(MixOrder.begin(), MixOrder.end());
    EndedChannels.clear();

    const std::size_t samples = frames * 2;
    std::size_t mixed = 0; // channels whose output is in out (the first) or in Sum
    for (const THandle handle : MixOrder) {
        TChannel* channel = FindChannel(handle);
        if (channel == nullptr || channel->State != TChannelState::Playing) {
            continue; // changed by a callback of an earlier channel
        }
        std::int16_t* target = mixed == 0 ? out : Block.data();
        const std::size_t got = channel->Decoder().Read(target, frames);
        channel->Position += got * BytesPerFrame;
        if (got < frames) {
            channel->State = TChannelState::Ended;
            EndedChannels.push_back(handle);
        }
        if (got == 0) {
            continue;
        }
        // The DSPs set when the block began, each while it is still set.
        CallbackHandles.clear();
        for (const auto& dsp : channel->Dsps) {
            CallbackHandles.push_back(dsp.Handle);
        }
        for (const THandle dsp : CallbackHandles) {
            if (const auto proc = FindCallback(channel->Dsps, dsp)) {
                (*proc)(dsp, handle, target, got);
            }
            channel = FindChannel(handle);
            if (channel == nullptr) {
                break; // the DSP freed its own channel
            }
        }
        if (channel == nullptr) {
            continue;
        }
        if (mixed == 0) {
            std::fill(out + got * 2, out + samples, std::int16_t{0});
        } else {
            if (mixed == 1) {
                std::copy_n(out, samples, Sum.begin());
            }
            for (std::size_t i = 0; i < got * 2; ++i) {
                Sum[i] += Block[i];
            }
        }
        ++mixed;
    }

    if (mixed == 0) {
        std::fill_n(out, samples, std::int16_t{0});
    } else if (mixed > 1) {
        for (std::size_t i = 0; i < samples; ++i) {
            out[i] = static_cast<std::int16_t>(std::clamp(Sum[i], -32768, 32767));
        }
    }

    // The ended channels' last samples are in out now: fire their end syncs, each while it is
    // still set.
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
    const SDL_AudioDeviceID device = Device.load();
    if (device == 0) {
        return Fail<THandle>(TAudioError::Init);
    }
    TLock lock(device);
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
