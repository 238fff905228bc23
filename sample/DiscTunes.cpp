// Melodies, chords and arrangements of the sample disc's five songs.
#include "DiscTunes.h"

// Holds five songs as plain data, each built by one function and paired with a voicing from
// another. A section lists four chords, a tune, a second tune and a mask of the parts that play.
// Tunes are strings of pitch:beats tokens with r for a rest, and a double space separates the
// bars. Each tune given fills its four chords, with 16 beats or, in the waltz, 12; a second tune
// may stop sooner. No state is shared, so the functions can be called in any order.
TSong FirstFrostSong() {
    TSong song;
    song.Title = "First Frost";
    song.Bpm = 125;
    song.Bass = EBassStyle::Drive;
    song.Arp = EArpStyle::Sixteenths;
    song.Drums = EDrumStyle::Pop;
    // Leaves out PartJingle, which single sections add with |, so the bells can come and go
    // between otherwise equal sections.
    const unsigned full = PartPad | PartBass | PartArp | PartDrums;
    // Used by two sections, so an edit changes both. Each bar must keep its sum: here 1 + 1 + 1.5
    // + 0.5 = 4 beats.
    const std::string a = "E5:1 G5:1 C6:1.5 B5:0.5  A5:2 E5:1 C5:1  F5:1 A5:1 C6:1 A5:1  G5:3 r:1";
    const std::string aCounter =
        "C5:1 E5:1 G5:1.5 G5:0.5  E5:2 C5:1 A4:1  C5:1 F5:1 A5:1 F5:1  D5:3 r:1";
    // The parts build up: pad and arpeggio first, then bass and bells, then the tune with drums.
    // The last section drops the drums again, and its second tune covers three of the four bars.
    song.Sections = {
        {{"C", "Am", "F", "G"}, "", "", PartPad | PartArp},
        {{"C", "Am", "F", "G"}, "", "", PartPad | PartArp | PartBass | PartJingle},
        {{"C", "Am", "F", "G"}, a, "", full},
        {{"C", "Am", "F", "C"},
         "E5:1 G5:1 C6:1.5 D6:0.5  E6:2 C6:1 A5:1  F5:1 A5:0.5 G5:0.5 F5:1 D5:1  C5:3 r:1",
         "",
         full},
        {{"F", "G", "Em", "Am"},
         "A5:1 C6:1 F6:2  D6:1 B5:1 G5:2  G5:1 B5:1 E6:2  C6:1 A5:1 E5:2",
         "",
         full | PartJingle},
        {{"F", "G", "Am", "G"},
         "F5:1 A5:1 C6:1 F6:1  E6:1 D6:1 B5:1 G5:1  A5:0.5 B5:0.5 C6:1 E6:1 C6:1  D6:3 r:1",
         "A4:2 C5:2  B4:2 D5:2  C5:2 E5:2  B4:4",
         full | PartJingle},
        {{"C", "Am", "F", "G"}, a, aCounter, full | PartJingle},
        {{"F", "G", "C", "C"},
         "A5:1 G5:1 F5:1 E5:1  D5:1 E5:1 F5:1 D5:1  C5:4  r:4",
         "C5:2 A4:2  B4:2 G4:2  E4:4",
         PartPad | PartBass | PartArp},
    };
    return song;
}

// The four voices are told apart by position alone, so swapping two still compiles and only
// changes the sound.
TVoicing FirstFrostVoicing() {
    return {EVoice::Bell, EVoice::MusicBox, EVoice::Pluck, EVoice::Pad};
}

TSong SleighrideSong() {
    TSong song;
    song.Title = "Midnight Sleighride";
    song.Bpm = 150;
    song.Bass = EBassStyle::Walk;
    song.Arp = EArpStyle::Eighths;
    song.Drums = EDrumStyle::Sleigh;
    // Unlike in the first song, the bells belong to the full set here.
    const unsigned full = PartPad | PartBass | PartArp | PartDrums | PartJingle;
    const std::string a =
        "D5:0.5 D5:0.5 G5:1 A5:1 B5:1  G5:1 E5:1 E5:2  E5:0.5 E5:0.5 G5:1 C6:1 B5:0.5 A5:0.5  "
        "A5:3 r:1";
    // Starts with the same bar as a, but closes on B5 over a G chord where a stops on A5 over D.
    // The two are therefore tied to their own chord rows.
    const std::string a2 =
        "D5:0.5 D5:0.5 G5:1 A5:1 B5:1  D6:1 B5:1 G5:2  F#5:1 A5:1 D6:1 C6:1  B5:3 r:1";
    // The row C, D, G, G comes twice with different tunes. Both times drums and arpeggio pause and
    // the tune ends in a bar of rest.
    song.Sections = {
        {{"G", "Em", "C", "D"}, "", "", PartPad | PartBass | PartJingle | PartArp},
        {{"G", "Em", "C", "D"}, a, "", full},
        {{"G", "Em", "D", "G"}, a2, "", full},
        {{"C", "D", "Bm", "Em"},
         "E6:1 D6:1 C6:1 G5:1  F#5:1 A5:1 D6:2  D6:1 B5:1 F#5:2  G5:1 B5:1 E6:2",
         "C5:2 E5:2  D5:2 F#5:2  B4:2 D5:2  E5:2 G5:2",
         full},
        {{"C", "D", "G", "G"},
         "E6:1 D6:1 C6:1 E6:1  D6:1 C6:1 A5:1 F#5:1  G5:4  r:4",
         "",
         PartPad | PartBass | PartJingle},
        {{"G", "Em", "C", "D"}, a, "B4:2 D5:2  B4:2 G4:2  C5:2 E5:2  F#5:4", full},
        {{"G", "Em", "D", "G"}, a2, "B4:2 D5:2  G5:2 E5:2  D5:2 F#5:2  G5:4", full},
        {{"C", "D", "G", "G"},
         "D5:1 G5:1 B5:1 D6:1  C6:1 A5:1 F#5:1 A5:1  G5:4  r:4",
         "",
         PartPad | PartBass | PartJingle},
    };
    return song;
}

