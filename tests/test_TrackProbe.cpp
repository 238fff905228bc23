// Tests of track probing: the engine's verdict on track data without a sound device.
#include "ModWriter.h"
#include "SoundWriter.h"
#include "TrackProbe.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <random>

using namespace testsupport;

// Builds modules and sound files in memory and checks what ProbeTrack reports for them: whether
// the bytes decode as the given kind, and for how many seconds. Kind 0 takes modules and kind 1
// takes streams; a mismatched or unknown kind must fail. A failed probe must leave the length
// empty, not zero.
TEST(TrackProbe, DecodesAndMeasuresWhatTheEnginePlays) {
    const auto module = MakeModule(8); // 8 rows of 0.12 s
    const auto wav = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                                SineFrames(22050, 1, 11025, 441, 9000));
    // 66150 frames at 44100 Hz last 1.5 s; the WAV's 11025 at 22050 Hz last 0.5 s.
    const auto ogg = WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                                SineFrames(44100, 2, 66150, 441, 9000));
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(5);
    std::vector<std::uint8_t> random(5000);
    for (auto& byte : random) {
        byte = static_cast<std::uint8_t>(generator());
    }
    struct Case {
        const char* Name;
        const std::vector<std::uint8_t>* Data;
        std::int32_t Kind;
        bool Decodes;
        double Seconds; // < 0: no length expected
        // Zero demands the exact length, as for the streams; the module may be 0.05 s off.
        double Tolerance;
    };
    const Case cases[] = {
        {"module", &module, 0, true, 0.96, 0.05},
        {"wav at 22050 Hz", &wav, 1, true, 0.5, 0.0},
        {"ogg vorbis", &ogg, 1, true, 1.5, 0.0},
        {"module as stream", &module, 1, false, -1, 0},
        {"stream as module", &wav, 0, false, -1, 0},
        {"random bytes as module", &random, 0, false, -1, 0},
        {"random bytes as stream", &random, 1, false, -1, 0},
        {"unknown kind", &wav, 2, false, -1, 0},
        {"negative kind", &module, -1, false, -1, 0},
    };
    for (const Case& test : cases) {
        const TTrackProbe probe = ProbeTrack(test.Data->data(), test.Data->size(), test.Kind);
        EXPECT_EQ(probe.Decodes, test.Decodes) << test.Name;
        if (test.Seconds >= 0) {
            // Stops the test here, as the next line dereferences the optional.
            ASSERT_TRUE(probe.Seconds.has_value()) << test.Name;
            EXPECT_NEAR(*probe.Seconds, test.Seconds, test.Tolerance) << test.Name;
        } else {
            EXPECT_FALSE(probe.Seconds.has_value()) << test.Name;
        }
    }
    // No data must fail for both kinds, with a null pointer or a valid one.
    EXPECT_FALSE(ProbeTrack(nullptr, 0, 0).Decodes);
    EXPECT_FALSE(ProbeTrack(module.data(), 0, 1).Decodes);
}

TEST(TrackProbe, TruncatedStreamCountsWhatDecodes) {
    // A cut file may declare more frames than it holds; the length is what really decodes.
    const auto wav = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                SineFrames(44100, 2, 44100, 441, 9000));
    // A 16-bit stereo frame takes 4 bytes, so 11025 frames remain, 0.25 s at 44100 Hz, while the
    // header was written for 44100 frames.
    const std::size_t kept = 44 + 4 * 11025; // header and a quarter second
    const TTrackProbe probe = ProbeTrack(wav.data(), kept, 1);
    ASSERT_TRUE(probe.Decodes);
    ASSERT_TRUE(probe.Seconds.has_value());
    EXPECT_DOUBLE_EQ(*probe.Seconds, 0.25);
}
