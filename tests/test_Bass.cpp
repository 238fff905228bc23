// Tests of the audio engine on SDL's dummy and disk drivers, with modules and sound files made
// here.
#include "AppSupport.h"
#include "AudioSupport.h"
#include "Bass.h"
#include "ModWriter.h"
#include "SoundWriter.h"
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

using namespace testsupport;

namespace {

// All bits set is the error result of BASS_ChannelGetPosition. Zero can't serve for that, because
// a loaded channel that hasn't played yet reports position 0.
const QWORD BadPosition = static_cast<QWORD>(-1);

// Builds a 16-bit PCM file in memory. The samples are interleaved, so a stereo file of 4410 frames
// takes 8820 of them.
std::vector<std::uint8_t> Wav(int rate, int channels, const std::vector<std::int16_t>& samples) {
    return WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, samples);
}

// Opens the whole vector as an in-memory file, from offset 0 to its full size. Refused data gives
// handle 0, and the reason is then in BASS_ErrorGetCode, which the next BASS call may overwrite.
HSTREAM CreateStream(const std::vector<std::uint8_t>& file) {
    return BASS_StreamCreateFile(TRUE, file.data(), 0, static_cast<std::uint32_t>(file.size()), 1);
}

HMUSIC LoadModule(const std::vector<std::uint8_t>& module) {
    return BASS_MusicLoad(TRUE, module.data(), 0, static_cast<std::uint32_t>(module.size()), 1);
}

// The standard fixes the output sequence of std::mt19937, so a seed gives the same bytes on every
// platform and a failing case can be repeated. The low eight bits of each generated number are
// kept.
std::vector<std::uint8_t> RandomBytes(unsigned seed, std::size_t size) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Frames of stereo samples from index frame on.
std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, std::size_t frame,
                                std::size_t frames) {
    // Both ends are clamped to the vector, so a slice past the end comes out short or empty
    // instead of reading out of range, and a comparison then fails on the size. Slice(source,
    // 6000, 3000) takes samples 12000 to 17999.
    const std::size_t from = std::min(samples.size(), frame * 2);
    const std::size_t to = std::min(samples.size(), from + frames * 2);
    return {samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(to)};
}

// Draws the next block from the attached engine on the calling thread. The ASSERT macros need a
// void function, so a failed render is recorded with EXPECT and the block is still returned.
std::vector<std::int16_t> Render(std::size_t frames) {
    std::vector<std::int16_t> block(frames * 2);
    EXPECT_TRUE(BassAttachedEngine()->Render(block.data(), frames));
    return block;
}

} // namespace

// --- Start-up, shutdown and errors ------------------------------------------------------------

