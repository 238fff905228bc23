// Song notation and arrangement: note names, chord shapes and where the parts land.
#include "Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

// Runs text notation through ParseLine and ChordPitchClasses, and whole songs through SongBeats
// and Arrange, checking the returned numbers and events without rendering sound. Arrange lays the
// sections end to end on one beat axis, so a later section's events start where the earlier one
// ends. Bad notation, and a melody that overruns its section, must throw std::invalid_argument.
TEST(Song, NoteNamesGiveMidiNumbers) {
    // C4 is 60 and an octave is 12. The accidental is applied after the octave, so Cb5 is 72 - 1 =
    // 71 and B#4 is 71 + 1 = 72.
    const std::pair<const char*, int> cases[] = {
        {"C4", 60}, {"A4", 69}, {"Bb3", 58}, {"F#5", 78}, {"Cb5", 71}, {"B#4", 72}, {"C-1", 0},
    };
    for (auto [name, note] : cases) {
        const auto events = ParseLine(name, 0, ERole::Lead);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].Note, note) << name;
    }
}

TEST(Song, LinePlacesNotesAfterRests) {
    // From beat 8, C4 ends at 8.5, the rest moves on to 9.5, and D4 takes one beat to 10.5. The
    // double space adds no event.
    const auto events = ParseLine("C4:0.5 r:1 D4  E4:2", 8, ERole::Counter);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_DOUBLE_EQ(events[0].Beat, 8);
    EXPECT_DOUBLE_EQ(events[0].Length, 0.5);
    EXPECT_DOUBLE_EQ(events[1].Beat, 9.5);
    EXPECT_DOUBLE_EQ(events[1].Length, 1); // no length given: one beat
    EXPECT_DOUBLE_EQ(events[2].Beat, 10.5);
    EXPECT_EQ(events[2].Role, ERole::Counter);
    for (const char* bad : {"H4", "C", "C4:x", "#4"})
        EXPECT_THROW(ParseLine(bad, 0, ERole::Lead), std::invalid_argument) << bad;
}

TEST(Song, ChordShapes) {
    // Order counts: root, third, fifth, then any seventh, modulo 12. A minor is 9, 12 and 16,
    // giving 9, 0, 4.
    EXPECT_EQ(ChordPitchClasses("Am"), (std::vector<int>{9, 0, 4}));
    EXPECT_EQ(ChordPitchClasses("G7"), (std::vector<int>{7, 11, 2, 5}));
    EXPECT_EQ(ChordPitchClasses("Bbmaj7"), (std::vector<int>{10, 2, 5, 9}));
    EXPECT_EQ(ChordPitchClasses("F#m"), (std::vector<int>{6, 9, 1}));
    EXPECT_THROW(ChordPitchClasses("Cx"), std::invalid_argument);
}

TEST(Song, PartsPlayOnlyInTheirSections) {
    TSong song;
    song.Bass = EBassStyle::Drive;
    song.Drums = EDrumStyle::Pop;
    // Each chord lasts four beats, so two sections of two chords make 16. The first section
    // enables only the pad, yet Lead is expected too, because its melody line is not empty.
    song.Sections = {{{"C", "G"}, "E5:4 D5:4", "", PartPad},
                     {{"Am", "F"}, "", "", PartBass | PartDrums}};
    ASSERT_DOUBLE_EQ(SongBeats(song), 16);
    std::set<ERole> early, late;
    for (const TNoteEvent& e : Arrange(song, 1)) {
        (e.Beat < 8 ? early : late).insert(e.Role);
        EXPECT_LE(e.Beat + e.Length, 16 + 1e-9);
        if (e.Role == ERole::Bass) {
            // root or fifth of the bar's chord: Am, then F
            const std::set<int> allowed = e.Beat < 12 ? std::set<int>{9, 4} : std::set<int>{5, 0};
            EXPECT_TRUE(allowed.count(e.Note % 12)) << e.Note << " at " << e.Beat;
        }
        if (e.Role == ERole::Pad) {
            const std::vector<int> chord = ChordPitchClasses(e.Beat < 4 ? "C" : "G");
            EXPECT_NE(std::find(chord.begin(), chord.end(), e.Note % 12), chord.end()) << e.Note;
        }
    }
    EXPECT_EQ(early, (std::set<ERole>{ERole::Lead, ERole::Pad}));
    EXPECT_EQ(late, (std::set<ERole>{ERole::Bass, ERole::Kick, ERole::Snare, ERole::Hat}));
}

TEST(Song, LineLongerThanItsSectionIsRefused) {
    TSong song;
    // One chord gives four beats, but the line needs 3 + 2 = 5.
    song.Sections = {{{"C"}, "C5:3 D5:2", "", PartPad}};
    EXPECT_THROW(Arrange(song, 1), std::invalid_argument);
}
