// The status and time texts of a frame, from the playback state and the sphere under the pointer.
#include "FrameTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TSongInfo Track(const std::string& artist, const std::string& title, std::int32_t kind,
                const std::string& time) {
    TSongInfo track;
    track.Artist = artist;
    track.Title = title;
    track.Kind = kind;
    track.Time = time;
    return track;
}

} // namespace

TEST(FrameTexts, StatusAndTimeFromPlaybackAndPointer) {
    // Kinds alternate between 1 and 0, so the current index also picks the form of the time. Index
    // 4 is the first one past the end.
    const std::vector<TSongInfo> tracks = {Track("Someone", "First Light", 1, "4:12"),
                                           Track("Band", "Tune", 0, "5:40"),
                                           Track("", "", 1, "0:02"), Track("", "h2", 0, "1:00")};
    const std::string greeting = "we wish all fellow sceners a merry xmas 2004";
    const std::uint64_t second = 176400;
    // A hovered track takes over the status, but the time stays with the current one: with Current
    // 0, Hovered 1 and 9 seconds the texts are "play: Band - Tune" and "0:09 - 4:12", the length
    // of track 0. An index outside the list counts as no track, so Hovered 4 falls back to the
    // playing track and Current 4 gives an empty time.
    struct Case {
        const char* What;
        std::int32_t Current;
        bool Playing;
        std::int32_t Hovered;
        std::uint64_t Position;
        std::string Status;
        std::string Time;
    };
    const std::vector<Case> table = {
        {"stopped", 0, false, -1, 0, greeting, ""},
        {"a stream plays", 0, true, -1, 65 * second, "playing: Someone - First Light",
         "1:05 - 4:12"},
        {"a module plays", 1, true, -1, 65 * second, "playing: Band - Tune", "?:?? - 5:40"},
        {"empty artist and title", 2, true, -1, 0, "playing: ", "0:00 - 0:02"},
        {"a track without an artist", 3, true, -1, 0, "playing: h2", "?:?? - 1:00"},
        {"pointer on a track without an artist", 0, true, 3, 0, "play: h2", "0:00 - 4:12"},
        {"pointer on another track", 0, true, 1, 9 * second, "play: Band - Tune", "0:09 - 4:12"},
        {"pointer on the playing track", 0, true, 0, 0, "play: Someone - First Light",
         "0:00 - 4:12"},
        {"pointer while stopped", 1, false, 0, 0, "play: Someone - First Light", ""},
        {"a sphere without a track", 0, true, 4, 0, "playing: Someone - First Light",
         "0:00 - 4:12"},
        {"no track under a negative index", -1, true, -1, 0, greeting, ""},
        {"current index past the list", 4, true, 2, 0, "play: ", ""},
    };
    for (const Case& c : table) {
        // The greeting argument is left out, so the stopped rows expect the default one.
        const TFrameTexts texts = FrameTexts(tracks, c.Current, c.Playing, c.Hovered, c.Position);
        EXPECT_EQ(texts.Status, c.Status) << c.What;
        EXPECT_EQ(texts.Time, c.Time) << c.What;
    }
    // A disc without tracks greets and shows no time, whatever plays or is pointed at.
    const TFrameTexts empty = FrameTexts({}, 0, true, 0, 0);
    // Index 0 is already past the end of an empty list, for the current and the hovered track
    // alike.
    EXPECT_EQ(empty.Status, greeting);
    EXPECT_EQ(empty.Time, "");
    // The disc's own greeting takes the default's place, and only its place.
    EXPECT_EQ(FrameTexts(tracks, 0, false, -1, 0, "hello").Status, "hello");
    EXPECT_EQ(FrameTexts(tracks, 0, true, -1, 0, "hello").Status, "playing: Someone - First Light");
}

TEST(FrameTexts, TimeTextForStreamsModulesAndStopped) {
    struct Case {
        bool Playing;
        std::int32_t Kind;
        std::uint64_t Position;
        std::string Expected;
    };
    const std::uint64_t second = 176400;
    // The low 32 bits are read as signed: UINT64_MAX becomes -1, which divides to 0 seconds, where
    // an unsigned reading would show 405:47. The row of 12000 seconds is 2116800000 bytes, still
    // below the signed limit of 2147483648.
    const std::vector<Case> table = {
        {false, 1, 65 * second, ""},
        {false, 0, 0, ""},
        {true, 1, 0, "0:00 - 4:12"},
        {true, 1, 9 * second, "0:09 - 4:12"},
        {true, 1, 65 * second, "1:05 - 4:12"},
        {true, 1, 65 * second + second - 1, "1:05 - 4:12"}, // truncates
        {true, 1, 600 * second, "10:00 - 4:12"},
        {true, 1, 12000 * second, "200:00 - 4:12"},              // no upper limit on minutes
        {true, 1, UINT64_MAX, "0:00 - 4:12"},                    // failed query: -1
        {true, 1, 0x1'0000'0000ull + 9 * second, "0:09 - 4:12"}, // taken as 32 bits
        {true, 0, 65 * second, "?:?? - 4:12"},
        {true, 2, 65 * second, "?:?? - 4:12"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(FormatTimeText(c.Playing, c.Kind, c.Position, "4:12"), c.Expected)
            << "kind " << c.Kind << " position " << c.Position;
    }
    // Position 44100*4 - 1 is the last byte count of second 0: the two divisions truncate.
    EXPECT_EQ(FormatTimeText(true, 1, 176399, ""), "0:00 - ");
}
