// The program's documented engine interface: plain C-style calls over an audio engine (Engine.h)
// that its owner attaches (TBassAttachment), with the engine's handles and the calling thread's
// last error code. Without an attached engine every call fails with BASS_ERROR_INIT.
//
// Output: every channel produces interleaved signed 16-bit stereo at 44100 Hz (4 bytes a frame,
// 176400 bytes a second); the engine sums the playing channels with clipping and hands the result
// to the output device, which converts it to whatever the hardware wants.
//
// Threads: the calls may be made from any thread while the engine mixes on the device's thread
// and decodes ahead on a thread of its own. Callers are serialised among themselves by a lock
// that the mixing never takes, so a slow caller never holds up the sound. A call that takes a
// channel from the mixer (stop, pause, free) returns once the mixer has let go of it.
// The sync and DSP callbacks run on the mixing thread, inside the mix of a block and under no
// lock: they may call the engine (stop or free channels, set syncs...), and such calls act at
// once without waiting; a callback must not call BASS_Free nor wait for another thread.
//
// Errors: every call sets the calling thread's error code (BASS_OK on success); a failed call
// changes nothing else. Handle 0, a handle never given out, a freed handle and a handle of the
// wrong kind all fail with BASS_ERROR_HANDLE. A handle is never given out twice in a process.
#pragma once

#include "Engine.h"

#include <cstdint>

using QWORD = std::uint64_t;
using BOOL = std::int32_t;

// The engine reads any non-zero BOOL as true.
#ifndef TRUE
constexpr BOOL TRUE = -1;
#endif
#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif

// The engine's handles; 0 is never one.
using HMUSIC = TAudioEngine::THandle;   // a tracker module channel
using HSTREAM = TAudioEngine::THandle;  // an audio file stream channel
using HCHANNEL = TAudioEngine::THandle; // either kind of channel
using HSYNC = TAudioEngine::THandle;    // a sync set on a channel
using HDSP = TAudioEngine::THandle;     // a DSP set on a channel

// Called on the engine's thread when the sync's event happens; data is 0 for the end sync.
using SYNCPROC = void(HSYNC handle, HCHANNEL channel, std::uint32_t data, std::uint32_t user);
// Called on the engine's thread with each block of the channel's output (interleaved s16 stereo
// at 44100 Hz, length bytes, a whole number of frames) before it is mixed; changes it in place.
using DSPPROC = void(HDSP handle, HCHANNEL channel, void* buffer, std::uint32_t length,
                     std::uint32_t user);

// Error codes returned by BASS_ErrorGetCode (the values of TAudioError).
enum : std::uint32_t {
    BASS_OK = 0,              // the last call succeeded
    BASS_ERROR_INIT = 1,      // the engine is not initialised (BASS_Init has not succeeded)
    BASS_ERROR_ALREADY = 2,   // already done: BASS_Init twice, pausing a paused channel
    BASS_ERROR_DRIVER = 3,    // the system's audio subsystem could not be started
    BASS_ERROR_DEVICE = 4,    // no such output device, or the device could not be opened
    BASS_ERROR_FORMAT = 5,    // an output rate other than 44100 Hz was asked for
    BASS_ERROR_HANDLE = 6,    // the handle is 0, unknown, freed or of the wrong kind
    BASS_ERROR_ILLPARAM = 7,  // a parameter is invalid: no data, zero length, no callback
    BASS_ERROR_ILLTYPE = 8,   // the sync type is not supported (only BASS_SYNC_END is)
    BASS_ERROR_NOTAVAIL = 9,  // not available: loading from a file name, only memory is read
    BASS_ERROR_FILEFORM = 10, // the decoder refuses the data (not a module / not a stream)
    BASS_ERROR_NOPLAY = 11,   // the channel is not playing (pause) or not paused (resume)
    BASS_ERROR_MEM = 12,      // memory could not be allocated
    BASS_ERROR_THREAD = 13,   // BASS_Init or BASS_Free called on the engine's own thread
};

// Sync type: the channel has played its last sample. Fires once per end reached, after the last
// sample was mixed, on the engine's thread; a channel stopped or freed before its end never fires.
constexpr std::uint32_t BASS_SYNC_END = 2;

