// The audio engine: channels over the module and stream decoders, mixed in SDL's audio callback.
//
// All channel state is guarded by the output device's lock (SDL_LockAudioDevice), which SDL also
// holds around the callback. It is recursive, so syncs and DSPs, called from the callback, may
// call the engine. The mixer never keeps a pointer to a channel across a user callback: it looks
// the handle up again afterwards, since the callback may have freed it.
#include "Bass.h"
#include "BassRender.h"
#include "Decoders.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

using audiodecode::TDecoder;
using audiodecode::TModuleDecoder;
using audiodecode::TStreamDecoder;

constexpr std::size_t MixBlockFrames = 4096;
constexpr int DeviceBufferFrames = 1024;
constexpr DWORD BytesPerFrame = 4;

enum class TChannelState { Created, Playing, Paused, Stopped, Ended };

struct TSync {
    HSYNC Handle;
    SYNCPROC* Proc;
    DWORD User;
};

struct TDsp {
    HDSP Handle;
    DSPPROC* Proc;
    DWORD User;
};

struct TChannel {
    std::unique_ptr<TModuleDecoder> Module; // set for a module channel
    std::unique_ptr<TStreamDecoder> Stream; // set for a stream channel
    TChannelState State = TChannelState::Created;
    QWORD Position = 0; // bytes of output mixed
    std::vector<TSync> Syncs;
    std::vector<TDsp> Dsps;

    TDecoder& Decoder() {
        return Module ? static_cast<TDecoder&>(*Module) : static_cast<TDecoder&>(*Stream);
    }
};

struct TEngine {
    std::atomic<SDL_AudioDeviceID> Device{0};
    // Guarded by the device lock from here on.
    std::unordered_map<DWORD, std::unique_ptr<TChannel>> Channels;
    DWORD NextHandle = 1;
    std::vector<std::int16_t> Block;
    std::vector<std::int32_t> Sum;
    std::vector<DWORD> MixOrder;
    std::vector<DWORD> EndedChannels;
    std::vector<TDsp> DspCopy;
    std::vector<TSync> SyncCopy;

