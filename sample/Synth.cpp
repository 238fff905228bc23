// Voices, drums and effects; everything is plain arithmetic on float buffers.
//
// Index:
//   Random numbers and pitch
//   Oscillators and envelopes
//   Voices                      each instrument rendered as one note
//   Effects and mastering       mixing, reverb, echo, the master level
//   Wavetables                  single cycles for the module's looped samples
#include "Synth.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Random numbers and pitch

double TRandom::Uniform() {
    // The shifts scramble the state, and the product only mixes the returned value. A state of
    // zero would stay zero, so it must start from something else. The top 53 bits divided by 2^53
    // give an evenly spaced value from 0 to just under 1.
    State ^= State >> 12;
    State ^= State << 25;
    State ^= State >> 27;
    return static_cast<double>((State * 0x2545F4914F6CDD1DULL) >> 11) / 9007199254740992.0;
}

// Note 69 is 440 Hz, and twelve semitones double the frequency, so 60 gives 261.63 Hz. Fractional
// notes work too.
double NoteFrequency(double midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0);
}

// ---------------------------------------------------------------------------------------------
// Oscillators and envelopes

namespace {

// Band-limited sawtooth by polyBLEP; phase in [0, 1).
double PolyBlep(double t, double dt) {
    // The correction acts only within one sample step dt on either side of the wrap. It is -1 just
    // after the wrap and close to 1 just before it, so Saw passes through 0 there instead of
    // jumping from 1 to -1, which would alias.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double Saw(double phase, double dt) {
    return 2.0 * phase - 1.0 - PolyBlep(phase, dt);
}

// Two-pole state-variable lowpass.
struct TLowpass {
    // The filter's memory between samples, so one TLowpass serves a single signal and starts fresh
    // with each note.
    double Low = 0, Band = 0;
    double Run(double x, double cutoff, double rate, double q) {
        // Capping the cutoff at 0.16 of the rate keeps f below 1 and the feedback loop stable; at
        // 44100 that is 7056 Hz. q works as damping: smaller values resonate more.
        const double f = 2.0 * std::sin(Pi * std::min(cutoff, rate * 0.16) / rate);
        Low += f * Band;
        const double high = x - Low - q * Band;
        Band += f * high;
        return Low;
    }
};

// Attack, hold at full level while the key is down, then an exponential release.
double KeyEnvelope(double t, double length, double attack, double release) {
    // The release multiplies the attack ramp and doesn't replace it, so a key let go early causes
    // no jump. release is a time constant: the level is at 37 % after one and under 1 % after
    // five, which is why callers add that much time to their buffers.
    double level = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    if (t > length)
        level *= std::exp(-(t - length) / release);
    return level;
}

std::size_t Frames(double seconds, double rate) {
    return static_cast<std::size_t>(std::max(0.0, seconds) * rate);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Voices

std::vector<float> RenderVoice(EVoice voice, double rate, double midiNote, double length,
                               double velocity, TRandom& random) {
    // Each case sizes the buffer for the key time plus its own ring-out, so the result is usually
    // longer than length. The drums have fixed lengths and ignore pitch and length.
    const double f = NoteFrequency(midiNote);
    std::vector<float> out;
    switch (voice) {
    case EVoice::Bell:
    case EVoice::MusicBox: {
        const bool box = voice == EVoice::MusicBox;
        // High notes die away sooner. A bell at 523 Hz decays with 1.3 s, an octave higher with
        // 0.65 s, and low notes reach at most 2.6 s.
        const double decay = (box ? 0.55 : 1.3) * std::clamp(523.0 / f, 0.5, 2.0);
        const double ring = std::max(length, 0.2) + decay * 4.0;
        out.resize(Frames(ring, rate));
        const double ratio = box ? 4.0 : 3.5;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            // The modulation is strong at the strike and soon falls to 0.25, so the tone starts
            // bright and settles near a sine. The bell's ratio of 3.5 gives partials off the
            // harmonic series; the box's 4 stays within it.
            const double index = (box ? 1.2 : 2.2) * std::exp(-t / (box ? 0.08 : 0.25)) + 0.25;
            const double mod = std::sin(2 * Pi * f * ratio * t) * index;
            double s = std::sin(2 * Pi * f * t + mod) +
                       0.25 * std::sin(2 * Pi * f * 2.0 * t) * std::exp(-t / (decay * 0.4));
            const double attack = std::min(1.0, t / 0.002);
            double env = attack * std::exp(-t / decay);
            if (t > length + decay) // a held bell still fades away after a while
                env *= std::exp(-(t - length - decay) / (decay * 0.5));
            out[i] = static_cast<float>(0.8 * velocity * env * s);
        }
        break;
    }
    case EVoice::Pluck: {
        // A plucked string as a circulating line of noise, whose length sets the pitch: at 22050
        // and 523 Hz it is 42 frames. At least two are needed so that neighbouring samples can be
        // averaged.
        const std::size_t period = std::max<std::size_t>(2, static_cast<std::size_t>(rate / f));
        const double total = std::min(length + 0.25, 2.5);
        out.resize(Frames(total, rate));
        std::vector<double> line(period);
        double previous = 0;
        for (double& x : line) { // a softened noise burst
            previous = previous * 0.5 + random.Signed() * 0.5;
            x = previous;
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            const std::size_t next = (at + 1) % period;
            const double damp = t > length ? 0.985 : 0.9985;
            // Averaging two neighbours dulls the tone on each pass, and damp makes it fade. After
            // the key is released the stronger damping chokes the string.
            const double v = 0.5 * (line[at] + line[next]) * damp;
            out[i] = static_cast<float>(1.4 * velocity * line[at]);
            line[at] = v;
            at = next;
        }
        break;
    }
    case EVoice::Pad:
    case EVoice::Choir: {
        const bool choir = voice == EVoice::Choir;
        const double release = choir ? 0.9 : 0.7;
        out.resize(Frames(length + release * 5.0, rate));
        // The two offsets differ in size, so they beat against the middle voice at different
        // speeds: at 440 Hz, about 2.6 and 3.1 times a second. The random phases below keep the
        // voices from starting in step.
        const double detune[3] = {-0.006, 0.0, 0.0071};
        double phase[3] = {random.Uniform(), random.Uniform(), random.Uniform()};
        TLowpass filter, formant;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            const double vibrato =
                choir ? 1.0 + 0.004 * std::sin(2 * Pi * 5.2 * t) * std::min(1.0, t / 0.6) : 1.0;
            double s = 0;
            for (int v = 0; v < 3; ++v) {
                const double dt = f * (1.0 + detune[v]) * vibrato / rate;
                s += choir ? std::sin(2 * Pi * phase[v]) + 0.45 * std::sin(4 * Pi * phase[v]) +
                                 0.2 * std::sin(6 * Pi * phase[v])
                           : Saw(phase[v], dt);
                phase[v] += dt;
                // Saw needs a phase from 0 to just under 1, so it is wrapped after each step.
                phase[v] -= std::floor(phase[v]);
            }
            const double sweep = 1.0 + 0.35 * std::sin(2 * Pi * 0.25 * t);
            // The cutoff follows the pitch, so high and low notes are similarly bright, and the
            // sweep moves it by 35 % over four seconds. A pad on middle C centres on about 1216
            // Hz.
            double y = filter.Run(s, (choir ? 2.5 : 3.5) * f * sweep + 300.0, rate, 0.9);
            if (choir)
                y = 0.7 * y + 0.3 * formant.Run(y, 900.0, rate, 0.3);
            const double env = KeyEnvelope(t, length, choir ? 0.35 : 0.25, release);
            out[i] = static_cast<float>(0.32 * velocity * env * y);
        }
        break;
    }
    case EVoice::Lead: {
        out.resize(Frames(length + 0.6, rate));
        // Two saws half a cycle apart, one subtracted from the other, make a square wave: the
        // ramps cancel and leave -1 and 1.
        double phase = 0, phase2 = 0.5;
        TLowpass filter;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            // Vibrato begins after 0.25 s and is full at 0.55 s, so short notes stay steady.
            const double depth = 0.005 * std::clamp((t - 0.25) / 0.3, 0.0, 1.0);
            const double dt = f * (1.0 + depth * std::sin(2 * Pi * 5.5 * t)) / rate;
            const double pulse = Saw(phase, dt) - Saw(phase2, dt);
            phase += dt;
            phase -= std::floor(phase);
            phase2 += dt;
            phase2 -= std::floor(phase2);
            const double y = filter.Run(pulse, f * 4.0 + 600.0, rate, 1.0);
            out[i] = static_cast<float>(0.35 * velocity * KeyEnvelope(t, length, 0.015, 0.12) * y);
        }
        break;
    }
    case EVoice::Bass: {
        out.resize(Frames(length + 0.3, rate));
        double phase = 0;
        TLowpass filter;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            const double dt = f / rate;
            const double body = std::sin(2 * Pi * phase) + 0.3 * Saw(phase, dt);
            phase += dt;
            phase -= std::floor(phase);
            // The cutoff starts 1200 Hz higher and closes within a fraction of a second, which
            // gives the note its pluck.
            const double y = filter.Run(body, f * 3.0 + 1200.0 * std::exp(-t / 0.05), rate, 1.1);
            const double env =
                KeyEnvelope(t, length, 0.004, 0.05) * (0.75 + 0.25 * std::exp(-t / 0.15));
            out[i] = static_cast<float>(0.7 * velocity * env * y);
        }
        break;
    }
    case EVoice::Kick: {
        out.resize(Frames(0.45, rate));
        double phase = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            // The pitch drops from 158 Hz towards 48 Hz. Because it changes, the phase is summed
            // step by step; multiplying the current frequency by t would bend the pitch wrongly.
            phase += (48.0 + 110.0 * std::exp(-t / 0.035)) / rate;
            const double s = std::sin(2 * Pi * phase) * std::exp(-t / 0.22) +
                             0.3 * random.Signed() * std::exp(-t / 0.003);
            out[i] = static_cast<float>(velocity * s);
        }
        break;
    }
    case EVoice::Snare: {
        out.resize(Frames(0.35, rate));
        double previous = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            const double noise = random.Signed();
            // Subtracting part of the previous noise sample weakens the lows, leaving the hiss
            // above the 190 Hz body.
            const double bright = noise - previous * 0.6;
            previous = noise;
            const double s = 0.55 * bright * std::exp(-t / 0.09) +
                             0.5 * std::sin(2 * Pi * 190.0 * t) * std::exp(-t / 0.05);
            out[i] = static_cast<float>(0.8 * velocity * s);
        }
        break;
    }
    case EVoice::Hat: {
        out.resize(Frames(0.12, rate));
        double a = 0, b = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            const double noise = random.Signed();
            const double high = noise - a; // two first differences: a steep highpass
            const double higher = high - b;
            // Both memories are updated only after use, since the differences need the previous
            // sample's values.
            a = noise;
            b = high;
            out[i] = static_cast<float>(0.3 * velocity * higher * std::exp(-t / 0.025));
        }
        break;
    }
    case EVoice::Jingle: {
        out.resize(Frames(0.5, rate));
        double partials[7];
        // The partials are drawn once for each sound, between 2600 and 7600 Hz, so two renderings
        // ring differently.
        for (double& p : partials)
            p = 2600.0 + random.Uniform() * 5000.0;
        // Three strikes close together, at 0, 12 to 22 and 30 to 45 ms, sound like several small
        // bells in one shake.
        const double shakes[3] = {0.0, 0.012 + random.Uniform() * 0.01,
                                  0.03 + random.Uniform() * 0.015};
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = i / rate;
            double s = 0;
            for (double start : shakes) {
                if (t < start)
                    continue;
                const double u = t - start;
                double ring = 0;
                // Partials too near half the rate are left out, as they would alias at low rates.
                for (double p : partials)
                    if (p < rate * 0.45)
                        ring += std::sin(2 * Pi * p * u);
                s += (ring / 7.0 + 0.25 * random.Signed()) * std::exp(-u / 0.06);
            }
            out[i] = static_cast<float>(0.45 * velocity * s);
        }
        break;
    }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Effects and mastering