// Puts an engine behind these calls for the object's life; the one attached before comes back
// when it ends. Attach and detach from one thread while no call is under way; the engine must
// outlive the attachment. The engine's handles are those of the calls.
class TBassAttachment {
public:
    explicit TBassAttachment(TAudioEngine& engine);
    ~TBassAttachment();
    TBassAttachment(const TBassAttachment&) = delete;
    TBassAttachment& operator=(const TBassAttachment&) = delete;

private:
    TAudioEngine* Previous;
};

// The engine behind the calls now; null when none is attached.
TAudioEngine* BassAttachedEngine();

// The engine's version: major 1 in the low word, minor 7 in the high word.
std::uint32_t BASS_GetVersion();

// Opens the output device and starts the engine's thread. device: -1 for the system's default
// device (the only one offered); freq: 44100 (the engine's output rate); flags and window: not
// used. Returns TRUE, or FALSE with BASS_ERROR_ALREADY, _DEVICE, _DRIVER, _FORMAT or _THREAD.
BOOL BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags, void* window);
// Resumes the output after BASS_Stop (BASS_Init starts it already). Channels keep their state.
BOOL BASS_Start();
// Halts the output: nothing is mixed and no callback runs until BASS_Start. Channels keep their
// state and position.
BOOL BASS_Stop();
// Closes the device, stops the engine's thread and frees every channel, sync and DSP.
BOOL BASS_Free();
// The calling thread's last error code (see the list above).
std::uint32_t BASS_ErrorGetCode();

// Loads a tracker module. mem: TRUE (the data is a memory block; FALSE gives
// BASS_ERROR_NOTAVAIL); file: the block; offset: where the module starts in it; length: its
// size in bytes; flags: not used. The module is copied, the block may go away afterwards. The
// module plays once to its end (no looping). Returns the handle, or 0 with BASS_ERROR_FILEFORM
// for data that is no module.
HMUSIC BASS_MusicLoad(BOOL mem, const void* file, std::uint32_t offset, std::uint32_t length,
                      std::uint32_t flags);
// Starts the module at pos (order in the low word, row in the high word; 0 = the beginning),
// also when it is paused, stopped or has ended; the position restarts at that point. flags and
// reset: not used.
BOOL BASS_MusicPlayEx(HMUSIC handle, std::uint32_t pos, std::int32_t flags, BOOL reset);
// Frees a module channel (its syncs and DSPs go with it); handle must be a module.
BOOL BASS_MusicFree(HMUSIC handle);

// Creates a stream over an audio file in memory (WAV, FLAC, Ogg Vorbis, Opus, MP3...). mem and
// the other arguments as BASS_MusicLoad, but the block is read while the stream lives: the caller
// keeps it alive until BASS_StreamFree. Whatever its rate and channels, the stream's output is
// s16 stereo at 44100 Hz. Returns the handle, or 0 with BASS_ERROR_FILEFORM.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, std::uint32_t offset,
                              std::uint32_t length, std::uint32_t flags);
// Starts a stream, or continues it where it was stopped; flush TRUE, or a stream that has
// reached its end, starts again from the beginning. flags: not used.
BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, std::uint32_t flags);
// Frees a stream channel; handle must be a stream.
BOOL BASS_StreamFree(HSTREAM handle);

// Sets a sync of the given type (BASS_SYNC_END) on a channel; param is not used. proc must not
// be null. Returns the sync's handle.
HSYNC BASS_ChannelSetSync(HCHANNEL handle, std::uint32_t type, QWORD param, SYNCPROC* proc,
                          std::uint32_t user);
// Removes a sync set on that channel; once this returns, it never fires again.
BOOL BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync);
// Sets a DSP on a channel; several DSPs run in the order they were set. Returns its handle.
HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC* proc, std::uint32_t user);

// Pauses a playing channel (BASS_ERROR_NOPLAY when it is not playing, BASS_ERROR_ALREADY when
// already paused); its position stays where it is.
BOOL BASS_ChannelPause(HCHANNEL handle);
// Continues a paused channel where it was paused (BASS_ERROR_NOPLAY when it is not paused).
BOOL BASS_ChannelResume(HCHANNEL handle);
// Stops a channel; it stays loaded and keeps its position until it is played again or freed.
BOOL BASS_ChannelStop(HCHANNEL handle);
// Bytes of 44.1 kHz s16 stereo output the channel has played since it was created or last
// started from a position: 0 for a new channel, unchanged while paused or stopped. (QWORD)-1
// with an error code on a bad handle.
QWORD BASS_ChannelGetPosition(HCHANNEL handle);
