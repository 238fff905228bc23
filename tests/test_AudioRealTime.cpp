// The engine's mixing thread never allocates, frees or takes a lock, counted over a run with track
// changes, seeks, pauses, reloads and the device stopped and started again. This program replaces
// the C library's allocator entry points and its lock calls with counting ones that forward to the
// originals; they count only on a thread while it mixes.
#include "Disc.h"
#include "DiscFixture.h"
#include "Engine.h"
#include "ModWriter.h"
#include "SoundWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> MixAllocations{0};
std::atomic<std::uint64_t> MixFrees{0};
std::atomic<std::uint64_t> MixLocks{0};

bool Mixing() {
    return TAudioEngine::OnAnyMixThread();
}

template <typename T>
T Next(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (Mixing()) {
        ++MixAllocations;
    }
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    if (Mixing()) {
        ++MixAllocations;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    if (Mixing()) {
        ++MixAllocations;
    }
    return __libc_realloc(pointer, size);
}

void free(void* pointer) {
    if (pointer != nullptr && Mixing()) {
        ++MixFrees;
    }
    __libc_free(pointer);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (Mixing()) {
        ++MixAllocations;
    }
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (Mixing()) {
        ++MixAllocations;
    }
    return __libc_memalign(alignment, size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    static const auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    if (Mixing()) {
        ++MixLocks;
    }
    return next(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    static const auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    if (Mixing()) {
        ++MixLocks;
    }
    return next(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    static const auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    if (Mixing()) {
        ++MixLocks;
    }
    return next(lock);
}

} // extern "C"

namespace {

using namespace testsupport;

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A disc folder of a stream, a module and a stream at 48 kHz, each about half a second.
void WriteDisc(const std::filesystem::path& folder) {
    using namespace discfixture;
    std::vector<ZipMember> members = CompleteDisc();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const ZipMember& m) { return m.Name == "musicdisc.xml"; }),
                  members.end());
    members.push_back({"a.wav", WavBytes(0.5)});
    members.push_back({"b.mod", AsString(MakeModule(4))});
    members.push_back(
        {"c.flac", AsString(WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2,
                                       SineFrames(48000, 2, 24000, 300, 8000, 1.0)))});
    members.push_back({"musicdisc.xml",
                       Description("Real time", {List{"songlist",
                                                      {},
                                                      {Song{"a.wav", "A", "X", "0:01", "1"},
                                                       Song{"b.mod", "B", "X", "0:01", "0"},
                                                       Song{"c.flac", "C", "X", "0:01", "1"}}}})});
    WriteFolder(folder, members);
}

} // namespace

TEST(AudioRealTime, TheMixerNeitherAllocatesNorFreesNorLocks) {
    TempDir dir;
    WriteDisc(dir / "disc");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    TAudioEngine engine;
    ASSERT_EQ(engine.Open(), TAudioError::None);
    TDisc disc(engine);
    disc.Resource.AddSource((dir / "disc").string());
    disc.Load();
    ASSERT_EQ(disc.Playback.TrackCount, 3);
    TPlayback& playback = disc.Playback;
    playback.Play();

    // Changes of every kind while it plays, each given time to be mixed through.
    std::uint64_t mixedBefore = 0;
    int changes = 0;
    const auto run = [&](int milliseconds) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            changes += playback.Poll() ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    run(300);
    // The caller's thread stalls longer than the rings hold: the feeder keeps them filled.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run(20);
    for (int round = 0; round < 4; ++round) {
        mixedBefore += playback.PositionFrames();
        playback.SeekTo(5000);
        run(20);
        playback.SeekTo(static_cast<std::int64_t>(playback.PositionFrames()) +
                        100000); // past the end
        run(40);
        playback.TogglePause();
        run(20);
        playback.TogglePause();
        run(20);
        disc.Reload(nullptr);
        run(40);
        engine.Halt();
        run(10);
        engine.Start();
        run(40);
        playback.NextTrack();
        run(100);
    }
    playback.Stop();
    engine.Close();

    EXPECT_GT(changes, 4) << "tracks followed one another by themselves";
    EXPECT_GT(mixedBefore, 0u);
    EXPECT_EQ(MixAllocations.load(), 0u);
    EXPECT_EQ(MixFrees.load(), 0u);
    EXPECT_EQ(MixLocks.load(), 0u);
}