void MixInto(std::vector<float>& target, const std::vector<float>& source, std::size_t start,
             double gain) {
    // The target grows to fit and keeps what it holds, so mixing can start from an empty buffer
    // and go in any order.
    if (target.size() < start + source.size())
        target.resize(start + source.size(), 0.0f);
    for (std::size_t i = 0; i < source.size(); ++i)
        target[start + i] += static_cast<float>(source[i] * gain);
}

std::vector<float> Reverb(const std::vector<float>& input, double rate, double roomSize,
                          double damping, int spread) {
    // Eight combs side by side build the ringing, and four further delays in a row blur it into a
    // dense tail. The delay lengths are meant for 44100 and scaled to the rate: 1116 becomes 558
    // at 22050. spread lengthens them all, so the two stereo sides differ. The result holds only
    // the reverb; the caller mixes in the dry sound.
    const double scale = rate / 44100.0;
    const int combLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpassLengths[4] = {556, 441, 341, 225};
    const std::size_t tail = static_cast<std::size_t>(rate * 2.5);
    std::vector<float> out(input.size() + tail, 0.0f);
    for (int c = 0; c < 8; ++c) {
        std::vector<double> line(std::max(1, static_cast<int>((combLengths[c] + spread) * scale)),
                                 0.0);
        std::size_t at = 0;
        double store = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double x = i < input.size() ? input[i] : 0.0;
            const double y = line[at];
            // The signal fed back is smoothed on each round, so high frequencies die first.
            // roomSize has to stay below 1, or the tail would not fade.
            store = y * (1.0 - damping) + store * damping;
            line[at] = x + store * roomSize;
            at = (at + 1) % line.size();
            // One eighth for each comb, so the sum is their average.
            out[i] += static_cast<float>(y * 0.125);
        }
    }
    for (int a = 0; a < 4; ++a) {
        std::vector<double> line(
            std::max(1, static_cast<int>((allpassLengths[a] + spread) * scale)), 0.0);
        std::size_t at = 0;
        // Works in place, so each stage takes in the output of the one before.
        for (float& sample : out) {
            const double buffered = line[at];
            const double x = sample;
            line[at] = x + buffered * 0.5;
            sample = static_cast<float>(buffered - x);
            at = (at + 1) % line.size();
        }
    }
    return out;
}

