// The C-style engine calls: each checks what only this interface has (memory flags, offsets, sync
// types, raw callbacks with a user value), forwards to the attached engine and records its error.
#include "Bass.h"

#include <atomic>

namespace {

using THandle = TAudioEngine::THandle;

// Report casts TAudioError straight to the public codes, so the two lists must agree; these checks
// stop the build if one of these values shifts.
static_assert(BASS_ERROR_INIT == static_cast<std::uint32_t>(TAudioError::Init));
static_assert(BASS_ERROR_FILEFORM == static_cast<std::uint32_t>(TAudioError::FileForm));
static_assert(BASS_ERROR_THREAD == static_cast<std::uint32_t>(TAudioError::Thread));

// One per thread, so a failure on one thread cannot overwrite the code another is about to read.
thread_local std::uint32_t LastError = BASS_OK;

std::atomic<TAudioEngine*> Attached{nullptr};

// A closed engine that stands for "none attached": its every operation fails with Init.
TAudioEngine& Engine() {
    // Acquire pairs with the release in the attachment, so a thread that sees the pointer also
    // sees the engine set up before it was attached.
    if (TAudioEngine* engine = Attached.load(std::memory_order_acquire)) {
        return *engine;
    }
    static TAudioEngine closed;
    return closed;
}

// Turns an engine error into a BOOL and records it, success included, so that an old failure does
// not linger after a call that worked.
BOOL Report(TAudioError error) {
    LastError = static_cast<std::uint32_t>(error);
    return error == TAudioError::None ? TRUE : FALSE;
}

// The value on success, failure otherwise.
template <typename T>
T Report(const TAudioResult<T>& result, T failure) {
    LastError = static_cast<std::uint32_t>(result.Error);
    return result.Ok() ? result.Value : failure;
}

// Checks the load arguments only this interface has and gives the track's bytes.
bool LoadArguments(BOOL mem, const void* file, std::uint32_t offset, const void*& data) {
    // Tested before mem, so a closed engine gives Init even when the caller also asked for a file
    // name.
    if (!Engine().IsOpen()) {
        // Report gives FALSE for any error, so this records the code and returns false in one
        // step.
        return Report(TAudioError::Init) != FALSE;
    }
    if (mem == 0) {
        return Report(TAudioError::NotAvail) != FALSE;
    }
    // Null stays null whatever the offset, so that the engine can still recognise missing data.
    data = file == nullptr ? nullptr : static_cast<const std::uint8_t*>(file) + offset;
    return true;
}

} // namespace

// The exchange installs the new engine and fetches the old one in one step. Attachments nest like
// a stack: with A then B attached, ending B brings A back, so they must end in reverse order.
TBassAttachment::TBassAttachment(TAudioEngine& engine)
    : Previous(Attached.exchange(&engine, std::memory_order_acq_rel)) {}

TBassAttachment::~TBassAttachment() {
    Attached.store(Previous, std::memory_order_release);
}

TAudioEngine* BassAttachedEngine() {
    return Attached.load(std::memory_order_acquire);
}

// --- Engine ---------------------------------------------------------------------------------

std::uint32_t BASS_GetVersion() {
    LastError = BASS_OK;
    // Gives 0x00070001, which is 458753.
    return 1u | (7u << 16);
}

BOOL BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t, void*) {
    // A rate above the range of int would turn negative in the cast; it becomes 0 instead, and
    // 44100 passes unchanged.
    const int rate = freq > 0x7FFFFFFFu ? 0 : static_cast<int>(freq);
    // Asked of the pointer itself, because Engine() would hand over the shared closed engine and
    // Open would then act on that.
    if (BassAttachedEngine() == nullptr) {
        return Report(TAudioError::Init); // the stand-in for "none" is never opened
    }
    return Report(Engine().Open(device, rate));
}

BOOL BASS_Start() {
    return Report(Engine().Start());
}

BOOL BASS_Stop() {
    return Report(Engine().Halt());
}

