// Helpers for audio tests: the engine started on SDL's dummy or disk driver, a counter for end
// syncs, rendering through the engine's mixing path and reading what the disk driver wrote.
#pragma once

#include "Bass.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

struct openmpt_module; // libopenmpt's module

namespace testsupport {

enum class TAudioDriver {
    Dummy,  // SDL's dummy device: the engine's thread mixes in real time
    Disk,   // SDL's disk device without delay: mixes as fast as it can, into a file
    Halted, // dummy device with the output halted: the test mixes with Engine().Render
};

// An engine of the session's own, attached to the C-style calls and opened with BASS_Init on the
// chosen driver for the object's life; BASS_Free at the end (or at Close).
class TEngineSession {
public:
    explicit TEngineSession(TAudioDriver driver, const std::filesystem::path& diskFile = {});
    ~TEngineSession();
    TEngineSession(const TEngineSession&) = delete;
    TEngineSession& operator=(const TEngineSession&) = delete;
    bool Started() const { return Running; }
    TAudioEngine& Engine() { return Sound; }
    // Frees the engine; the disk driver's file is complete afterwards.
    void Close();

private:
    TAudioEngine Sound;
    TBassAttachment Attachment{Sound};
    bool Running = false;
};

// Counts end syncs; Proc is the SYNCPROC, user values are ignored. One counter for the process.
class TEndCounter {
public:
    static TEndCounter& Instance();
    static void Proc(HSYNC sync, HCHANNEL channel, std::uint32_t data, std::uint32_t user);
    void Reset();
    int Count();
    std::vector<HCHANNEL> Channels();
    // Waits until at least count ends were seen; false on timeout.
    bool WaitFor(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<HCHANNEL> Ended;
};

// Mixes through the engine in blocks until the end counter reaches count (or maxFrames have
// been mixed); returns everything mixed. The attached engine must run halted.
std::vector<std::int16_t> RenderUntilEnds(int count, std::size_t blockFrames = 1024,
                                          std::size_t maxFrames = 44100 * 30);

// libopenmpt's own render of a module at 44100 Hz, stereo, without dither, as the engine's
// output is compared with it and as benchmarks measure the bare decoder.
class TModuleRender {
public:
    explicit TModuleRender(const std::vector<std::uint8_t>& module);
    TModuleRender(const void* bytes, std::size_t size);
    ~TModuleRender();
    TModuleRender(const TModuleRender&) = delete;
    TModuleRender& operator=(const TModuleRender&) = delete;

    // False when libopenmpt does not take the data; nothing is rendered then.
    bool Opened() const { return Module != nullptr; }
    double DurationSeconds() const;
    int Channels() const;
    // The next frames, at most the given count; 0 at the end.
    std::size_t Read(std::int16_t* interleaved, std::size_t frames);
    std::size_t Read(float* left, float* right, std::size_t frames);

private:
    openmpt_module* Module = nullptr;
};

// The render as s16 samples to the module's end or up to maxFrames, read in blocks as the engine's
// module decoder reads it, whatever the device asks (libopenmpt rounds a few samples differently
// for other read sizes).
std::vector<std::int16_t> ReferenceModuleRender(const std::vector<std::uint8_t>& module,
                                                std::size_t blockFrames = 1024,
                                                std::size_t maxFrames = SIZE_MAX);

// The disk driver's file as s16 samples.
std::vector<std::int16_t> ReadSamples(const std::filesystem::path& path);

// Index of the first non-zero sample at or after from, or samples.size().
std::size_t FirstNonZero(const std::vector<std::int16_t>& samples, std::size_t from = 0);

} // namespace testsupport