std::vector<float> Echo(const std::vector<float>& input, double rate, double delaySeconds,
                        double feedback) {
    // At least one frame, since an empty line could not be read or wrapped.
    const std::size_t delay = std::max<std::size_t>(1, Frames(delaySeconds, rate));
    // Leaves room for six more delays. With a feedback of 0.35 the repeats have levels of about 1,
    // 0.35, 0.12 and so on, close to nothing by then. The input itself is not in the output, only
    // its repeats.
    std::vector<float> out(input.size() + delay * 6, 0.0f);
    std::vector<double> line(delay, 0.0);
    std::size_t at = 0;
    double smooth = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = i < input.size() ? input[i] : 0.0;
        const double y = line[at];
        smooth = smooth * 0.4 + y * 0.6; // each repeat a little darker
        line[at] = x + smooth * feedback;
        out[i] = static_cast<float>(y);
        at = (at + 1) % delay;
    }
    return out;
}

void Master(std::vector<float>& signal, double peak) {
    double loudest = 1e-9;
    for (float s : signal)
        loudest = std::max(loudest, static_cast<double>(std::fabs(s)));
    // The loudest sample reaches tanh(1.25) and, divided by the same value, comes out exactly at
    // peak. Quieter ones are lifted: at half the loudest level, tanh(0.625) / tanh(1.25) gives
    // 0.65 of peak, not 0.5. The 1e-9 above avoids dividing by zero in silence.
    const double gain = 1.25 * peak / loudest;
    for (float& s : signal)
        s = static_cast<float>(peak * std::tanh(s * gain / peak) / std::tanh(1.25));
    // fade the last 50 ms so the end is free of clicks
    const std::size_t fade = std::min<std::size_t>(signal.size(), 1100);
    for (std::size_t i = 0; i < fade; ++i)
        signal[signal.size() - 1 - i] *= static_cast<float>(i) / fade;
}

// ---------------------------------------------------------------------------------------------
// Wavetables

std::vector<float> HarmonicCycle(int period, const std::vector<double>& amplitudes) {
    // amplitudes[0] belongs to the fundamental. Harmonics make whole cycles within the period, so
    // the result loops without a seam, and those from half the period up are dropped to avoid
    // aliasing: a period of 8 keeps harmonics 1 to 3.
    std::vector<float> out(static_cast<std::size_t>(period), 0.0f);
    for (int i = 0; i < period; ++i) {
        double s = 0;
        for (std::size_t h = 1; h <= amplitudes.size() && h < static_cast<std::size_t>(period) / 2;
             ++h)
            s += amplitudes[h - 1] * std::sin(2 * Pi * h * i / period);
        out[static_cast<std::size_t>(i)] = static_cast<float>(s);
    }
    return out;
}
