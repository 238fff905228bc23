// Songs as notes on a beat grid, written once and realised as a tracker module or as audio.
#pragma once

#include "Synth.h"
#include "XmWriter.h"

#include <string>
#include <vector>

enum class ERole { Lead, Counter, Arp, Bass, Pad, Kick, Snare, Hat, Jingle };

struct TNoteEvent {
    double Beat = 0;   // start, in beats from the song's start
    double Length = 1; // in beats
    int Note = 60;     // MIDI note number
    double Velocity = 1;
    ERole Role = ERole::Lead;
    int Voice = 0; // which of several pad voices
};

enum class EBassStyle { None, Drive, Walk, Waltz, Long };
enum class EArpStyle { None, Sixteenths, Eighths, WaltzChords, Sparkle };
enum class EDrumStyle { None, Pop, Sleigh, Waltz, Soft };

// Which parts play in a section.
enum EPart : unsigned {
    PartPad = 1,
    PartBass = 2,
    PartArp = 4,
    PartDrums = 8,
    PartJingle = 16,
};

// Bars with one chord each ("C", "Am", "G7", "Fmaj7", "Dm7", "Esus4"), a melody and a second
// voice written as "E5:1 G5:0.5 r:0.5 ..." (note and octave, length in beats; r rests).
struct TSection {
    std::vector<std::string> Chords;
    std::string Melody;
    std::string Counter;
    unsigned Parts = PartPad;
};

struct TSong {
    std::string Title;
    double Bpm = 120;
    int BeatsPerBar = 4;
    EBassStyle Bass = EBassStyle::Drive;
    EArpStyle Arp = EArpStyle::Sixteenths;
    EDrumStyle Drums = EDrumStyle::Pop;
    std::vector<TSection> Sections;
};

struct TVoicing {
    EVoice Lead = EVoice::Bell, Counter = EVoice::Pluck, Arp = EVoice::Pluck, Pad = EVoice::Pad;
};

// Chord tones as pitch classes (0 = C), the root first; throws on an unknown chord.
std::vector<int> ChordPitchClasses(const std::string& chord);
// Parses a melody line; throws on bad notation.
std::vector<TNoteEvent> ParseLine(const std::string& line, double startBeat, ERole role);

// Spells out every note of the song: melody lines, chords, bass, arpeggios and drums.
std::vector<TNoteEvent> Arrange(const TSong& song, std::uint64_t seed);
double SongBeats(const TSong& song);

// Realises the song as a module with 16th-note rows, one pattern a section; the instruments
// are synthesised and the module plays for exactly SongBeats worth of rows.
TXmModule BuildModule(const TSong& song, const TVoicing& voicing, std::uint64_t seed);

// Renders the song at the given rate, with reverb and a short ring-out: one or two channels,
// frames interleaved.
std::vector<float> RenderSong(const TSong& song, const TVoicing& voicing, double sampleRate,
                              std::uint64_t seed, int channels);
