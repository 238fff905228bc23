// A writer for FastTracker 2 extended modules (XM 1.04): patterns, instruments with one sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cell of a pattern. Note 0 is empty, 1..96 are C-0..B-7, 97 releases the key.
struct TXmCell {
    std::uint8_t Note = 0;
    std::uint8_t Instrument = 0; // 1-based, 0 = none
    std::uint8_t Volume = 0;     // volume column byte: 0x10..0x50 sets volume 0..64
    std::uint8_t Effect = 0;
    std::uint8_t Param = 0;
};

constexpr std::uint8_t XmKeyOff = 97;

struct TXmPattern {
    int Rows = 64;
    std::vector<TXmCell> Cells; // Rows x channel count, row after row

    TXmPattern(int rows, int channels);
    TXmCell& At(int row, int channel, int channels) {
        return Cells[static_cast<std::size_t>(row) * channels + channel];
    }
};

struct TXmEnvelopePoint {
    std::uint16_t Tick = 0;
    std::uint16_t Value = 0; // 0..64
};

struct TXmInstrument {
    std::string Name;
    std::vector<std::int16_t> Sample; // 16-bit PCM
    std::uint32_t LoopStart = 0;      // in sample frames
    std::uint32_t LoopLength = 0;     // 0 = no loop
    std::uint8_t Volume = 64;
    std::uint8_t Panning = 128;
    std::int8_t RelativeNote = 0;                 // semitones added to every note
    std::int8_t FineTune = 0;                     // 1/128 semitone
    std::vector<TXmEnvelopePoint> VolumeEnvelope; // up to 12 points; empty = off
    int SustainPoint = -1;                        // index into the envelope, -1 = none
    std::uint16_t FadeOut = 0;
};

struct TXmModule {
    std::string Name;
    std::string Artist; // UTF-8, stored as the song extension that libopenmpt reads; empty: none
    int Channels = 8;
    int Speed = 6;   // ticks a row
    int Tempo = 125; // beats a minute
    std::vector<std::uint8_t> Orders;
    std::vector<TXmPattern> Patterns;
    std::vector<TXmInstrument> Instruments;

    // Playing time of the order list once through, for modules that keep speed and tempo.
    double DurationSeconds() const;
};

// Serialises the module; patterns are stored packed, samples as 16-bit deltas.
std::string WriteXm(const TXmModule& module);

// Relative note and fine tune that make a sample recorded at sampleRate, whose natural pitch is
// the note pitchNote (MIDI numbering, 60 = middle C), sound at its true pitch.
void TuneXmSample(TXmInstrument& instrument, double sampleRate, double pitchNote);

// XM note byte of a MIDI note number (60 = middle C = C-4).
std::uint8_t XmNote(int midiNote);
