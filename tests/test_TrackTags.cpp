// Tags written into every stream format the player plays and read back through TagLib, the audio
// decoded the same before and after; damaged and cut files read and rewritten without harm.
#include "Decoders.h"
#include "SoundWriter.h"
#include "TestSupport.h"
#include "TrackTags.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>

namespace {

// Format is libsndfile's container and encoding combined. Extension is what RetagFile must report
// for the data, and it also names the file that TagLib opens.
struct TFormat {
    const char* Name;
    int Format;
    int Rate;
    const char* Extension;
};

// Half a second of stereo that already carries a title and an artist, so retagging has to replace
// tags and not merely add them.
std::vector<std::uint8_t> Sound(const TFormat& format) {
    return testsupport::WriteSound(
        format.Format, format.Rate, 2,
        testsupport::SineFrames(format.Rate, 2, format.Rate / 2, 440.0, 8000), {"Old", "Older"});
}

// Data that cannot be opened gives an empty result, the same as a stream without frames. Comparing
// two results therefore proves something only if one is known not to be empty.
std::vector<std::int16_t> Decoded(const std::vector<std::uint8_t>& data) {
    const auto decoder = audiodecode::TStreamDecoder::Open(data.data(), data.size());
    std::vector<std::int16_t> samples;
    if (decoder != nullptr) {
        std::int16_t block[2048];
        std::size_t frames = 0;
        // Read counts frames, not samples: 1024 stereo frames fill the 2048 values, and 2 * frames
        // of them are valid. This holds only for two channels.
        while ((frames = decoder->Read(block, 1024)) > 0) {
            samples.insert(samples.end(), block, block + 2 * frames);
        }
    }
    return samples;
}

// The PNG signature and three more bytes, not a complete image; the cover is compared byte for
// byte.
const std::vector<std::uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};

class TrackTags : public testing::TestWithParam<TFormat> {};

} // namespace

TEST_P(TrackTags, WrittenTagsReadBackAndTheAudioStaysTheSame) {
    const TFormat& format = GetParam();
    const std::vector<std::uint8_t> original = Sound(format);
    ASSERT_FALSE(original.empty());
    const TTagsToWrite tags{"Ünder the Ice", "Mira Sól", "Winter EP", 3, 5, Png};
    const auto tagged = RetagFile(original, tags);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->Extension, format.Extension);
    EXPECT_TRUE(Decoded(tagged->Bytes) == Decoded(original));
    // Rules out that the comparison above passed because neither version decoded.
    EXPECT_FALSE(Decoded(original).empty());

    const TTrackTags read = ReadTrackTags(tagged->Bytes.data(), tagged->Bytes.size());
    EXPECT_EQ(read.Title, tags.Title);
    EXPECT_EQ(read.Artist, tags.Artist);
    EXPECT_EQ(read.Picture, Png);
    // TagLib's own reader from the file, as a desktop player opens it.
    testsupport::TempDir dir;
    const auto path = dir / (std::string("track.") + format.Extension);
    testsupport::WriteFile(path, std::string(tagged->Bytes.begin(), tagged->Bytes.end()));
    // FileRef looks at the file name's extension to choose a format, so the path needs the right
    // one.
    const TagLib::FileRef ref(path.c_str());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.tag()->album().to8Bit(true), "Winter EP");
    EXPECT_EQ(ref.tag()->track(), 3u);

    // Written again without a cover, the picture goes; the same input gives the same bytes.
    const auto again = RetagFile(tagged->Bytes, {"T", "A", "B", 1, 1, {}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(ReadTrackTags(again->Bytes.data(), again->Bytes.size()).Picture.empty());
    EXPECT_EQ(RetagFile(original, tags)->Bytes, tagged->Bytes);
}

// The results for cut and damaged data are ignored, since either outcome is allowed; the calls
// only have to return. Fixed answers are expected just for empty input and plain text.
TEST_P(TrackTags, CutAndDamagedFilesAreReadAndRewrittenWithoutHarm) {
    const auto tagged = RetagFile(Sound(GetParam()), {"Title", "Artist", "Album", 1, 1, Png});
    ASSERT_TRUE(tagged);
    const std::vector<std::uint8_t>& bytes = tagged->Bytes;
    for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{12}, std::size_t{60},
                            std::size_t{200}, bytes.size() / 2, bytes.size() - 1}) {
        // The min keeps the end iterator inside the data if a file is shorter than the cut.
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::min(cut, bytes.size()));
        ReadTrackTags(part.data(), part.size());
        RetagFile(part, {"T", "A", "B", 1, 1, Png});
        // Every eighth byte of the header region flipped.
        std::vector<std::uint8_t> damaged = bytes;
        // The cut also sets where the damage starts and ends: 12 starts at byte 4 and stops before
        // 524. The last cut, one byte short of the size, spreads it over the whole file.
        for (std::size_t i = cut % 8; i < std::min(damaged.size(), cut + 512); i += 8) {
            // XOR with a nonzero mask changes every byte it touches, whatever its value.
            damaged[i] ^= 0x5a;
        }
        ReadTrackTags(damaged.data(), damaged.size());
        RetagFile(damaged, {"T", "A", "B", 1, 1, Png});
    }
    EXPECT_EQ(ReadTrackTags(nullptr, 0).Title, "");
    EXPECT_FALSE(RetagFile({}, {}));
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
    EXPECT_FALSE(RetagFile(text, {}));
}

// The lambda turns Name into part of the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, TrackTags,
    testing::Values(TFormat{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "flac"},
                    TFormat{"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "ogg"},
                    TFormat{"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "opus"},
                    TFormat{"Mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "mp3"},
                    TFormat{"Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, "wav"},
                    TFormat{"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, "aiff"}),
    [](const testing::TestParamInfo<TFormat>& info) { return std::string(info.param.Name); });