TEST(BassEngine, VersionInitAndFree) {
    // The version packs two numbers into one value: 1 in the low 16 bits and 7 above them,
    // 0x00070001 in all.
    EXPECT_EQ(BASS_GetVersion() & 0xFFFF, 1u);
    EXPECT_EQ(BASS_GetVersion() >> 16, 7u);

    // Without an engine attached, nothing works, and nothing opens.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The BASS functions act on whichever engine is attached. An attachment left over from an
    // earlier test would make the following checks meaningless, hence the assertion.
    ASSERT_EQ(BassAttachedEngine(), nullptr);
    EXPECT_EQ(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    TAudioEngine engine;
    // Declared after the engine, so it is destroyed before it: the BASS functions are detached
    // while the engine still exists. Other tests here keep the same order.
    const TBassAttachment attachment(engine);
    ASSERT_EQ(BassAttachedEngine(), &engine);

    // Nothing works before BASS_Init.
    EXPECT_EQ(BASS_Start(), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    const auto module = MakeModule();
    EXPECT_EQ(LoadModule(module), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A rate other than 44100 and a device other than the default -1 are refused with different
    // codes. Neither refusal may leave the engine half started, since the next BASS_Init has to
    // succeed.
    EXPECT_EQ(BASS_Init(-1, 48000, 32, nullptr), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_Init(3, 44100, 32, nullptr), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    ASSERT_NE(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    // A second start is refused, but the running engine goes on working: the calls after this one
    // still succeed.
    EXPECT_EQ(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_NE(BASS_Start(), FALSE);
    // This handle is kept beyond BASS_Free on purpose, to show further down that a handle from
    // before a restart is no longer accepted.
    const HMUSIC music = LoadModule(module);
    EXPECT_NE(music, 0u);
    EXPECT_NE(BASS_Stop(), FALSE);
    EXPECT_NE(BASS_Free(), FALSE);

    // Freeing the engine frees its channels; a new start gives new handles.
    EXPECT_EQ(BASS_Free(), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_NE(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    // The engine runs again, so the error is now about the handle and no longer BASS_ERROR_INIT. A
    // stale handle must not reach a channel of the new run.
    EXPECT_EQ(BASS_ChannelGetPosition(music), BadPosition);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_NE(LoadModule(module), music);

    // An engine attached over it takes the calls while it is attached; then the first is back.
    const HMUSIC first = LoadModule(module);
    ASSERT_NE(first, 0u);
    {
        TAudioEngine other;
        // The inner engine is never initialised, so the calls fail with BASS_ERROR_INIT even
        // though the outer engine is running. The end of the block destroys the attachment and
        // puts the outer engine back.
        const TBassAttachment over(other);
        EXPECT_EQ(BASS_ChannelGetPosition(first), BadPosition);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
        EXPECT_EQ(LoadModule(module), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    }
    // The channel of the first engine came through unchanged, and a successful call resets the
    // error code to BASS_OK.
    EXPECT_EQ(BASS_ChannelGetPosition(first), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_NE(BASS_Free(), FALSE);
    // BASS_Free closes the engine object itself, not just the BASS view of it.
    EXPECT_FALSE(engine.IsOpen());
}

TEST(BassEngine, NoDeviceFailsWithErrorCode) {
    TAudioEngine engine;
    const TBassAttachment attachment(engine);
    // SDL fails to start audio when the variable names a driver it doesn't have, which gives a
    // failure that doesn't depend on the machine's sound hardware.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    const std::uint32_t code = BASS_ErrorGetCode();
    // Either code is accepted, since the failure may be reported for the driver or for the device.
    EXPECT_TRUE(code == BASS_ERROR_DRIVER || code == BASS_ERROR_DEVICE) << code;
    // A failed start leaves the engine down and able to start later.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_NE(BASS_Init(-1, 44100, 32, nullptr), FALSE);
    BASS_Free();
}

TEST(BassEngine, BadHandlesFailHarmlessly) {
    // With the Halted driver the tests draw the sound themselves through Render, so nothing moves
    // between two calls and positions can be compared exactly.
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto module = MakeModule();
    const auto wav = Wav(44100, 2, SineFrames(44100, 2, 4410, 440, 8000));
    const HMUSIC music = LoadModule(module);
    const HSTREAM stream = CreateStream(wav);
    const HSTREAM freed = CreateStream(wav);
    ASSERT_NE(music, 0u);
    ASSERT_NE(stream, 0u);
    ASSERT_NE(BASS_StreamFree(freed), FALSE);
    // The sync handle is later passed where a channel handle is expected. Its own channel stays
    // alive meanwhile, so the refusal can only come from the handle being of the wrong kind.
    const HSYNC sync = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
    ASSERT_NE(sync, 0u);

    // Each entry reduces one call to whether it succeeded, whatever its own result type.
    // BASS_ChannelGetPosition succeeds with 0 too, so it is compared with BadPosition. The entries
    // are std::function because the RemoveSync one captures the sync handle.
    const std::vector<std::pair<const char*, std::function<bool(HCHANNEL)>>> calls = {
        {"MusicPlayEx", [](HCHANNEL h) { return BASS_MusicPlayEx(h, 0, -1, TRUE) != FALSE; }},
        {"MusicFree", [](HCHANNEL h) { return BASS_MusicFree(h) != FALSE; }},
        {"StreamPlay", [](HCHANNEL h) { return BASS_StreamPlay(h, FALSE, 4) != FALSE; }},
        {"StreamFree", [](HCHANNEL h) { return BASS_StreamFree(h) != FALSE; }},
        {"SetSync",
         [](HCHANNEL h) { return BASS_ChannelSetSync(h, BASS_SYNC_END, 0, TEndCounter::Proc, 0); }},
        {"SetDSP",
         [](HCHANNEL h) {
             return BASS_ChannelSetDSP(
                        h, [](HDSP, HCHANNEL, void*, std::uint32_t, std::uint32_t) {}, 0) != 0;
         }},
        {"Pause", [](HCHANNEL h) { return BASS_ChannelPause(h) != FALSE; }},
        {"Resume", [](HCHANNEL h) { return BASS_ChannelResume(h) != FALSE; }},
        {"Stop", [](HCHANNEL h) { return BASS_ChannelStop(h) != FALSE; }},
        {"RemoveSync", [sync](HCHANNEL h) { return BASS_ChannelRemoveSync(h, sync) != FALSE; }},
        {"GetPosition", [](HCHANNEL h) { return BASS_ChannelGetPosition(h) != BadPosition; }},
    };
    // Four ways for a handle to be wrong. With the eleven calls above that makes 44 combinations,
    // and each must fail with the same error code.
    const std::vector<std::pair<const char*, HCHANNEL>> handles = {
        {"zero", 0}, {"unknown", 0x7FFF1234}, {"freed", freed}, {"sync handle", sync}};
    for (const auto& [name, call] : calls) {
        for (const auto& [kind, handle] : handles) {
            EXPECT_FALSE(call(handle)) << name << " on " << kind;
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << name << " on " << kind;
        }
    }
    // Module calls on a stream and stream calls on a module.
    EXPECT_EQ(BASS_MusicPlayEx(stream, 0, -1, TRUE), FALSE);
    EXPECT_EQ(BASS_MusicFree(stream), FALSE);
    EXPECT_EQ(BASS_StreamPlay(music, FALSE, 4), FALSE);
    EXPECT_EQ(BASS_StreamFree(music), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // A sync is removed from its own channel only, and only once.
    EXPECT_EQ(BASS_ChannelRemoveSync(music, sync), FALSE);
    // This succeeds only because the attempt through the other channel just before left the sync
    // in place. The repeat after it finds nothing to remove.
    EXPECT_NE(BASS_ChannelRemoveSync(stream, sync), FALSE);
    EXPECT_EQ(BASS_ChannelRemoveSync(stream, sync), FALSE);
    // Both channels are intact after all this.
    EXPECT_EQ(BASS_ChannelGetPosition(music), 0u);
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
    EXPECT_NE(BASS_MusicFree(music), FALSE);
    EXPECT_NE(BASS_StreamFree(stream), FALSE);
}

TEST(BassEngine, InvalidArguments) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto module = MakeModule();
    // The first argument says whether the data is in memory. Anything else is refused as not
    // available, although the pointer and size here are valid.
    EXPECT_EQ(BASS_MusicLoad(FALSE, module.data(), 0, static_cast<std::uint32_t>(module.size()), 1),
              0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    // A null pointer with a length and a valid pointer with length zero are both parameter errors.
    // They are told apart from unreadable data, which gives BASS_ERROR_FILEFORM.
    EXPECT_EQ(BASS_MusicLoad(TRUE, nullptr, 0, 100, 1), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, module.data(), 0, 0, 1), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    const HMUSIC music = LoadModule(module);
    // A sync type other than BASS_SYNC_END is refused for its type, even with a valid callback.
    EXPECT_EQ(BASS_ChannelSetSync(music, 7, 0, TEndCounter::Proc, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // Null callbacks are turned down at registration, so the mixing code doesn't meet one later.
    EXPECT_EQ(BASS_ChannelSetSync(music, BASS_SYNC_END, 0, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_ChannelSetDSP(music, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // Pause and resume need a playing, respectively paused, channel.
    EXPECT_EQ(BASS_ChannelPause(music), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    // The module is loaded but was never started, so there is nothing to resume either: the code
    // is NOPLAY, as for the pause.
    EXPECT_EQ(BASS_ChannelResume(music), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    ASSERT_NE(BASS_MusicPlayEx(music, 0, -1, TRUE), FALSE);
    EXPECT_NE(BASS_ChannelPause(music), FALSE);
    // A paused channel counts as neither stopped nor playing here: pausing it again gives ALREADY
    // where the module that never played gave NOPLAY.
    EXPECT_EQ(BASS_ChannelPause(music), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
}

TEST(BassEngine, RefusedDataGivesNoHandle) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto module = MakeModule();
    const auto wav = Wav(44100, 2, SineFrames(44100, 2, 4410, 440, 8000));
    // One input together with what each of the two loaders should make of it.
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Data;
        bool AsModule;
        bool AsStream;
    };
    // The last entry keeps only the first 44 bytes, the size of a plain WAV header. It is a valid
    // file with no samples, so it must open as a stream.
    std::vector<Case> cases = {
        {"one byte", {0x4D}, false, false},
        {"stream as module", wav, false, true},
        {"module as stream", module, true, false},
        {"wav header only", {wav.begin(), wav.begin() + 44}, false, true},
    };
    // The sizes double with the seed, from 128 bytes for seed 1 to 16384 for seed 8.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        cases.push_back({"random", RandomBytes(seed, 64u << seed), false, false});
    }
    for (const auto& test : cases) {
        // Every input goes to both loaders, so a module must be refused as a stream and the
        // reverse. The error code is read right after each load, before the next call replaces it.
        const HMUSIC music = LoadModule(test.Data);
        EXPECT_EQ(music != 0, test.AsModule) << test.Name;
        EXPECT_EQ(BASS_ErrorGetCode(), test.AsModule ? BASS_OK : BASS_ERROR_FILEFORM) << test.Name;
        const HSTREAM stream = CreateStream(test.Data);
        EXPECT_EQ(stream != 0, test.AsStream) << test.Name;
        EXPECT_EQ(BASS_ErrorGetCode(), test.AsStream ? BASS_OK : BASS_ERROR_FILEFORM) << test.Name;
        // At least one of the two handles is 0 here. Freeing handle 0 just fails with
        // BASS_ERROR_HANDLE, so neither call needs a condition.
        BASS_MusicFree(music);
        BASS_StreamFree(stream);
    }
    // Truncated tracks load or not, but whatever loads plays to an end.
    const auto ogg = WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                                SineFrames(44100, 2, 44100, 440, 8000));
    for (const auto* data : {&module, &ogg, &wav}) {
        // Three cuts of each of the three tracks: half of it, all but the last byte, and the first
        // 100 bytes.
        for (const std::size_t size : {data->size() / 2, data->size() - 1, std::size_t{100}}) {
            const std::vector<std::uint8_t> cut(data->begin(),
                                                data->begin() + static_cast<long>(size));
            // The counter is one shared instance, so it has to start from zero for each cut;
            // otherwise the ends of earlier cuts would satisfy the wait below.
            TEndCounter::Instance().Reset();
            // Nothing tells in advance which loader still accepts the cut data. The module loader
            // is tried first, and the stream loader only if that one refuses.
            HCHANNEL channel = LoadModule(cut);
            if (channel != 0) {
                BASS_MusicPlayEx(channel, 0, -1, TRUE);
            } else if ((channel = CreateStream(cut)) != 0) {
                BASS_StreamPlay(channel, FALSE, 4);
            }
            if (channel != 0) {
                // The sync may be set after the start because nothing is mixed until
                // RenderUntilEnds draws the first block. With a running device a short track could
                // end before the sync is in place.
                BASS_ChannelSetSync(channel, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
                RenderUntilEnds(1);
                EXPECT_EQ(TEndCounter::Instance().Count(), 1) << size;
            }
        }
    }
}

TEST(BassEngine, DamagedTracksPlayOrAreRefused) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const std::vector<std::vector<std::uint8_t>> tracks = {
        MakeModule(4),
        Wav(22050, 1, SineFrames(22050, 1, 4000, 441, 9000)),
        WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                   SineFrames(44100, 2, 4000, 441, 9000)),
        WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                   SineFrames(44100, 2, 4000, 441, 9000)),
    };
    // A fixed seed makes the damage the same on every run. One generator serves all tracks and
    // rounds, so reordering the tracks changes the damage each of them gets.
    std::mt19937 generator(11);
    for (const auto& track : tracks) {
        for (int round = 0; round < 40; ++round) {
            // A few bytes changed, mostly in the header where the decoders take their sizes.
            auto damaged = track;
            // Even rounds put the damage in the first 1100 bytes, or the whole track if it is
            // shorter; odd rounds spread it over the entire track. Each kind gets 20 of the 40
            // rounds.
            const std::size_t reach =
                round % 2 == 0 ? std::min<std::size_t>(damaged.size(), 1100) : damaged.size();
            for (int i = 0; i < 4; ++i) {
                // At most four bytes change. The generator may pick the same place twice or write
                // the value that was already there, so a round can also leave the track less
                // damaged.
                damaged[generator() % reach] = static_cast<std::uint8_t>(generator());
            }
            TEndCounter::Instance().Reset();
            HCHANNEL channel = LoadModule(damaged);
            if (channel != 0) {
                BASS_MusicPlayEx(channel, 0, -1, TRUE);
            } else if ((channel = CreateStream(damaged)) != 0) {
                BASS_StreamPlay(channel, FALSE, 4);
            } else {
                // Both loaders have refused the data, and the code read here comes from the stream
                // loader, which was asked last.
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
                continue;
            }
            BASS_ChannelSetSync(channel, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
            // Whatever loads plays without harm; a header may well promise hours, so stop early.
            RenderUntilEnds(1, 4096, 44100 * 5);
            EXPECT_NE(BASS_ChannelGetPosition(channel), static_cast<QWORD>(-1));
            // One of the two calls matches the kind of the channel and frees it. The other fails
            // on the handle without effect, so the test needn't remember which loader accepted the
            // track.
            BASS_MusicFree(channel);
            BASS_StreamFree(channel);
        }
    }
}

// --- Playing to the end ------------------------------------------------------------------------

TEST(BassEngine, ModuleMixEqualsLibopenmptRender) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto module = MakeModule(6);
    const auto reference = ReferenceModuleRender(module);
    // More than 44100 samples is over half a second of stereo. Without this an empty or tiny
    // reference would make the comparisons below pass without proving anything.
    ASSERT_GT(reference.size(), 44100u);

    const HMUSIC music = LoadModule(module);
    ASSERT_NE(music, 0u);
    ASSERT_NE(BASS_ChannelSetSync(music, BASS_SYNC_END, 0, TEndCounter::Proc, 0), 0u);
    ASSERT_NE(BASS_MusicPlayEx(music, 0, -1, TRUE), FALSE);
    // A block size of 1000 frames differs from the default one, and the length check that follows
    // depends on it. A reference of 52920 frames, for example, would give 52 + 1 blocks, or 53000
    // frames.
    const auto mixed = RenderUntilEnds(1, 1000);
    // Mixed in blocks of 1000 frames: the end is seen in the block after the last sample's frame.
    ASSERT_EQ(mixed.size() / 2, (reference.size() / 2 / 1000 + 1) * 1000);
    EXPECT_EQ(Slice(mixed, 0, reference.size() / 2), reference);
    EXPECT_EQ(FirstNonZero(mixed, reference.size()), mixed.size());
    // Positions count bytes of 16-bit stereo output, while the vector counts samples, hence the
    // factor of two.
    EXPECT_EQ(BASS_ChannelGetPosition(music), reference.size() * 2);
    EXPECT_EQ(TEndCounter::Instance().Channels(), std::vector<HCHANNEL>{music});

    // The end fires once; played again from the start the module renders the same again.
    std::vector<std::int16_t> more(20000);
    ASSERT_TRUE(BassAttachedEngine()->Render(more.data(), 10000));
    EXPECT_EQ(TEndCounter::Instance().Count(), 1);
    ASSERT_NE(BASS_MusicPlayEx(music, 0, -1, TRUE), FALSE);
    // The restart moves the position back at once, before another block is drawn.
    EXPECT_EQ(BASS_ChannelGetPosition(music), 0u);
    ASSERT_TRUE(BassAttachedEngine()->Render(more.data(), 10000));
    EXPECT_EQ(more, Slice(reference, 0, 10000));

    // Started at order 0, row 2 (two rows of six ticks of 882 frames in), the position says so.
    ASSERT_NE(BASS_MusicPlayEx(music, 2u << 16, -1, TRUE), FALSE);
    // The start argument holds the order in its low 16 bits and the row above them, so 2 << 16 is
    // order 0, row 2. That is 2 * 6 * 882 = 10584 frames, or 42336 bytes at 4 bytes a frame.
    EXPECT_EQ(BASS_ChannelGetPosition(music), 2u * 6 * 882 * 4);
}

// How strictly a format can be compared: lossy coding and a change of sample rate both alter
// single samples, so those cases can't ask for equality.
enum class Expect {
    Exact, // lossless at 44100 Hz: the output equals the source
    Sine,  // the output is the source's sine at 44100 Hz within 1 % of its energy
};

// One format of the suite. Format takes libsndfile's combined container and coding flags. Name
// also becomes part of the test's name, so it has to be unique and limited to characters
// GoogleTest accepts.
struct StreamCase {
    const char* Name;
    int Format;
    int Rate;
    int Channels;
    Expect Check;
};

class BassStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BassStreams, PlayToTheEndAt44100Stereo) {
    const StreamCase& test = GetParam();
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    // Half a second of 441 Hz, starting at its peak, on every channel.
    const std::size_t frames = static_cast<std::size_t>(test.Rate) / 2;
    // A sine that starts at its peak has a loud first frame, so a start that is cut off or faded
    // shows up. 441 Hz gives exactly 100 frames a period at 44100 Hz.
    const auto source = SineFrames(test.Rate, test.Channels, frames, 441, 12000, M_PI / 2);
    const auto file = WriteSound(test.Format, test.Rate, test.Channels, source);
    // An empty result means that this libsndfile can't encode the format. The case is then
    // skipped, since nothing was learned about the engine.
    if (file.empty()) {
        GTEST_SKIP() << "libsndfile does not write " << test.Name << " here";
    }
    const HSTREAM stream = CreateStream(file);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, TEndCounter::Proc, 0), 0u);
    std::atomic<std::uint32_t> dspBytes{0};
    // The callback is passed as a plain function pointer and can't capture the local counter. It
    // reaches it through this static pointer, which each case sets again before it starts playing.
    static std::atomic<std::uint32_t>* counter;
    counter = &dspBytes;
    ASSERT_NE(BASS_ChannelSetDSP(
                  stream,
                  [](HDSP, HCHANNEL, void*, std::uint32_t length, std::uint32_t) {
                      // The length is in bytes, and a stereo frame of 16-bit samples takes four. A
                      // block must never split a frame.
                      EXPECT_EQ(length % 4, 0u);
                      *counter += length;
                  },
                  0),
              0u);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    const auto mixed = RenderUntilEnds(1);
    ASSERT_EQ(TEndCounter::Instance().Count(), 1);

    const QWORD played = BASS_ChannelGetPosition(stream);
    // The position and the bytes handed to the DSP are counted separately. If they are equal, each
    // block went through the DSP once, with nothing left over at the end.
    EXPECT_EQ(played, dspBytes.load());
    // Half a second is 22050 frames at the output rate, whatever the source had: 24000 frames at
    // 48000 Hz and 16000 at 32000 Hz both become 22050.
    const std::size_t expectedFrames = 22050;
    EXPECT_EQ(played / 4, expectedFrames);
    EXPECT_EQ(FirstNonZero(mixed, played / 2), mixed.size()) << "silence after the end";

    const auto expected = SineFrames(44100, 2, expectedFrames, 441, 12000, M_PI / 2);
    if (test.Check == Expect::Exact) {
        EXPECT_EQ(Slice(mixed, 0, expectedFrames), expected);
    } else {
        double error = 0.0;
        double energy = 0.0;
        for (std::size_t i = 0; i < expectedFrames * 2; ++i) {
            error += std::pow(mixed[i] - expected[i], 2);
            energy += std::pow(expected[i], 2);
        }
        // The limit also catches a shift in time. One frame late turns a 441 Hz sine by 0.063
        // radians, an error of about 0.4 % of the energy, which passes. Two frames late give about
        // 1.6 %, which fails.
        EXPECT_LT(error / energy, 0.01) << "more than 1 % of the energy is wrong";
    }
    // A mono source must reach both sides with identical samples, even where it was resampled or
    // decoded with loss.
    if (test.Channels == 1) {
        for (std::size_t i = 0; i < expectedFrames * 2; i += 2) {
            ASSERT_EQ(mixed[i], mixed[i + 1]) << "left and right differ at frame " << i / 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BassStreams,
    ::testing::Values(
        StreamCase{"Wav44100Stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Expect::Exact},
        StreamCase{"Flac44100Mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, Expect::Exact},
        StreamCase{"Wav22050Mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, Expect::Sine},
        StreamCase{"Flac48000Stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, Expect::Sine},
        StreamCase{"OggVorbis44100", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, Expect::Sine},
        StreamCase{"OggVorbis32000", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 1, Expect::Sine},
        StreamCase{"OggOpus48000", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, Expect::Sine},
        StreamCase{"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, Expect::Sine}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BassEngine, FloatSourcesAreClippedNotWrapped) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    // Samples beyond full scale, ordinary ones and a NaN, repeated so that the last six are
    // converted one by one and the others in groups of eight.
    const std::vector<float> pattern = {1.5f,     -1.5f, 0.25f,  -0.25f, -1.0f,
                                        0.99999f, 1e30f, -1e30f, NAN,    0.5f};
    // Full scale is 32768, so 0.25 becomes 8192 and 0.5 becomes 16384. 1.5 would be 49152 and is
    // held at 32767, where plain 16-bit wrapping would give -16384.
    const std::vector<std::int16_t> expected = {32767, -32768, 8192,   -8192, -32768,
                                                32767, 32767,  -32768, 0,     16384};
    std::vector<float> source;
    // Eleven copies of ten samples make 110: thirteen groups of eight cover 104, and six remain.
    for (int i = 0; i < 11; ++i) {
        source.insert(source.end(), pattern.begin(), pattern.end());
    }
    const auto file = WriteSound(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, source);
    const HSTREAM stream = CreateStream(file);
    ASSERT_NE(stream, 0u);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    const auto heard = Render(source.size() / 2);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The NaN positions themselves aren't compared. What matters here is that a NaN leaves the
        // samples around it, converted in the same group, correct.
        if (!std::isnan(source[i])) {
            ASSERT_EQ(heard[i], expected[i % pattern.size()]) << "sample " << i;
        }
    }
}

TEST(BassEngine, MoreThanTwoChannelsAreMixedDown) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    // Four channels: a tone on one of them at a time.
    for (int toned = 0; toned < 4; ++toned) {
        std::vector<std::int16_t> source(4 * 4410, 0);
        const auto tone = SineFrames(44100, 1, 4410, 441, 10000, M_PI / 2);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            // Each frame holds four interleaved samples, so the toned channel of frame i sits at i
            // * 4 + toned. The other three stay at zero.
            source[i * 4 + static_cast<std::size_t>(toned)] = tone[i];
        }
        const auto file = Wav(44100, 4, source);
        const HSTREAM stream = CreateStream(file);
        ASSERT_NE(stream, 0u);
        BASS_StreamPlay(stream, FALSE, 4);
        std::vector<std::int16_t> mixed(4410 * 2);
        ASSERT_TRUE(BassAttachedEngine()->Render(mixed.data(), 4410));
        // The tone starts at its peak of 10000, so the first frame already shows where it went.
        // The threshold of 1000 leaves room for whatever weight the mixdown gives a channel.
        const bool left = mixed[0] > 1000;
        const bool right = mixed[1] > 1000;
        // Channel 0 is heard on the left only, channel 1 on the right only, and channels 2 and 3
        // on both sides.
        EXPECT_EQ(left, toned != 1) << "channel " << toned;
        EXPECT_EQ(right, toned != 0) << "channel " << toned;
        BASS_StreamFree(stream);
    }
}

TEST(BassEngine, ChannelsAreSummedAndClipped) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    // The loud files last 1000 frames and the quiet one 2000. Of the 3000 frames drawn, the first
    // third holds all three streams, the second the quiet one alone, and the last is silent.
    const auto loud = Wav(44100, 2, std::vector<std::int16_t>(2000, 20000));
    const auto quiet = Wav(44100, 2, std::vector<std::int16_t>(4000, -3000));
    const HSTREAM a = CreateStream(loud);
    const HSTREAM b = CreateStream(loud);
    const HSTREAM c = CreateStream(quiet);
    for (const HSTREAM stream : {a, b, c}) {
        ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    }
    std::vector<std::int16_t> mixed(3000 * 2);
    ASSERT_TRUE(BassAttachedEngine()->Render(mixed.data(), 3000));
    // The sum has to be formed at full width and clipped once at the end: 37000 becomes 32767.
    // Clipping after each stream would turn 40000 into 32767 first and end at 29767.
    EXPECT_EQ(mixed[0], 32767);    // 20000 + 20000 - 3000, clipped
    EXPECT_EQ(mixed[1999], 32767); // last frame of the loud streams
    EXPECT_EQ(mixed[2000], -3000); // the quiet one alone
    EXPECT_EQ(mixed[5999], 0);     // all ended
}

// --- Pause, resume, stop -------------------------------------------------------------------------

TEST(BassEngine, PauseHoldsThePositionAndResumeContinues) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto source = SineFrames(44100, 2, 20000, 441, 9000, 0.3);
    const auto file = Wav(44100, 2, source);
    const HSTREAM stream = CreateStream(file);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);

    std::vector<std::int16_t> block(3000 * 2);
    std::vector<std::int16_t> heard;
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    heard.insert(heard.end(), block.begin(), block.end());
    // 3000 frames of 4 bytes each. The position moves with what Render has drawn, not with the
    // clock.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 12000u);

    ASSERT_NE(BASS_ChannelPause(stream), FALSE);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    EXPECT_EQ(FirstNonZero(block), block.size()) << "a paused channel is silent";
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 12000u);

    ASSERT_NE(BASS_ChannelResume(stream), FALSE);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    // Only the blocks drawn while playing are collected. Joined together they must equal the first
    // 6000 source frames, so a frame lost or repeated by the pause would show.
    heard.insert(heard.end(), block.begin(), block.end());
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 24000u);
    EXPECT_EQ(heard, Slice(source, 0, 6000)) << "resumed where it was paused";

    // Stop keeps the position; play continues from it, flush starts over.
    ASSERT_NE(BASS_ChannelStop(stream), FALSE);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 24000u);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    EXPECT_EQ(block, Slice(source, 6000, 3000));
    ASSERT_NE(BASS_StreamPlay(stream, TRUE, 4), FALSE);
    // The second argument of BASS_StreamPlay asks for the flush. It takes effect immediately,
    // before a block is drawn.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 3000));
    EXPECT_EQ(block, Slice(source, 0, 3000));
}

TEST(BassEngine, PauseOnTheEnginesThreadInRealTime) {
    TEngineSession session(TAudioDriver::Dummy);
    ASSERT_TRUE(session.Started());
    // Three seconds of sound are longer than the stream plays in this test, so a position that
    // stands still points to the pause and not to the end of the file.
    const auto file = Wav(44100, 2, SineFrames(44100, 2, 44100 * 3, 441, 9000));
    const HSTREAM stream = CreateStream(file);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    // Waits for the position to pass a value and reads it once more afterwards. If the wait runs
    // out, the returned position is not larger and the caller's EXPECT_GT fails instead of the
    // test hanging.
    const auto waitForMore = [&](QWORD than) {
        appsupport::ProcessUntil([&] { return BASS_ChannelGetPosition(stream) > than; },
                                 std::chrono::milliseconds(1000), std::chrono::milliseconds(5));
        return BASS_ChannelGetPosition(stream);
    };
    EXPECT_GT(waitForMore(0), 0u);
    ASSERT_NE(BASS_ChannelPause(stream), FALSE);
    // Read after the pause has returned. The check after the sleep therefore requires that the
    // engine's thread adds nothing more once BASS_ChannelPause is back.
    const QWORD paused = BASS_ChannelGetPosition(stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), paused);
    ASSERT_NE(BASS_ChannelResume(stream), FALSE);
    EXPECT_GT(waitForMore(paused), paused);
}

TEST(BassEngine, RemovedSyncAndStoppedChannelNeverFire) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    const auto file = Wav(44100, 2, SineFrames(44100, 2, 3000, 441, 9000));
    const HSTREAM removed = CreateStream(file);
    const HSTREAM stopped = CreateStream(file);
    const HSTREAM ends = CreateStream(file);
    const HSYNC sync = BASS_ChannelSetSync(removed, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
    BASS_ChannelSetSync(stopped, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
    BASS_ChannelSetSync(ends, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
    for (const HSTREAM stream : {removed, stopped, ends}) {
        BASS_StreamPlay(stream, FALSE, 4);
    }
    std::vector<std::int16_t> block(1000 * 2);
    ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 1000));
    ASSERT_NE(BASS_ChannelRemoveSync(removed, sync), FALSE);
    ASSERT_NE(BASS_ChannelStop(stopped), FALSE);
    // After the first 1000 frames two more blocks reach the end of the 3000-frame streams. The
    // others leave room for an end that is noticed in a later block, and for a wrong one to fire.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(BassAttachedEngine()->Render(block.data(), 1000));
    }
    EXPECT_EQ(TEndCounter::Instance().Channels(), std::vector<HCHANNEL>{ends});
    // Removing the sync doesn't stop the stream, which plays all its 3000 frames, 12000 bytes. The
    // stopped one stays at the 1000 frames of the first block.
    EXPECT_EQ(BASS_ChannelGetPosition(removed), 12000u);
    EXPECT_EQ(BASS_ChannelGetPosition(stopped), 4000u);
}

// --- The engine's thread: syncs, DSPs and what is heard ------------------------------------------

namespace {
// The BASS callbacks are plain functions without captures, so they leave their results in
// variables of the file.
std::atomic<int> SyncCalls{0};
std::atomic<BOOL> FreeFromSync{0};
std::atomic<std::uint32_t> FreeFromSyncError{0};
std::atomic<BOOL> StreamFreeFromSync{0};
// The thread ids are not atomic. They are written in callbacks on the engine's thread and read by
// the test only after session.Close().
std::thread::id SyncThread;
std::thread::id DspThread;
} // namespace

TEST(BassEngine, SyncOnTheEnginesThreadMayCallTheEngine) {
    TempDir folder;
    TEngineSession session(TAudioDriver::Disk, folder / "out.raw");
    ASSERT_TRUE(session.Started());
    const auto module = MakeModule(4);
    const auto reference = ReferenceModuleRender(module);
    const HMUSIC music = LoadModule(module);
    SyncCalls = 0;
    ASSERT_NE(BASS_ChannelSetSync(
                  music, BASS_SYNC_END, 0,
                  [](HSYNC, HCHANNEL channel, std::uint32_t, std::uint32_t user) {
                      SyncThread = std::this_thread::get_id();
                      EXPECT_EQ(user, 77u);
                      // The engine may be called from here, but not shut down.
                      FreeFromSync = BASS_Free();
                      // The code has to be fetched right here: the BASS_MusicFree that follows
                      // would replace it.
                      FreeFromSyncError = BASS_ErrorGetCode();
                      // Frees the very channel whose sync is running, which the engine has to
                      // allow.
                      StreamFreeFromSync = BASS_MusicFree(channel);
                      ++SyncCalls;
                      // This wakes the waiting test, so it comes last: by then all the results
                      // above are stored.
                      TEndCounter::Proc(0, channel, 0, 0);
                  },
                  77),
              0u);
    ASSERT_NE(BASS_MusicPlayEx(music, 0, -1, TRUE), FALSE);
    ASSERT_TRUE(TEndCounter::Instance().WaitFor(1));
    // The engine runs on for a moment after the callback, so a second call of the sync would still
    // be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session.Close();

    EXPECT_EQ(SyncCalls.load(), 1);
    EXPECT_NE(SyncThread, std::this_thread::get_id());
    EXPECT_EQ(FreeFromSync.load(), FALSE);
    EXPECT_EQ(FreeFromSyncError.load(), BASS_ERROR_THREAD);
    EXPECT_NE(StreamFreeFromSync.load(), FALSE);

    // What the device played is the module, sample for sample, after some silence.
    const auto heard = ReadSamples(folder / "out.raw");
    // The device was already playing silence before the module started, and the module may itself
    // begin with zeros. Both recordings are therefore lined up at their first sample that isn't
    // zero.
    const std::size_t start = FirstNonZero(heard);
    const std::size_t referenceStart = FirstNonZero(reference);
    ASSERT_LT(start, heard.size());
    // Even indices are left samples and odd ones right. Different parity would mean that the sound
    // had moved to the other side.
    ASSERT_EQ(start % 2, referenceStart % 2);
    const std::size_t length = reference.size() - referenceStart;
    // Without this check std::equal could read beyond a recording that is too short, as it takes
    // the length from the reference alone.
    ASSERT_GE(heard.size(), start + length);
    EXPECT_TRUE(std::equal(reference.begin() + static_cast<long>(referenceStart), reference.end(),
                           heard.begin() + static_cast<long>(start)));
    EXPECT_EQ(FirstNonZero(heard, start + length), heard.size());
}

TEST(BassEngine, WhatTheDspWritesIsWhatIsHeard) {
    TempDir folder;
    TEngineSession session(TAudioDriver::Disk, folder / "out.raw");
    ASSERT_TRUE(session.Started());
    const std::size_t frames = 30000;
    const auto file = Wav(44100, 2, SineFrames(44100, 2, frames, 441, 9000));
    const HSTREAM stream = CreateStream(file);
    static std::atomic<std::uint32_t> blocks{0};
    static std::atomic<std::uint32_t> bytes{0};
    // Function statics keep their values between runs in one process, so a repeated test has to
    // clear them.
    blocks = 0;
    bytes = 0;
    ASSERT_NE(BASS_ChannelSetDSP(
                  stream,
                  [](HDSP, HCHANNEL, void* buffer, std::uint32_t length, std::uint32_t) {
                      DspThread = std::this_thread::get_id();
                      auto* samples = static_cast<std::int16_t*>(buffer);
                      // Each frame becomes (block number, -frame number in the stream).
                      for (std::uint32_t i = 0; i < length / 4; ++i) {
                          samples[2 * i] = static_cast<std::int16_t>(blocks + 1);
                          // Counting starts at 1 on both sides, so no marked sample is zero and
                          // FirstNonZero finds the first frame exactly. With 4000 bytes already
                          // seen, the next frame gets -(1000 + 0 + 1) = -1001. The largest number,
                          // 30000, still fits into 16 bits.
                          samples[2 * i + 1] = static_cast<std::int16_t>(-(bytes / 4 + i + 1));
                      }
                      ++blocks;
                      bytes += length;
                  },
                  0),
              0u);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
    ASSERT_NE(BASS_StreamPlay(stream, FALSE, 4), FALSE);
    ASSERT_TRUE(TEndCounter::Instance().WaitFor(1));
    session.Close();

    EXPECT_NE(DspThread, std::this_thread::get_id());
    EXPECT_EQ(bytes.load(), frames * 4);
    // With a single block the check that block numbers follow each other would have nothing to
    // compare.
    EXPECT_GT(blocks.load(), 1u);
    const auto heard = ReadSamples(folder / "out.raw");
    const std::size_t start = FirstNonZero(heard);
    ASSERT_GE(heard.size(), start + frames * 2);
    std::int16_t block = 1;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::int16_t left = heard[start + 2 * frame];
        // From one frame to the next the block number may stay or grow by one. A skipped or
        // swapped block breaks this, and the right side pins down each frame within the stream.
        ASSERT_TRUE(left == block || left == block + 1) << frame;
        block = left;
        ASSERT_EQ(heard[start + 2 * frame + 1], static_cast<std::int16_t>(-(frame + 1))) << frame;
    }
    // The last block heard is the last one the DSP wrote, so none was dropped at the end.
    EXPECT_EQ(block, static_cast<std::int16_t>(blocks.load()));
    EXPECT_EQ(FirstNonZero(heard, start + frames * 2), heard.size());
}

// --- The engine as a class ----------------------------------------------------------------------

TEST(AudioEngine, CallbacksCarryWhatTheyCapture) {
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    using THandle = TAudioEngine::THandle;
    TAudioEngine& engine = session.Engine();
    const auto wav = Wav(44100, 2, std::vector<std::int16_t>(2 * 1500, 8000));
    // Two streams divide their output by the divisor their DSP holds; a third one's DSP frees its
    // own channel, which is then never heard. Each end sync records itself and frees its channel,
    // and with it the very callback that is running.
    std::vector<std::pair<THandle, THandle>> ends; // sync, channel
    std::vector<std::pair<THandle, THandle>> expectedEnds;
    std::vector<THandle> channels;
    // The divisor 0 marks the stream that frees itself. Its DSP returns before the loop, so
    // nothing is ever divided by it.
    for (const int divisor : {2, 4, 0}) {
        const THandle channel = engine.CreateStream(wav.data(), wav.size()).Value;
        ASSERT_NE(channel, 0u);
        ASSERT_TRUE(engine
                        .SetDsp(channel,
                                [&engine, divisor](THandle, THandle self, std::int16_t* samples,
                                                   std::size_t frames) {
                                    if (divisor == 0) {
                                        engine.Free(self, TTrackKind::Stream);
                                        return;
                                    }
                                    for (std::size_t i = 0; i < frames * 2; ++i) {
                                        samples[i] =
                                            static_cast<std::int16_t>(samples[i] / divisor);
                                    }
                                })
                        .Ok());
        const auto sync = engine.SetEndSync(channel, [&ends, &engine](THandle sync, THandle self) {
            // The entry is stored before the channel is freed, and nothing captured is used after
            // that call, because the captures belong to the callback that Free releases.
            ends.emplace_back(sync, self);
            engine.Free(self, TTrackKind::Stream);
        });
        ASSERT_TRUE(sync.Ok());
        ASSERT_EQ(engine.PlayStream(channel), TAudioError::None);
        channels.push_back(channel);
        // The stream that frees itself in its DSP never reaches its end, so no sync is expected
        // from it.
        if (divisor != 0) {
            expectedEnds.emplace_back(sync.Value, channel);
        }
    }
    // 2000 frames reach past the 1500 of the streams, so playing, both ends and the freeing inside
    // the callbacks all happen within a single Render.
    std::vector<std::int16_t> heard(2000 * 2);
    ASSERT_TRUE(engine.Render(heard.data(), 2000));
    // 8000 / 2 and 8000 / 4 add up to 6000. Had the third stream been heard as well, the sum would
    // be 14000.
    EXPECT_EQ(heard[0], 4000 + 2000);
    EXPECT_EQ(heard[2 * 1499 + 1], 4000 + 2000);
    EXPECT_EQ(FirstNonZero(heard, 2 * 1500), heard.size());
    // The order counts too: streams that end in the same block report it in the order they were
    // created.
    EXPECT_EQ(ends, expectedEnds);
    for (const THandle channel : channels) {
        EXPECT_EQ(engine.Position(channel).Error, TAudioError::Handle);
    }
}

TEST(BassEngineDeathTest, ProgramEndsCleanlyWithoutFree) {
    // In this style GoogleTest runs the test program afresh for the child process instead of only
    // forking it, which matters when threads may already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through std::exit with the stream still playing. Static objects are
    // destroyed then, the attachment before the engine, while locals are not; that is why both are
    // static. Code 3 means sound was mixed, 4 that none was, and a crash or hang on the way out
    // gives neither.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            static TAudioEngine engine;
            static const TBassAttachment attachment(engine);
            BASS_Init(-1, 44100, 32, nullptr);
            static const auto file = Wav(44100, 2, SineFrames(44100, 2, 44100, 441, 9000));
            const HSTREAM stream = CreateStream(file);
            BASS_ChannelSetDSP(
                stream, [](HDSP, HCHANNEL, void*, std::uint32_t, std::uint32_t) {}, 0);
            BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, TEndCounter::Proc, 0);
            BASS_StreamPlay(stream, FALSE, 4);
            // A device buffer and a bit: the stream has been mixed.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(TAudioEngine::DeviceBufferFrames * 1000 / 44100 + 60));
            std::exit(BASS_ChannelGetPosition(stream) > 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

// --- Modules as libopenmpt's command-line player renders them ------------------------------------

TEST(BassEngine, ModulesEqualTheCommandLinePlayersRender) {
    // Mixed in device-sized blocks, a module still sounds exactly as openmpt123 renders it in 16
    // bits without dither: the engine renders modules in blocks of its own whatever the device
    // asks for.
    TEngineSession session(TAudioDriver::Halted);
    ASSERT_TRUE(session.Started());
    TempDir dir;
    const std::pair<const char*, std::vector<std::uint8_t>> modules[] = {
        {"orders.mod", MakeModule(16, 3)},
        {"named.xm", MakeXmModule("tune", "someone")},
    };
    for (const auto& [name, bytes] : modules) {
        const auto path = dir / name;
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        QProcess render;
        // The options ask for the engine's own output format, 16-bit integers at 44100 Hz. Dither
        // would add noise and rule out an exact comparison.
        render.start("openmpt123", {"--render", "--no-float", "--dither", "0", "--samplerate",
                                    "44100", "--subsong", "0", "--force", "--quiet",
                                    QString::fromStdString(path.string())});
        // Ends the player's standard input, so it can't sit waiting for keys.
        render.closeWriteChannel();
        // Also false when the program can't be started, so this test needs openmpt123 installed.
        ASSERT_TRUE(render.waitForFinished(30000)) << name << ": openmpt123 did not run";
        ASSERT_EQ(render.exitCode(), 0) << name;
        SF_INFO info{};
        // The player writes its result beside the module under the module's full name with .wav
        // added, such as orders.mod.wav.
        SNDFILE* wav = sf_open((path.string() + ".wav").c_str(), SFM_READ, &info);
        ASSERT_NE(wav, nullptr) << name;
        std::vector<std::int16_t> reference(static_cast<std::size_t>(info.frames) * 2);
        ASSERT_EQ(sf_readf_short(wav, reference.data(), info.frames), info.frames) << name;
        sf_close(wav);
        ASSERT_GT(reference.size(), 44100u) << name;

        const HMUSIC music = LoadModule(bytes);
        ASSERT_NE(BASS_MusicPlayEx(music, 0, -1, TRUE), FALSE) << name;
        std::vector<std::int16_t> mixed;
        // Drawing goes on until at least one whole device buffer lies beyond the end of the
        // reference, so the silence check below has something to look at.
        while (mixed.size() < reference.size() + 2 * TAudioEngine::DeviceBufferFrames) {
            const auto block = Render(TAudioEngine::DeviceBufferFrames);
            mixed.insert(mixed.end(), block.begin(), block.end());
        }
        // The vectors are compared inside EXPECT_TRUE, so a mismatch reports the module's name and
        // not the contents of two long vectors.
        EXPECT_TRUE(Slice(mixed, 0, reference.size() / 2) == reference) << name;
        EXPECT_EQ(FirstNonZero(mixed, reference.size()), mixed.size()) << name;
        // Freed before the next module starts, so that the next comparison hears one channel only.
        BASS_MusicFree(music);
    }
}
