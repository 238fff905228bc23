// Tests of track probing: the engine's verdict on track data without a sound device.
#include "ModWriter.h"
#include "SoundWriter.h"
#include "TrackProbe.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace testsupport;

// Here the caller names the kind, 0 for a module and 1 for a stream. The table pairs good data
// with the right kind, the wrong kind and kinds outside that range, so a pass needs both the data
// and the number to fit.
TEST(TrackProbe, DecodesAndMeasuresWhatTheEnginePlays) {
    const auto module = MakeModule(8); // 8 rows of 0.12 s
    // SineFrames takes the rate, the channels and then the frame count, so the expected lengths
    // follow by division: 11025 / 22050 = 0.5 s here and 66150 / 44100 = 1.5 s for the Ogg file.
    const auto wav = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                                SineFrames(22050, 1, 11025, 441, 9000));
    const auto ogg = WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                                SineFrames(44100, 2, 66150, 441, 9000));
    // The fixed seed gives the same 5000 bytes in every run. Another seed is other data, which
    // would have to be rejected just the same.
    std::mt19937 generator(5);
    std::vector<std::uint8_t> random(5000);
    for (auto& byte : random) {
        byte = static_cast<std::uint8_t>(generator());
    }
    struct Case {
        const char* Name;
        // The rows only point at the vectors above, which must therefore outlive the table and
        // stay unchanged.
        const std::vector<std::uint8_t>* Data;
        std::int32_t Kind;
        bool Decodes;
        double Seconds; // < 0: no length expected
        // A tolerance of 0.0 makes EXPECT_NEAR demand the exact length, which the streams must
        // meet; the module gets 50 ms of slack.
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
            // An ASSERT leaves the whole test, not just this row. It has to come before the
            // dereference below, which is undefined on an empty optional.
            ASSERT_TRUE(probe.Seconds.has_value()) << test.Name;
            EXPECT_NEAR(*probe.Seconds, test.Seconds, test.Tolerance) << test.Name;
        } else {
            EXPECT_FALSE(probe.Seconds.has_value()) << test.Name;
        }
    }
    EXPECT_FALSE(ProbeTrack(nullptr, 0, 0).Decodes);
    // The pointer is valid but the size is 0, so the size alone must be enough to refuse the data.
    EXPECT_FALSE(ProbeTrack(module.data(), 0, 1).Decodes);
}

// The WAV is written with 44100 frames, one second, and then cut by passing a smaller size. A
// length taken from the header would come out as 1.0 instead of 0.25.
TEST(TrackProbe, TruncatedStreamCountsWhatDecodes) {
    // A cut file may declare more frames than it holds; the length is what really decodes.
    const auto wav = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                SineFrames(44100, 2, 44100, 441, 9000));
    // A frame is 4 bytes, two channels of 16 bits, so 44 + 4 * 11025 = 44144 bytes are kept and
    // 11025 / 44100 = 0.25 s. A header of another length would shift the frame count and break the
    // exact comparison.
    const std::size_t kept = 44 + 4 * 11025; // header and a quarter second
    const TTrackProbe probe = ProbeTrack(wav.data(), kept, 1);
    ASSERT_TRUE(probe.Decodes);
    ASSERT_TRUE(probe.Seconds.has_value());
    EXPECT_DOUBLE_EQ(*probe.Seconds, 0.25);
}