    ~TEngine() {
        // The program may end without BASS_Free: drop the channels first, so that no callback
        // into code whose statics are already gone runs, then stop the device's thread.
        if (const SDL_AudioDeviceID device = Device.exchange(0); device != 0) {
            SDL_LockAudioDevice(device);
            Channels.clear();
            SDL_UnlockAudioDevice(device);
            SDL_CloseAudioDevice(device);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
};

TEngine Engine;
thread_local DWORD LastError = BASS_OK;
thread_local bool InsideMix = false; // this thread is mixing (and may be in a user callback)

template <typename T>
T Fail(DWORD code, T result) {
    LastError = code;
    return result;
}

template <typename T>
T Succeed(T result) {
    LastError = BASS_OK;
    return result;
}

class TEngineLock {
public:
    explicit TEngineLock(SDL_AudioDeviceID device) : Device(device) { SDL_LockAudioDevice(device); }
    ~TEngineLock() { SDL_UnlockAudioDevice(Device); }
    TEngineLock(const TEngineLock&) = delete;
    TEngineLock& operator=(const TEngineLock&) = delete;

private:
    SDL_AudioDeviceID Device;
};

TChannel* FindChannel(DWORD handle) {
    if (handle == 0) {
        return nullptr;
    }
    const auto found = Engine.Channels.find(handle);
    return found == Engine.Channels.end() ? nullptr : found->second.get();
}

DWORD NewHandle() {
    DWORD handle = Engine.NextHandle++;
    if (handle == 0) {
        handle = Engine.NextHandle++;
    }
    return handle;
}

bool HasSync(const TChannel& channel, HSYNC sync) {
    return std::any_of(channel.Syncs.begin(), channel.Syncs.end(),
                       [sync](const TSync& entry) { return entry.Handle == sync; });
}

bool OnMixThread() {
    return InsideMix;
}

// Mixes one block of at most MixBlockFrames frames; the device lock is held. The first channel
// decodes straight into out; only when a second one plays are they summed in 32 bits and clipped.
void MixBlock(std::int16_t* out, std::size_t frames) {
    Engine.MixOrder.clear();
    for (const auto& [handle, channel] : Engine.Channels) {
        if (channel->State == TChannelState::Playing) {
            Engine.MixOrder.push_back(handle);
        }
    }
    // A stable order, the order of creation, whatever the map does.
    std::sort(Engine.MixOrder.begin(), Engine.MixOrder.end());
    Engine.EndedChannels.clear();

    const std::size_t samples = frames * 2;
    std::size_t mixed = 0; // channels whose output is in out (the first) or in Sum
    for (const DWORD handle : Engine.MixOrder) {
        TChannel* channel = FindChannel(handle);
        if (channel == nullptr || channel->State != TChannelState::Playing) {
            continue; // changed by a callback of an earlier channel
        }
        std::int16_t* target = mixed == 0 ? out : Engine.Block.data();
        const std::size_t got = channel->Decoder().Read(target, frames);
        channel->Position += got * BytesPerFrame;
        if (got < frames) {
            channel->State = TChannelState::Ended;
            Engine.EndedChannels.push_back(handle);
        }
        if (got == 0) {
            continue;
        }
        Engine.DspCopy.assign(channel->Dsps.begin(), channel->Dsps.end());
        bool alive = true;
        for (const TDsp& dsp : Engine.DspCopy) {
            dsp.Proc(dsp.Handle, handle, target, static_cast<DWORD>(got * BytesPerFrame), dsp.User);
            if (FindChannel(handle) == nullptr) {
                alive = false; // the DSP freed its own channel
                break;
            }
        }
        if (!alive) {
            continue;
        }
        if (mixed == 0) {
            std::fill(out + got * 2, out + samples, std::int16_t{0});
        } else {
            if (mixed == 1) {
                std::copy_n(out, samples, Engine.Sum.begin());
            }
            for (std::size_t i = 0; i < got * 2; ++i) {
                Engine.Sum[i] += Engine.Block[i];
            }
        }
        ++mixed;
    }

    if (mixed == 0) {
        std::fill_n(out, samples, std::int16_t{0});
    } else if (mixed > 1) {
        for (std::size_t i = 0; i < samples; ++i) {
            out[i] = static_cast<std::int16_t>(std::clamp(Engine.Sum[i], -32768, 32767));
        }
    }

    // The ended channels' last samples are in out now: fire their end syncs.
    for (const DWORD handle : Engine.EndedChannels) {
        TChannel* channel = FindChannel(handle);
        if (channel == nullptr) {
            continue;
        }
        Engine.SyncCopy.assign(channel->Syncs.begin(), channel->Syncs.end());
        for (const TSync& sync : Engine.SyncCopy) {
            channel = FindChannel(handle);
            if (channel == nullptr) {
                break;
            }
            if (HasSync(*channel, sync.Handle)) {
                sync.Proc(sync.Handle, handle, 0, sync.User);
            }
        }
    }
}

void Mix(std::int16_t* out, std::size_t frames) {
    InsideMix = true;
    while (frames > 0) {
        const std::size_t block = std::min(frames, MixBlockFrames);
        MixBlock(out, block);
        out += block * 2;
        frames -= block;
    }
    InsideMix = false;
}

void AudioCallback(void*, Uint8* stream, int length) {
    const std::size_t frames = static_cast<std::size_t>(length) / BytesPerFrame;
    try {
        Mix(reinterpret_cast<std::int16_t*>(stream), frames);
    } catch (const std::bad_alloc&) {
        // Out of memory while decoding: nothing may leave SDL's thread; play silence this time.
        InsideMix = false;
        std::fill_n(stream, length, Uint8{0});
    }
}

// Runs body with the channel of that handle under the lock; fails when the engine is down or
// the handle is bad.
template <typename T, typename Body>
T WithChannel(DWORD handle, T failure, Body body) {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0) {
        return Fail(BASS_ERROR_INIT, failure);
    }
    TEngineLock lock(device);
    TChannel* channel = FindChannel(handle);
    if (channel == nullptr) {
        return Fail(BASS_ERROR_HANDLE, failure);
    }
    return body(*channel);
}

// Adds a channel made outside the lock (decoders may take a while to open).
DWORD AddChannel(std::unique_ptr<TChannel> channel) {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0) {
        return Fail<DWORD>(BASS_ERROR_INIT, 0);
    }
    TEngineLock lock(device);
    const DWORD handle = NewHandle();
    Engine.Channels.emplace(handle, std::move(channel));
    return Succeed(handle);
}

// Checks the common load arguments and gives the module's or stream's bytes.
bool LoadArguments(BOOL mem, const void* file, DWORD offset, DWORD length, const void*& data) {
    if (Engine.Device.load() == 0) {
        return Fail(BASS_ERROR_INIT, false);
    }
    if (mem == 0) {
        return Fail(BASS_ERROR_NOTAVAIL, false);
    }
    if (file == nullptr || length == 0) {
        return Fail(BASS_ERROR_ILLPARAM, false);
    }
    data = static_cast<const std::uint8_t*>(file) + offset;
    return true;
}