BOOL BASS_Free() {
    return Report(Engine().Close());
}

// Reading leaves the code in place, so asking twice gives the same answer.
std::uint32_t BASS_ErrorGetCode() {
    return LastError;
}

// --- Modules --------------------------------------------------------------------------------

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, std::uint32_t offset, std::uint32_t length,
                      std::uint32_t) {
    const void* data = nullptr;
    // The error is already recorded here; 0 is free to mean failure because it is never a handle.
    if (!LoadArguments(mem, file, offset, data)) {
        return 0;
    }
    return Report<THandle>(Engine().LoadModule(data, length), 0);
}

BOOL BASS_MusicPlayEx(HMUSIC handle, std::uint32_t pos, std::int32_t, BOOL) {
    // A pos of 0x00100003 starts at order 3, row 16.
    return Report(Engine().PlayModule(handle, static_cast<std::int32_t>(pos & 0xFFFF),
                                      static_cast<std::int32_t>(pos >> 16)));
}

BOOL BASS_MusicFree(HMUSIC handle) {
    // The kind goes along so that a stream's handle is refused here.
    return Report(Engine().Free(handle, TTrackKind::Module));
}

// --- Streams --------------------------------------------------------------------------------

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, std::uint32_t offset,
                              std::uint32_t length, std::uint32_t) {
    const void* data = nullptr;
    if (!LoadArguments(mem, file, offset, data)) {
        return 0;
    }
    return Report<THandle>(Engine().CreateStream(data, length), 0);
}

BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, std::uint32_t) {
    return Report(Engine().PlayStream(handle, flush != 0));
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return Report(Engine().Free(handle, TTrackKind::Stream));
}

// --- Channels -------------------------------------------------------------------------------

HSYNC BASS_ChannelSetSync(HCHANNEL handle, std::uint32_t type, QWORD, SYNCPROC* proc,
                          std::uint32_t user) {
    if (type != BASS_SYNC_END) {
        // A closed engine or a bad handle is reported before the type.
        const auto channel = Engine().Position(handle);
        // Position serves only as a probe of the engine and the handle; its value is dropped.
        return Report<THandle>({0, channel.Ok() ? TAudioError::IllType : channel.Error}, 0);
    }
    TAudioEngine::TSyncProc call;
    // A null proc leaves call empty for the engine to see; wrapped in the lambda it would look
    // like a valid callback.
    if (proc != nullptr) {
        // Captured by value, since the callback runs long after this function's arguments are
        // gone.
        call = [proc, user](THandle sync, THandle channel) { proc(sync, channel, 0, user); };
    }
    return Report<THandle>(Engine().SetEndSync(handle, std::move(call)), 0);
}

BOOL BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync) {
    return Report(Engine().RemoveSync(handle, sync));
}

HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC* proc, std::uint32_t user) {
    TAudioEngine::TDspProc call;
    if (proc != nullptr) {
        call = [proc, user](THandle dsp, THandle channel, std::int16_t* samples,
                            std::size_t frames) {
            // The engine counts frames, the callback bytes: 512 frames of two 16-bit samples are
            // 2048 bytes.
            proc(dsp, channel, samples, static_cast<std::uint32_t>(frames * 4), user);
        };
    }
    return Report<THandle>(Engine().SetDsp(handle, std::move(call)), 0);
}

BOOL BASS_ChannelPause(HCHANNEL handle) {
    return Report(Engine().Pause(handle));
}

BOOL BASS_ChannelResume(HCHANNEL handle) {
    return Report(Engine().Resume(handle));
}

BOOL BASS_ChannelStop(HCHANNEL handle) {
    return Report(Engine().Stop(handle));
}

QWORD BASS_ChannelGetPosition(HCHANNEL handle) {
    // All bits set marks failure, because 0 is the true position of a new channel.
    return Report<QWORD>(Engine().Position(handle), static_cast<QWORD>(-1));
}