namespace {

// An ID3v2.3 tag of text frames in UTF-16 with a byte-order mark, as most tagging tools write it,
// placed before untagged MPEG data.
std::vector<std::uint8_t> WithId3v23(const std::vector<std::uint8_t>& mpeg,
                                     const std::u16string& title, const std::u16string& artist) {
    // The frames are collected first because the tag header, which goes in front of them, states
    // their total size.
    std::vector<std::uint8_t> frames;
    auto frame = [&frames](const char* id, const std::u16string& text) {
        // The size counts what follows the ten-byte frame header: one encoding byte, two bytes of
        // byte-order mark and two per UTF-16 unit. "Ægir" has 4 units, which gives 3 + 8 = 11.
        const std::size_t size = 3 + 2 * text.size();
        frames.insert(frames.end(), id, id + 4);
        // In version 2.3 a frame size is a plain big-endian number with eight bits a byte, unlike
        // the tag size further down.
        for (int shift = 24; shift >= 0; shift -= 8) {
            frames.push_back(static_cast<std::uint8_t>(size >> shift));
        }
        // Two zero flag bytes end the frame header. Then 1 selects UTF-16 with a byte-order mark,
        // and FF FE announces little-endian, so the loop below must write the low byte first.
        frames.insert(frames.end(), {0, 0, 1, 0xFF, 0xFE});
        for (char16_t unit : text) {
            frames.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            frames.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    };
    frame("TIT2", title);
    frame("TPE1", artist);
    // After the "ID3" mark come version 3, revision 0 and no flags; the four size bytes complete
    // the ten-byte header.
    std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) { // the tag size, seven bits a byte
        // The mask keeps the top bit of each size byte clear: 200 becomes 0, 0, 1, 72, since 128 +
        // 72 = 200. The size leaves out the tag's own ten-byte header.
        tagged.push_back(static_cast<std::uint8_t>((frames.size() >> shift) & 0x7F));
    }
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    tagged.insert(tagged.end(), mpeg.begin(), mpeg.end());
    return tagged;
}

} // namespace

// ProbeTrack gets no kind here and has to find it from the bytes. A kind is expected exactly when
// the data decodes, and title and artist stay empty where the data has none.
TEST(TrackProbe, KindTitleAndArtistComeFromTheContent) {
    // The Opus row writes these same samples at 48000 Hz, as Opus does not take 44100. They then
    // last about 0.46 s instead of 0.5 s, which does no harm because no length is checked here.
    const auto tone = SineFrames(44100, 2, 22050, 441, 9000);
    // The quotes and the non-ASCII letter show up a reader that cuts text at a quote or mixes up
    // encodings.
    const TSoundTags tags{"Schnee \"Nacht\"", "Jörg & Ana"};
    const auto mp3 = WriteSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, tone);
    std::mt19937 generator(9);
    std::vector<std::uint8_t> random(5000);
    for (auto& byte : random) {
        byte = static_cast<std::uint8_t>(generator());
    }
    const std::string text = "[FileType]\nid=material\nversion=1.0\n";
    struct Case {
        const char* Name;
        // Held by value, unlike in the test above, because most rows are built from temporaries
        // that a pointer would outlive.
        std::vector<std::uint8_t> Data;
        std::optional<TTrackKind> Kind;
        std::string Title;
        std::string Artist;
    };
    const Case cases[] = {
        {"module with a title", MakeModule(8, 1, "Frozen Lake"), TTrackKind::Module, "Frozen Lake",
         ""},
        {"module without one", MakeModule(8, 1, ""), TTrackKind::Module, "", ""},
        {"extended module with an artist", MakeXmModule("Thaw", "Mira Sól"), TTrackKind::Module,
         "Thaw", "Mira Sól"},
        {"ogg vorbis comments", WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, tone, tags),
         TTrackKind::Stream, tags.Title, tags.Artist},
        {"opus comments", WriteSound(SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, tone, tags),
         TTrackKind::Stream, tags.Title, tags.Artist},
        {"flac comments", WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone, tags),
         TTrackKind::Stream, tags.Title, tags.Artist},
        {"mp3 with an id3v1 tag",
         WriteSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, tone,
                    {"Short Title", "Short Artist"}),
         TTrackKind::Stream, "Short Title", "Short Artist"},
        {"mp3 with an id3v2.3 tag", WithId3v23(mp3, u"Eisblume “Zwei”", u"Ægir"),
         TTrackKind::Stream, "Eisblume “Zwei”", "Ægir"},
        {"untagged mp3", mp3, TTrackKind::Stream, "", ""},
        {"untagged wav", WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone),
         TTrackKind::Stream, "", ""},
        {"random bytes", random, std::nullopt, "", ""},
        {"a text file", {text.begin(), text.end()}, std::nullopt, "", ""},
    };
    for (const Case& test : cases) {
        // Without this check, a row that expects no kind could pass on empty data and prove
        // nothing.
        ASSERT_FALSE(test.Data.empty()) << test.Name;
        const TTrackProbe probe = ProbeTrack(test.Data.data(), test.Data.size());
        EXPECT_EQ(probe.Kind, test.Kind) << test.Name;
        EXPECT_EQ(probe.Decodes, test.Kind.has_value()) << test.Name;
        EXPECT_EQ(probe.Title, test.Title) << test.Name;
        EXPECT_EQ(probe.Artist, test.Artist) << test.Name;
    }
}

