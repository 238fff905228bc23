// Helpers for audio tests: engine sessions on SDL's own drivers, end counting, rendering.
#include "AudioSupport.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace testsupport {

// Starts the engine on an SDL driver picked through environment variables and gathers the channels
// whose end syncs have fired, so that tests can wait for ends or render until they arrive. A new
// session clears the process-wide counter, and the engine's callback then appends to it under a
// mutex and wakes the waiters. With the output halted, RenderUntilEnds pulls the mix block by
// block; the libopenmpt render and the disk file's reader return the same interleaved 16-bit
// layout.
TEngineSession::TEngineSession(TAudioDriver driver, const std::filesystem::path& diskFile) {
    if (driver == TAudioDriver::Disk) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    } else {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    // SDL reads the driver variables when audio is opened, so they must be set before this call.
    Running = BASS_Init(-1, 44100, 32, nullptr) != 0;
    if (Running && driver == TAudioDriver::Halted) {
        BASS_Stop();
    }
    TEndCounter::Instance().Reset();
}

TEngineSession::~TEngineSession() {
    Close();
}

void TEngineSession::Close() {
    // Clearing Running makes a second call harmless, which matters because the destructor calls
    // Close again after an explicit one.
    if (Running) {
        BASS_Free();
        Running = false;
    }
}

TEndCounter& TEndCounter::Instance() {
    static TEndCounter counter;
    return counter;
}

void TEndCounter::Proc(HSYNC, HCHANNEL channel, std::uint32_t, std::uint32_t) {
    TEndCounter& counter = Instance();
    {
        std::lock_guard lock(counter.Mutex);
        counter.Ended.push_back(channel);
    }
    counter.Changed.notify_all();
}

void TEndCounter::Reset() {
    std::lock_guard lock(Mutex);
    Ended.clear();
}

int TEndCounter::Count() {
    std::lock_guard lock(Mutex);
    return static_cast<int>(Ended.size());
}

std::vector<HCHANNEL> TEndCounter::Channels() {
    std::lock_guard lock(Mutex);
    return Ended;
}

bool TEndCounter::WaitFor(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(Mutex);
    // The predicate is tested before sleeping as well, so ends that arrived before the call count
    // too.
    return Changed.wait_for(lock, timeout, [&] { return static_cast<int>(Ended.size()) >= count; });
}

std::vector<std::int16_t> RenderUntilEnds(int count, std::size_t blockFrames,
                                          std::size_t maxFrames) {
    std::vector<std::int16_t> mixed;
    std::vector<std::int16_t> block(blockFrames * 2);
    while (TEndCounter::Instance().Count() < count && mixed.size() / 2 < maxFrames) {
        TAudioEngine* engine = BassAttachedEngine();
        if (engine == nullptr || !engine->Render(block.data(), blockFrames)) {
            break;
        }
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    return mixed;
}

TModuleRender::TModuleRender(const std::vector<std::uint8_t>& module)
    : TModuleRender(module.data(), module.size()) {}

TModuleRender::TModuleRender(const void* bytes, std::size_t size)
    : Module(openmpt_module_create_from_memory2(bytes, size, openmpt_log_func_silent, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr)) {
    if (Module != nullptr) {
        openmpt_module_ctl_set_integer(Module, "dither", 0);
    }
}

TModuleRender::~TModuleRender() {
    if (Module != nullptr) {
        openmpt_module_destroy(Module);
    }
}

double TModuleRender::DurationSeconds() const {
    return Module != nullptr ? openmpt_module_get_duration_seconds(Module) : 0.0;
}

int TModuleRender::Channels() const {
    return Module != nullptr ? openmpt_module_get_num_channels(Module) : 0;
}

std::size_t TModuleRender::Read(std::int16_t* interleaved, std::size_t frames) {
    return Module != nullptr
               ? openmpt_module_read_interleaved_stereo(Module, 44100, frames, interleaved)
               : 0;
}

std::size_t TModuleRender::Read(float* left, float* right, std::size_t frames) {
    return Module != nullptr ? openmpt_module_read_float_stereo(Module, 44100, frames, left, right)
                             : 0;
}

std::vector<std::int16_t> ReferenceModuleRender(const std::vector<std::uint8_t>& module,
                                                std::size_t blockFrames, std::size_t maxFrames) {
    std::vector<std::int16_t> samples;
    TModuleRender render(module);
    std::vector<std::int16_t> block(blockFrames * 2);
    while (samples.size() < maxFrames * 2) {
        const std::size_t got =
            render.Read(block.data(), std::min(blockFrames, maxFrames - samples.size() / 2));
        if (got == 0) {
            break;
        }
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(got * 2));
    }
    return samples;
}

std::vector<std::int16_t> ReadSamples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Going through uint8_t stops sign extension from spoiling the high byte: bytes 0x34 0xFF
        // give 0xFF34, which is -204. An odd last byte is dropped by the size above.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

std::size_t FirstNonZero(const std::vector<std::int16_t>& samples, std::size_t from) {
    while (from < samples.size() && samples[from] == 0) {
        ++from;
    }
    return from;
}

} // namespace testsupport
