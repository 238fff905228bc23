// Sound synthesis for the sample disc: voices that render one note, drums, reverb, mixing.
#pragma once

#include "Random.h"

#include <cstdint>
#include <vector>

constexpr double Pi = 3.14159265358979323846;

double NoteFrequency(double midiNote);

enum class EVoice {
    Bell,     // FM bell, rings on after the note
    MusicBox, // bright bell with a short decay
    Pluck,    // plucked string
    Pad,      // detuned saws through a lowpass, slow swell
    Choir,    // soft vowel-like pad with vibrato
    Lead,     // soft pulse lead with delayed vibrato
    Bass,     // round bass
    Kick,
    Snare,
    Hat,
    Jingle, // sleigh bells
};

// Renders one note: length in seconds is how long the key is held; the result includes the
// release or ring-out. Amplitude peaks near velocity.
std::vector<float> RenderVoice(EVoice voice, double sampleRate, double midiNote, double length,
                               double velocity, TRandom& random);

// Adds source into target from frame start on, scaled by gain; the target grows as needed.
void MixInto(std::vector<float>& target, const std::vector<float>& source, std::size_t start,
             double gain);

// A plain reverberator (eight combs, four allpasses); returns only the wet signal.
// spread lengthens every delay line by that many samples (the right side of a stereo pair).
std::vector<float> Reverb(const std::vector<float>& input, double sampleRate, double roomSize,
                          double damping, int spread = 0);

// Feedback echo of the input, wet signal only.
std::vector<float> Echo(const std::vector<float>& input, double sampleRate, double delaySeconds,
                        double feedback);

// Scales to the given peak and rounds off the loudest edges softly.
void Master(std::vector<float>& signal, double peak);

// One cycle loop made of harmonics: period frames long, harmonic h has amplitude amps[h - 1].
std::vector<float> HarmonicCycle(int period, const std::vector<double>& amplitudes);