// Only data that decodes to music is a track: look-alikes of the real data files that pass a
// decoder's probe are told from the shortest real sounds. No decoder says a word on standard
// error meanwhile.
TEST(TrackProbe, OnlyMusicIsATrack) {
    const auto module = MakeModule(8);
    const auto twoSongs = MakeTwoSongModule(8);
    const auto level = MakeLevelLikeModule();
    const auto failingMpeg = MakeFailingMpegFrames(20);
    // 75 frames: 1.7 ms at 44100 Hz, the shortest real sound there is to keep.
    const auto blip = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                                 SineFrames(44100, 1, 75, 2000, 9000, 0.5));
    // 2 * 4410 zero samples are 4410 stereo frames, a tenth of a second that decodes without fault
    // and still must not count as music.
    const auto silence = WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                    std::vector<std::int16_t>(2 * 4410, 0));
    const auto mp3 = WriteSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2,
                                SineFrames(44100, 2, 22050, 441, 9000));
    struct Case {
        const char* Name;
        const std::vector<std::uint8_t>* Data;
        TTrackKind Kind; // the kind the content alone gives
        bool Music;
        // A module with a single song lists no subsongs, so the count is 0 there and not 1.
        std::size_t Subsongs;
    };
    const Case cases[] = {
        {"module", &module, TTrackKind::Module, true, 0},
        {"module of two songs", &twoSongs, TTrackKind::Module, true, 2},
        {"level file taken for a 15-sample module", &level, TTrackKind::Module, false, 0},
        {"data file taken for MPEG Layer I", &failingMpeg, TTrackKind::Stream, false, 0},
        {"1.7 ms WAV", &blip, TTrackKind::Stream, true, 0},
        {"MP3", &mp3, TTrackKind::Stream, true, 0},
        {"WAV of digital silence", &silence, TTrackKind::Stream, false, 0},
    };
    for (const Case& test : cases) {
        ASSERT_FALSE(test.Data->empty()) << test.Name;
        // gtest allows one stderr capture at a time, so it has to be ended before anything can
        // leave the loop body. The ASSERT therefore comes after GetCapturedStderr.
        testing::internal::CaptureStderr();
        const TTrackProbe probe = ProbeTrack(test.Data->data(), test.Data->size());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << test.Name;
        // Every row decodes, the look-alikes too; only Music tells them apart.
        ASSERT_TRUE(probe.Decodes) << test.Name;
        EXPECT_EQ(probe.Kind, test.Kind) << test.Name;
        EXPECT_EQ(probe.Music, test.Music) << test.Name;
        EXPECT_EQ(probe.Subsongs.size(), test.Subsongs) << test.Name;
    }
    // The first subsong is the one that plays: its length is the track's.
    const TTrackProbe songs = ProbeTrack(twoSongs.data(), twoSongs.size());
    // Guards the two index accesses below.
    ASSERT_EQ(songs.Subsongs.size(), 2u);
    ASSERT_TRUE(songs.Seconds.has_value());
    EXPECT_DOUBLE_EQ(songs.Subsongs[0], *songs.Seconds);
    EXPECT_NEAR(songs.Subsongs[1], 0.96, 0.05);
}