BOOL FreeChannel(DWORD handle, bool module) {
    return WithChannel<BOOL>(handle, FALSE, [&](TChannel& channel) {
        if ((channel.Module != nullptr) != module) {
            return Fail(BASS_ERROR_HANDLE, FALSE);
        }
        Engine.Channels.erase(handle);
        return Succeed(TRUE);
    });
}

} // namespace

// --- Engine ---------------------------------------------------------------------------------

DWORD BASS_GetVersion() {
    return Succeed<DWORD>(1u | (7u << 16));
}

BOOL BASS_Init(std::int32_t device, DWORD freq, DWORD, void*) {
    if (Engine.Device.load() != 0) {
        return Fail(OnMixThread() ? BASS_ERROR_THREAD : BASS_ERROR_ALREADY, FALSE);
    }
    if (device != -1) {
        return Fail(BASS_ERROR_DEVICE, FALSE);
    }
    if (freq != static_cast<DWORD>(audiodecode::OutputRate)) {
        return Fail(BASS_ERROR_FORMAT, FALSE);
    }
    // SDL's audio brings up its event system, which by default turns SIGINT and SIGTERM into
    // quit events that nobody reads here: the program could then be neither interrupted nor
    // terminated. Leave those signals to the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return Fail(BASS_ERROR_DRIVER, FALSE);
    }
    try {
        Engine.Block.assign(MixBlockFrames * 2, 0);
        Engine.Sum.assign(MixBlockFrames * 2, 0);
        Engine.MixOrder.reserve(64);
        Engine.EndedChannels.reserve(64);
    } catch (const std::bad_alloc&) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(BASS_ERROR_MEM, FALSE);
    }
    SDL_AudioSpec wanted{};
    wanted.freq = audiodecode::OutputRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = AudioCallback;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts our format to the hardware's.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (opened == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(BASS_ERROR_DEVICE, FALSE);
    }
    Engine.Device.store(opened);
    SDL_PauseAudioDevice(opened, 0);
    return Succeed(TRUE);
}

BOOL BASS_Start() {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0) {
        return Fail(BASS_ERROR_INIT, FALSE);
    }
    SDL_PauseAudioDevice(device, 0);
    return Succeed(TRUE);
}

BOOL BASS_Stop() {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0) {
        return Fail(BASS_ERROR_INIT, FALSE);
    }
    SDL_PauseAudioDevice(device, 1);
    return Succeed(TRUE);
}

BOOL BASS_Free() {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0) {
        return Fail(BASS_ERROR_INIT, FALSE);
    }
    if (OnMixThread()) {
        // Closing the device waits for this very thread.
        return Fail(BASS_ERROR_THREAD, FALSE);
    }
    SDL_CloseAudioDevice(device); // waits for the callback to finish
    Engine.Device.store(0);
    Engine.Channels.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Succeed(TRUE);
}

DWORD BASS_ErrorGetCode() {
    return LastError;
}

bool RenderEngineFrames(std::int16_t* out, std::size_t frames) {
    const SDL_AudioDeviceID device = Engine.Device.load();
    if (device == 0 || out == nullptr || OnMixThread()) {
        return false;
    }
    TEngineLock lock(device);
    Mix(out, frames);
    return true;
}

// --- Modules --------------------------------------------------------------------------------

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD) {
    const void* data = nullptr;
    if (!LoadArguments(mem, file, offset, length, data)) {
        return 0;
    }
    try {
        auto channel = std::make_unique<TChannel>();
        channel->Module = TModuleDecoder::Open(data, length);
        if (channel->Module == nullptr) {
            return Fail<HMUSIC>(BASS_ERROR_FILEFORM, 0);
        }
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<HMUSIC>(BASS_ERROR_MEM, 0);
    }
}

BOOL BASS_MusicPlayEx(HMUSIC handle, DWORD pos, std::int32_t, BOOL) {
    return WithChannel<BOOL>(handle, FALSE, [&](TChannel& channel) {
        if (channel.Module == nullptr) {
            return Fail(BASS_ERROR_HANDLE, FALSE);
        }
        const double seconds = channel.Module->Seek(static_cast<std::int32_t>(pos & 0xFFFF),
                                                    static_cast<std::int32_t>(pos >> 16));
        const double frames = std::isfinite(seconds) && seconds > 0.0
                                  ? std::floor(seconds * audiodecode::OutputRate + 0.5)
                                  : 0.0;
        channel.Position = static_cast<QWORD>(frames) * BytesPerFrame;
        channel.State = TChannelState::Playing;
        return Succeed(TRUE);
    });
}