TVoicing SleighrideVoicing() {
    return {EVoice::Lead, EVoice::Bell, EVoice::Pluck, EVoice::Pad};
}

TSong CandleWaltzSong() {
    TSong song;
    song.Title = "Candle Waltz";
    song.Bpm = 100;
    // The one song that sets this. One chord now lasts three beats, so every bar in the strings
    // below must add up to 3.
    song.BeatsPerBar = 3;
    song.Bass = EBassStyle::Waltz;
    song.Arp = EArpStyle::WaltzChords;
    song.Drums = EDrumStyle::Waltz;
    const std::string a = "E5:1 A5:1 B5:1  C6:2 A5:1  B5:1 G5:1 D5:1  E5:3";
    // The drums play only in the two middle sections. G#5 in the tunes goes with the E chord, so
    // chord and tune have to be changed together.
    song.Sections = {
        {{"Am", "Dm", "G", "C"}, a, "", PartPad | PartArp | PartBass},
        {{"F", "Dm", "E", "Am"},
         "A5:1 C6:1 A5:1  F5:2 D5:1  G#5:1 B5:1 E5:1  A5:3",
         "",
         PartPad | PartArp | PartBass | PartDrums},
        {{"Am", "Dm", "G", "C"},
         a,
         "C5:1 E5:1 G5:1  A5:2 F5:1  G5:1 D5:1 B4:1  C5:3",
         PartPad | PartArp | PartBass | PartDrums},
        {{"F", "E", "Am", "Am"},
         "A5:1 C6:1 E6:1  D6:1 B5:1 G#5:1  A5:3  r:3",
         "F5:3  E5:3  C5:3",
         PartPad | PartArp | PartBass},
    };
    return song;
}

TVoicing CandleWaltzVoicing() {
    return {EVoice::MusicBox, EVoice::Bell, EVoice::Pluck, EVoice::Pad};
}

TSong IceGardenSong() {
    TSong song;
    song.Title = "Ice Garden";
    song.Bpm = 80;
    song.Bass = EBassStyle::Long;
    song.Arp = EArpStyle::Sparkle;
    song.Drums = EDrumStyle::Soft;
    const std::string a = "B4:2 G4:2  E5:3 D5:1  D5:2 B4:2  A4:4";
    // Five sections of 16 beats make 80 beats, which is one minute at 80 beats a minute.
    song.Sections = {
        {{"Em", "C", "G", "D"}, "", "", PartPad | PartArp | PartBass},
        {{"Em", "C", "G", "D"}, a, "", PartPad | PartArp | PartBass},
        {{"Am", "Em", "C", "D"},
         "C5:2 E5:2  G5:3 F#5:1  E5:2 G5:2  F#5:4",
         "",
         PartPad | PartArp | PartBass | PartDrums},
        {{"Em", "C", "G", "D"},
         a,
         "E5:2 G5:2  G5:4  B5:4  A5:4",
         PartPad | PartArp | PartBass | PartDrums},
        {{"C", "D", "Em", "Em"},
         "E5:2 D5:2  F#5:2 A5:2  G5:4  E5:4",
         "",
         PartPad | PartArp | PartBass},
    };
    return song;
}

TVoicing IceGardenVoicing() {
    return {EVoice::Choir, EVoice::Bell, EVoice::MusicBox, EVoice::Pad};
}

TSong LumvaleLightsSong() {
    TSong song;
    song.Title = "Lumvale Lights";
    song.Bpm = 132;
    song.Bass = EBassStyle::Drive;
    song.Arp = EArpStyle::Eighths;
    song.Drums = EDrumStyle::Pop;
    const unsigned full = PartPad | PartBass | PartArp | PartDrums;
    const std::string a = "C6:1 A5:1 F5:1 A5:1  Bb5:1.5 A5:0.5 G5:2  A5:1 F5:1 C5:1 F5:1  E5:3 r:1";
    const std::string b = "F5:1 G5:1 A5:1 C6:1  D6:2 C6:1 Bb5:1  A5:1 C6:1 F6:1 E6:1  F6:3 r:1";
    // Tune a belongs to the row F, Bb, Dm, C and tune b to Bb, C, Dm, F. Each comes first alone
    // and later with a second tune.
    song.Sections = {
        {{"F", "Bb", "Dm", "C"}, "", "", PartPad | PartArp | PartJingle},
        {{"F", "Bb", "Dm", "C"}, a, "", full},
        {{"Bb", "C", "Dm", "F"}, b, "", full | PartJingle},
        {{"F", "Bb", "Dm", "C"}, a, "A4:2 C5:2  D5:2 Bb4:2  A4:2 F4:2  G4:4", full | PartJingle},
        {{"Bb", "C", "Dm", "F"},
         b,
         "D5:2 F5:2  E5:2 G5:2  F5:2 A5:2  A5:4",
         PartPad | PartBass | PartArp},
    };
    return song;
}

TVoicing LumvaleLightsVoicing() {
    return {EVoice::Lead, EVoice::Bell, EVoice::MusicBox, EVoice::Pad};
}