BOOL BASS_MusicFree(HMUSIC handle) {
    return FreeChannel(handle, true);
}

// --- Streams --------------------------------------------------------------------------------

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, DWORD offset, DWORD length, DWORD) {
    const void* data = nullptr;
    if (!LoadArguments(mem, file, offset, length, data)) {
        return 0;
    }
    try {
        auto channel = std::make_unique<TChannel>();
        channel->Stream = TStreamDecoder::Open(data, length);
        if (channel->Stream == nullptr) {
            return Fail<HSTREAM>(BASS_ERROR_FILEFORM, 0);
        }
        return AddChannel(std::move(channel));
    } catch (const std::bad_alloc&) {
        return Fail<HSTREAM>(BASS_ERROR_MEM, 0);
    }
}

BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD) {
    return WithChannel<BOOL>(handle, FALSE, [&](TChannel& channel) {
        if (channel.Stream == nullptr) {
            return Fail(BASS_ERROR_HANDLE, FALSE);
        }
        if (flush != 0 || channel.State == TChannelState::Ended) {
            if (!channel.Stream->Rewind()) {
                return Fail(BASS_ERROR_NOTAVAIL, FALSE);
            }
            channel.Position = 0;
        }
        channel.State = TChannelState::Playing;
        return Succeed(TRUE);
    });
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return FreeChannel(handle, false);
}

// --- Channels -------------------------------------------------------------------------------

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC* proc, DWORD user) {
    return WithChannel<HSYNC>(handle, 0, [&](TChannel& channel) {
        if (type != BASS_SYNC_END) {
            return Fail<HSYNC>(BASS_ERROR_ILLTYPE, 0);
        }
        if (proc == nullptr) {
            return Fail<HSYNC>(BASS_ERROR_ILLPARAM, 0);
        }
        const HSYNC sync = NewHandle();
        channel.Syncs.push_back({sync, proc, user});
        return Succeed(sync);
    });
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    return WithChannel<BOOL>(handle, FALSE, [&](TChannel& channel) {
        const auto found =
            std::find_if(channel.Syncs.begin(), channel.Syncs.end(),
                         [sync](const TSync& entry) { return entry.Handle == sync; });
        if (sync == 0 || found == channel.Syncs.end()) {
            return Fail(BASS_ERROR_HANDLE, FALSE);
        }
        channel.Syncs.erase(found);
        return Succeed(TRUE);
    });
}

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, DWORD user) {
    return WithChannel<HDSP>(handle, 0, [&](TChannel& channel) {
        if (proc == nullptr) {
            return Fail<HDSP>(BASS_ERROR_ILLPARAM, 0);
        }
        const HDSP dsp = NewHandle();
        channel.Dsps.push_back({dsp, proc, user});
        return Succeed(dsp);
    });
}

BOOL BASS_ChannelPause(DWORD handle) {
    return WithChannel<BOOL>(handle, FALSE, [](TChannel& channel) {
        if (channel.State == TChannelState::Paused) {
            return Fail(BASS_ERROR_ALREADY, FALSE);
        }
        if (channel.State != TChannelState::Playing) {
            return Fail(BASS_ERROR_NOPLAY, FALSE);
        }
        channel.State = TChannelState::Paused;
        return Succeed(TRUE);
    });
}

BOOL BASS_ChannelResume(DWORD handle) {
    return WithChannel<BOOL>(handle, FALSE, [](TChannel& channel) {
        if (channel.State != TChannelState::Paused) {
            return Fail(BASS_ERROR_NOPLAY, FALSE);
        }
        channel.State = TChannelState::Playing;
        return Succeed(TRUE);
    });
}

BOOL BASS_ChannelStop(DWORD handle) {
    return WithChannel<BOOL>(handle, FALSE, [](TChannel& channel) {
        if (channel.State != TChannelState::Ended) {
            channel.State = TChannelState::Stopped;
        }
        return Succeed(TRUE);
    });
}

QWORD BASS_ChannelGetPosition(DWORD handle) {
    return WithChannel<QWORD>(handle, static_cast<QWORD>(-1),
                              [](TChannel& channel) { return Succeed(channel.Position); });
}
