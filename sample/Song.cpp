// Arrangement of songs into notes, and their two realisations: module and rendered audio.
//
// Index:
//   Arrangement          chords and lines into note events
//   Module realisation   instruments, channels and patterns of the XM module
//   Audio realisation    the rendered stream
#include "Song.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Arrangement

namespace {

// Reads a capital letter and an optional '#' or 'b' from text at position at, and leaves at just
// past them, so the caller finds the chord quality or the octave there. The result is a pitch
// class from 0 to 11; anything but a capital A to G throws.
int PitchClassOf(const std::string& text, std::size_t& at) {
    static const std::map<char, int> letters = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                {'G', 7}, {'A', 9}, {'B', 11}};
    if (at >= text.size() || !letters.count(text[at]))
        throw std::invalid_argument("bad note name: " + text);
    int pc = letters.at(text[at++]);
    if (at < text.size() && text[at] == '#') {
        ++pc;
        ++at;
    } else if (at < text.size() && text[at] == 'b') {
        --pc;
        ++at;
    }
    // Adding 12 before the modulo brings both ends back into range: Cb gives -1 and becomes 11, B#
    // gives 12 and becomes 0.
    return (pc + 12) % 12;
}

// Chord tones placed closest to the centre note, lowest first.
std::vector<int> Voice(const std::vector<int>& pitchClasses, int centre) {
    std::vector<int> notes;
    for (int pc : pitchClasses) {
        // Puts the tone into the twelve semitones from centre - 6 to centre + 5, where a pitch
        // class occurs once. In C++ the inner % can be negative, hence the + 12 and the second %.
        // With centre 64 and pc 0: -58 % 12 is -10, which becomes 2, and 58 + 2 gives 60.
        int note = centre - 6 + ((pc - (centre - 6)) % 12 + 12) % 12;
        notes.push_back(note);
    }
    std::sort(notes.begin(), notes.end());
    // unique drops equal neighbours only, so it has to come after the sort.
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

// Folds the root into 40 to 51 so that the bass stays in one low register: C (0) gives 48, D# (3)
// gives 51, E (4) drops to 40 and B (11) gives 47.
int BassRoot(int pc) {
    return pc < 4 ? 48 + pc : 36 + pc;
}

// Takes a random number on each call, so adding, removing or reordering calls changes the
// velocities that follow for the same seed. The clamp keeps a quiet note audible at 0.05 and a
// loud one at 1 or below.
double Humanise(TRandom& random, double velocity) {
    return std::clamp(velocity + random.Signed() * 0.05, 0.05, 1.0);
}

// Appends the hits of one bar to out; bar is the bar's first beat, counted from the song's start.
// In the last bar of a section Pop and Sleigh change the snare to lead into what follows.
void AddDrums(const TSong& song, double bar, bool lastBar, TRandom& random,
              std::vector<TNoteEvent>& out) {
    auto hit = [&](ERole role, double beat, double velocity) {
        // The note number 60 does not reach the sound: BuildModule writes 72 for drums and
        // RenderSong picks a pre-rendered hit by role.
        out.push_back({bar + beat, 0.25, 60, Humanise(random, velocity), role, 0});
    };
    const int beats = song.BeatsPerBar;
    switch (song.Drums) {
    case EDrumStyle::None:
        break;
    case EDrumStyle::Pop:
        hit(ERole::Kick, 0, 1.0);
        hit(ERole::Kick, 2, 0.95);
        hit(ERole::Kick, 2.5, 0.6);
        hit(ERole::Snare, 1, 0.85);
        if (lastBar) {
            // A fill of four sixteenths that grows louder: beats 3, 3.25, 3.5 and 3.75 get 0.45,
            // 0.575, 0.7 and 0.825 before Humanise.
            for (double b = 3; b < 4; b += 0.25)
                hit(ERole::Snare, b, 0.45 + (b - 3) * 0.5);
        } else {
            hit(ERole::Snare, 3, 0.85);
        }
        // The hat is stronger between the beats (0.85) than on them (0.55). Steps of 0.5 are exact
        // in binary, so comparing fmod with 0 is reliable.
        for (double b = 0; b < beats; b += 0.5)
            hit(ERole::Hat, b, std::fmod(b, 1.0) == 0 ? 0.55 : 0.85);
        break;
    case EDrumStyle::Sleigh:
        hit(ERole::Kick, 0, 1.0);
        hit(ERole::Kick, 2, 0.9);
        hit(ERole::Snare, 1, 0.6);
        hit(ERole::Snare, 3, 0.6);
        if (lastBar)
            hit(ERole::Snare, 3.5, 0.5);
        for (double b = 0; b < beats; b += 1)
            hit(ERole::Hat, b + 0.5, 0.6);
        break;
    case EDrumStyle::Waltz:
        hit(ERole::Kick, 0, 0.8);
        hit(ERole::Hat, 1, 0.4);
        hit(ERole::Hat, 2, 0.35);
        break;
    case EDrumStyle::Soft:
        hit(ERole::Kick, 0, 0.7);
        // A three-beat bar gets no snare in this style, only the kick and the hats.
        if (beats >= 4)
            hit(ERole::Snare, 2, 0.35);
        for (double b = 0; b < beats; b += 1)
            hit(ERole::Hat, b + 0.5, 0.35);
        break;
    }
}

} // namespace

// Splits the chord name where PitchClassOf stops and looks up the rest as the quality; an empty
// rest is a major chord. The order of the result matters: Arrange takes element 0 as the bass root
// and element 1 as the second note of a walking bass.
std::vector<int> ChordPitchClasses(const std::string& chord) {
    std::size_t at = 0;
    const int root = PitchClassOf(chord, at);
    const std::string quality = chord.substr(at);
    static const std::map<std::string, std::vector<int>> shapes = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},        {"7", {0, 4, 7, 10}},
        {"maj7", {0, 4, 7, 11}}, {"m7", {0, 3, 7, 10}},   {"sus4", {0, 5, 7}},
        {"sus2", {0, 2, 7}},     {"add9", {0, 4, 7, 2}},  {"6", {0, 4, 7, 9}},
        {"dim", {0, 3, 6}},      {"m9", {0, 3, 7, 10, 2}}};
    auto shape = shapes.find(quality);
    if (shape == shapes.end())
        throw std::invalid_argument("unknown chord: " + chord);
    std::vector<int> out;
    // "Am7" has root 9, and 9 plus 0, 3, 7 and 10 gives 9, 0, 4, 7 after the modulo.
    for (int interval : shape->second)
        out.push_back((root + interval) % 12);
    return out;
}

// Walks the words with a running beat that notes and rests both advance, but only notes become
// events. From startBeat 8, "E5:1 G5:0.5 r:0.5" gives note 76 at beat 8 and note 79 at beat 9, and
// a further word would start at beat 10.
std::vector<TNoteEvent> ParseLine(const std::string& line, double startBeat, ERole role) {
    std::vector<TNoteEvent> out;
    std::istringstream words(line);
    std::string word;
    double beat = startBeat;
    while (words >> word) {
        const std::size_t colon = word.find(':');
        const std::string name = word.substr(0, colon);
        // A word without a colon lasts one beat; find then returns npos, and the substr above has
        // already taken the whole word as the name.
        const double length = colon == std::string::npos ? 1.0 : std::stod(word.substr(colon + 1));
        if (name != "r") {
            std::size_t at = 0;
            const int pc = PitchClassOf(name, at);
            // Checked here so that the error shows the whole word; stoi would throw on the empty
            // text too, but without saying which note was meant.
            if (at >= name.size())
                throw std::invalid_argument("note without octave: " + word);
            const int octave = std::stoi(name.substr(at));
            // A flat below C (Cb) belongs to the octave below.
            int note = (octave + 1) * 12 + pc;
            // PitchClassOf has already wrapped Cb to 11, so Cb5 comes out as 72 + 11 = 83, and
            // taking off an octave gives 71, one semitone below C5.
            if (name[0] == 'C' && name.size() > 1 && name[1] == 'b')
                note -= 12;
            // The mirror case: B# has wrapped to 0, so B#4 comes out as 60 and needs an octave
            // more to reach 72, one semitone above B4.
            if (name[0] == 'B' && name.size() > 1 && name[1] == '#')
                note += 12;
            out.push_back({beat, length, note, 0.85, role, 0});
        }
        beat += length;
    }
    return out;
}

// A chord stands for one bar, so the length follows from the chord counts alone; melodies don't
// extend it, and a song without sections has 0 beats.
double SongBeats(const TSong& song) {
    double bars = 0;
    for (const TSection& section : song.Sections)
        bars += static_cast<double>(section.Chords.size());
    return bars * song.BeatsPerBar;
}

// Builds the events section by section: first the two written lines, then pad, bass, arpeggio,
// drums and jingle for each bar, and finally sorts by time. BuildModule and RenderSong both call
// it with their seed, so equal songs and seeds give both the same notes. All random draws come
// from one generator, so a change to one part shifts the velocities of those generated after it.
std::vector<TNoteEvent> Arrange(const TSong& song, std::uint64_t seed) {
    TRandom random(seed);
    std::vector<TNoteEvent> out;
    const int beats = song.BeatsPerBar;
    double sectionStart = 0;
    for (const TSection& section : song.Sections) {
        const double sectionEnd = sectionStart + static_cast<double>(section.Chords.size()) * beats;
        for (ERole role : {ERole::Lead, ERole::Counter}) {
            const std::string& line = role == ERole::Lead ? section.Melody : section.Counter;
            for (TNoteEvent e : ParseLine(line, sectionStart, role)) {
                // The small tolerance absorbs rounding when lengths such as 0.1 are added up. Only
                // notes are checked, as rests produce no event, and a line shorter than its
                // section simply leaves silence.
                if (e.Beat + e.Length > sectionEnd + 1e-9)
                    throw std::invalid_argument("a line runs past its section: " + line);
                // Replaces the fixed velocity that ParseLine gave the note, setting the lead above
                // the counter voice.
                e.Velocity = Humanise(random, role == ERole::Lead ? 0.9 : 0.75);
                out.push_back(e);
            }
        }
        for (std::size_t barIndex = 0; barIndex < section.Chords.size(); ++barIndex) {
            const double bar = sectionStart + static_cast<double>(barIndex) * beats;
            const bool lastBar = barIndex + 1 == section.Chords.size();
            const std::vector<int> pcs = ChordPitchClasses(section.Chords[barIndex]);
            // The last bar looks ahead to the first chord of its own section, as if the section
            // were repeated, and not to the section that follows. front() is valid because this
            // loop runs only when there are chords.
            const std::string& nextChord =
                lastBar ? section.Chords.front() : section.Chords[barIndex + 1];
            const int nextRoot = BassRoot(ChordPitchClasses(nextChord)[0]);
            const std::vector<int> voiced = Voice(pcs, 64);
            const int root = BassRoot(pcs[0]);

            // At most four voices, since the module has four pad channels. A five-note chord such
            // as "m9" loses its highest note. The index v picks the channel and the stereo place,
            // and lets JoinHeldPadNotes follow a voice from bar to bar. Pads draw no random
            // numbers.
            if (section.Parts & PartPad)
                for (std::size_t v = 0; v < voiced.size() && v < 4; ++v)
                    out.push_back({bar, static_cast<double>(beats), voiced[v], 0.7, ERole::Pad,
                                   static_cast<int>(v)});

            if (section.Parts & PartBass) {
                auto bass = [&](double beat, double length, int note, double velocity) {
                    out.push_back(
                        {bar + beat, length, note, Humanise(random, velocity), ERole::Bass, 0});
                };
                switch (song.Bass) {
                case EBassStyle::None:
                    break;
                case EBassStyle::Drive: {
                    // Semitones above the root for each eighth: over C (48) the bar runs 48, 48,
                    // 60, 48, 48, 55, 60, 55. A three-beat bar uses the first six.
                    const int steps[8] = {0, 0, 12, 0, 0, 7, 12, 7};
                    for (int i = 0; i < beats * 2; ++i)
                        bass(i * 0.5, 0.45, root + steps[i % 8], i % 2 ? 0.7 : 0.9);
                    break;
                }
                case EBassStyle::Walk: {
                    // Measures from the root to the chord's second tone; the + 12 covers tones
                    // that wrapped past 11. For Am, 0 - 9 + 12 gives 3, a minor third. For a sus4
                    // chord it is the fourth instead.
                    const int third = root + ((pcs[1] - pcs[0] + 12) % 12);
                    const int fifth = root + 7;
                    // Ends the bar a semitone from the next root, on the side the line comes from.
                    // From C (48) to D (50) it plays 49; from C to F (41) it plays 42. If the root
                    // stays the same, it comes from a semitone above.
                    const int approach = nextRoot + (nextRoot > root ? -1 : 1);
                    const int line[4] = {root, third, fifth, approach};
                    for (int i = 0; i < beats; ++i)
                        bass(i, 0.9, line[i % 4], i == 0 ? 0.95 : 0.8);
                    break;
                }
                case EBassStyle::Waltz:
                    bass(0, 1.0, root, 0.9);
                    // The fifth on the third beat comes in every second bar, counted afresh in
                    // each section.
                    if (barIndex % 2 == 1)
                        bass(2, 0.9, root + 7, 0.6);
                    break;
                case EBassStyle::Long:
                    bass(0, beats, root, 0.85);
                    break;
                }
            }

            if (section.Parts & PartArp) {
                auto arp = [&](double beat, double length, int note, double velocity) {
                    out.push_back(
                        {bar + beat, length, note, Humanise(random, velocity), ERole::Arp, 0});
                };
                // The arpeggio lies higher than the pad, within 68 to 79, and adds the lowest tone
                // an octave up. C major gives 72, 76, 79 and then 84.
                std::vector<int> up = Voice(pcs, 74);
                up.push_back(up.front() + 12);
                std::vector<int> cycle = up;
                // Comes back down without the top and bottom notes, so neither sounds twice when
                // the cycle repeats: 72, 76, 79, 84, 79, 76. The shapes have at least three tones,
                // so up has at least four entries and the unsigned index stops at 1 without
                // wrapping.
                for (std::size_t i = up.size() - 2; i >= 1; --i)
                    cycle.push_back(up[i]);
                switch (song.Arp) {
                case EArpStyle::None:
                    break;
                case EArpStyle::Sixteenths:
                    // The cycle restarts with each bar. Six steps don't fill sixteen, so over a C
                    // major chord the bar ends on its fourth step, 84.
                    for (int i = 0; i < beats * 4; ++i)
                        arp(i * 0.25, 0.25, cycle[i % cycle.size()], i % 4 == 0 ? 0.8 : 0.55);
                    break;
                case EArpStyle::Eighths:
                    for (int i = 0; i < beats * 2; ++i)
                        arp(i * 0.5, 0.5, cycle[i % cycle.size()], i % 2 == 0 ? 0.75 : 0.55);
                    break;
                case EArpStyle::WaltzChords:
                    // Leaves the first beat to the bass and repeats the pad's voicing on the
                    // others, in the middle register and not in the arpeggio's.
                    for (int beat = 1; beat < beats; ++beat)
                        for (int note : voiced)
                            arp(beat, 0.6, note, 0.45);
                    break;
                case EArpStyle::Sparkle:
                    // One soft note for each two beats, either on the beat or half a beat late,
                    // picked at random from the arpeggio tones and raised an octave.
                    for (int half = 0; half < beats; half += 2)
                        arp(half + (random.Uniform() < 0.5 ? 0 : 0.5), 1.5,
                            up[static_cast<std::size_t>(
                                random.Below(static_cast<int>(up.size())))] +
                                12,
                            0.5);
                    break;
                }
            }

            // The section's flag and the song's style both have to ask for drums: with
            // EDrumStyle::None the call adds nothing.
            if (section.Parts & PartDrums)
                AddDrums(song, bar, lastBar, random, out);

            if (section.Parts & PartJingle) {
                // Quarter notes in three-beat bars, eighths in others, with the eighths between
                // the beats played softer.
                const double step = beats == 3 ? 1.0 : 0.5;
                for (double b = 0; b < beats; b += step)
                    out.push_back({bar + b, 0.25, 60,
                                   Humanise(random, std::fmod(b, 1.0) == 0 ? 0.8 : 0.55),
                                   ERole::Jingle, 0});
            }
        }
        sectionStart += static_cast<double>(section.Chords.size()) * beats;
    }
    // The parts were added one after another, so their times are interleaved only here. A stable
    // sort keeps events on the same beat in the order they were made, which keeps the result
    // repeatable.
    std::stable_sort(out.begin(), out.end(),
                     [](const TNoteEvent& a, const TNoteEvent& b) { return a.Beat < b.Beat; });
    return out;
}

// ---------------------------------------------------------------------------------------------
// Module realisation

namespace {

// Where each channel sits, 0 left to 255 right: the pad voices spread across.
constexpr std::uint8_t ChannelPanning[12] = {128, 96,  168, 128, 80,  176,
                                             104, 152, 128, 136, 176, 80};

// The pad takes four channels, 4 to 7, which is why the kick starts at 8. These numbers also index
// ChannelPanning, so both have to change together.
constexpr int ChannelLead = 0, ChannelCounter = 1, ChannelArp = 2, ChannelBass = 3, ChannelPad = 4,
              ChannelKick = 8, ChannelSnare = 9, ChannelHat = 10, ChannelJingle = 11,
              ModuleChannels = 12;

// Scales the loudest sample to 29000, a little under the 16-bit limit of 32767. The differences in
// level between instruments are lost here, so RoleGain has to set the balance. The starting value
// of 1e-9 avoids a division by zero for silence.
std::vector<std::int16_t> ToPcm16(const std::vector<float>& samples) {
    double loudest = 1e-9;
    for (float s : samples)
        loudest = std::max(loudest, static_cast<double>(std::fabs(s)));
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(samples[i] / loudest * 29000.0));
    return out;
}

// A sustained sound as a seamless loop: three voices detuned by whole cycles across the loop.
TXmInstrument LoopedInstrument(const std::string& name, EVoice voice) {
    // The loop has 128 * 100 = 12800 frames. The voices make 99, 100 and 101 cycles in it, and
    // since these and their harmonics are whole numbers, the last frame leads back into the first
    // without a click. The detuning is 1 %, about 17 cents.
    const int period = 128, cycles = 100;
    const std::size_t frames = static_cast<std::size_t>(period) * cycles;
    std::vector<float> loop(frames, 0.0f);
    for (int detune : {-1, 0, 1}) {
        // The bass keeps a single voice, as detuned low notes would beat and waver in level.
        if (voice == EVoice::Bass && detune != 0)
            continue;
        // The highest partial makes 40 * 101 = 4040 cycles in 12800 frames, below the limit of
        // half the frames, so nothing aliases.
        for (int h = 1; h <= 40; ++h) {
            double amplitude = 0;
            switch (voice) {
            case EVoice::Pad:
                amplitude = 1.0 / h / (1.0 + std::pow(h / 6.0, 2.0));
                break;
            case EVoice::Choir:
                amplitude = (h == 1 ? 1.0 : h == 2 ? 0.5 : h == 3 ? 0.3 : 0.08 / h);
                break;
            case EVoice::Lead:
                // Odd harmonics only, which gives a hollow tone close to a square wave, rolled off
                // around the ninth.
                amplitude = h % 2 ? 1.0 / h / (1.0 + std::pow(h / 9.0, 2.0)) : 0.0;
                break;
            default: // bass
                amplitude = h == 1 ? 1.0 : 0.35 / h / (1.0 + std::pow(h / 4.0, 2.0));
                break;
            }
            if (amplitude == 0)
                continue;
            const double cyclesInLoop = static_cast<double>(h) * (cycles + detune);
            // The phase offset h spreads the partials, so that their peaks don't all line up in
            // one tall spike.
            for (std::size_t i = 0; i < frames; ++i)
                loop[i] += static_cast<float>(amplitude *
                                              std::sin(2 * Pi * cyclesInLoop * i / frames + h));
        }
    }
    TXmInstrument ins;
    ins.Name = name;
    ins.Sample = ToPcm16(loop);
    ins.LoopStart = 0;
    ins.LoopLength = static_cast<std::uint32_t>(frames);
    // One cycle is 128 frames, so the loop sounds middle C (261.63 Hz) when played at 128 *
    // 261.63, about 33488 frames a second.
    TuneXmSample(ins, period * NoteFrequency(60), 60);
    return ins;
}

TXmInstrument OneShotInstrument(const std::string& name, EVoice voice, double rate,
                                double maxSeconds, std::uint64_t seed) {
    // Renders one short note at 72 and lets it ring. A sound longer than maxSeconds is cut and
    // faded over its last fifth: 2.4 s at 22050 is 52920 frames, with a fade over 10584. The drum
    // limits in BuildModule equal the lengths RenderVoice gives those drums, so they stay whole.
    TRandom random(seed);
    std::vector<float> sound = RenderVoice(voice, rate, 72, 0.15, 1.0, random);
    const std::size_t limit = static_cast<std::size_t>(maxSeconds * rate);
    if (sound.size() > limit) {
        sound.resize(limit);
        const std::size_t fade = limit / 5;
        // Counts back from the end: the last frame is multiplied by 0, and the factor rises
        // towards 1 at the start of the fade.
        for (std::size_t i = 0; i < fade; ++i)
            sound[limit - 1 - i] *= static_cast<float>(i) / fade;
    }
    TXmInstrument ins;
    ins.Name = name;
    ins.Sample = ToPcm16(sound);
    TuneXmSample(ins, rate, 72);
    return ins;
}

// Tells the sustained voices from those that die away by themselves. It picks the instrument's
// kind and also decides in BuildModule which parts get key releases; the two must agree, or a
// looped note would sound on.
bool Loops(EVoice voice) {
    return voice == EVoice::Pad || voice == EVoice::Choir || voice == EVoice::Lead ||
           voice == EVoice::Bass;
}

TXmInstrument VoiceInstrument(const std::string& name, EVoice voice, std::uint64_t seed) {
    TXmInstrument ins = Loops(voice) ? LoopedInstrument(name, voice)
                                     : OneShotInstrument(name, voice, 22050, 2.4, seed);
    if (Loops(voice)) {
        // Envelope points are pairs of tick and level, up to 64. The level stays at point 2, the
        // third, while the key is held, and FadeOut then lowers it after the release, faster for
        // larger values. Bass starts at full level, the lead rises in 2 ticks, and pad and choir
        // swell over 14, a little more than two rows of 6 ticks.
        if (voice == EVoice::Bass) {
            ins.VolumeEnvelope = {{0, 64}, {8, 50}, {40, 44}};
            ins.SustainPoint = 2;
            ins.FadeOut = 4000;
        } else if (voice == EVoice::Lead) {
            ins.VolumeEnvelope = {{0, 0}, {2, 64}, {20, 54}};
            ins.SustainPoint = 2;
            ins.FadeOut = 2500;
        } else {
            ins.VolumeEnvelope = {{0, 0}, {14, 64}, {40, 56}};
            ins.SustainPoint = 2;
            ins.FadeOut = 1400;
        }
    }
    return ins;
}

// The balance between the parts, used by both the module and the rendered audio, so a change here
// is heard in both.
double RoleGain(ERole role) {
    switch (role) {
    case ERole::Lead:
        return 0.85;
    case ERole::Counter:
        return 0.55;
    case ERole::Arp:
        return 0.45;
    case ERole::Bass:
        return 0.75;
    case ERole::Pad:
        return 0.3;
    case ERole::Kick:
        return 0.9;
    case ERole::Snare:
        return 0.8;
    case ERole::Hat:
        return 0.3;
    case ERole::Jingle:
        return 0.6;
    }
    return 0.5;
}

int RoleChannel(const TNoteEvent& e) {
    switch (e.Role) {
    case ERole::Lead:
        return ChannelLead;
    case ERole::Counter:
        return ChannelCounter;
    case ERole::Arp:
        return ChannelArp;
    case ERole::Bass:
        return ChannelBass;
    case ERole::Pad:
        // The four pad voices go to channels 4 to 7; the cap keeps a higher voice number off the
        // kick's channel.
        return ChannelPad + std::min(e.Voice, 3);
    case ERole::Kick:
        return ChannelKick;
    case ERole::Snare:
        return ChannelSnare;
    case ERole::Hat:
        return ChannelHat;
    case ERole::Jingle:
        return ChannelJingle;
    }
    return ChannelLead;
}

// Pad chords that hold a note across bars sound as one long note.
std::vector<TNoteEvent> JoinHeldPadNotes(std::vector<TNoteEvent> events) {
    std::vector<TNoteEvent> out;
    // Holds indices and not references, because push_back may move the elements of out.
    std::map<int, std::size_t> lastPad; // voice -> index in out
    for (const TNoteEvent& e : events) {
        if (e.Role == ERole::Pad) {
            auto last = lastPad.find(e.Voice);
            if (last != lastPad.end()) {
                TNoteEvent& held = out[last->second];
                // Joins only when the same voice repeats its note right where the last one ends.
                // From C (60, 64, 67) to Am (60, 64, 69), the two lower voices become notes of 8
                // beats in a four-beat song, while the top voice is struck again.
                if (held.Note == e.Note && std::fabs(held.Beat + held.Length - e.Beat) < 1e-9) {
                    held.Length += e.Length;
                    continue;
                }
            }
            lastPad[e.Voice] = out.size();
        }
        out.push_back(e);
    }
    return out;
}

} // namespace

TXmModule BuildModule(const TSong& song, const TVoicing& voicing, std::uint64_t seed) {
    TXmModule module;
    module.Name = song.Title;
    module.Channels = ModuleChannels;
    module.Speed = 6;
    // In XM a row lasts Speed * 2.5 / Tempo seconds. With 6 ticks a row and the tempo equal to the
    // beats per minute, four rows make one beat: at 120, 0.125 s a row and 0.5 s a beat. The tempo
    // is a whole number, so fractions of Bpm are rounded.
    module.Tempo = static_cast<int>(std::lround(song.Bpm));

    // Cells refer to instruments by position, counted from 1, so this order has to match
    // instrumentOf below.
    module.Instruments.push_back(VoiceInstrument("lead", voicing.Lead, seed + 1));
    module.Instruments.push_back(VoiceInstrument("counter", voicing.Counter, seed + 2));
    module.Instruments.push_back(VoiceInstrument("arp", voicing.Arp, seed + 3));
    module.Instruments.push_back(VoiceInstrument("bass", EVoice::Bass, seed + 4));
    module.Instruments.push_back(VoiceInstrument("pad", voicing.Pad, seed + 5));
    module.Instruments.push_back(OneShotInstrument("kick", EVoice::Kick, 22050, 0.45, seed + 6));
    module.Instruments.push_back(OneShotInstrument("snare", EVoice::Snare, 22050, 0.35, seed + 7));
    module.Instruments.push_back(OneShotInstrument("hat", EVoice::Hat, 22050, 0.12, seed + 8));
    module.Instruments.push_back(OneShotInstrument("jingle", EVoice::Jingle, 22050, 0.5, seed + 9));

    // One pattern a section, 4 rows a beat.
    std::vector<int> sectionFirstRow;
    int row = 0;
    for (const TSection& section : song.Sections) {
        const int rows = static_cast<int>(section.Chords.size()) * song.BeatsPerBar * 4;
        // XM patterns hold at most 256 rows: 16 bars of four beats, or 21 bars of three.
        if (rows > 256)
            throw std::invalid_argument("section too long for one pattern");
        sectionFirstRow.push_back(row);
        module.Patterns.emplace_back(rows, ModuleChannels);
        module.Orders.push_back(static_cast<std::uint8_t>(module.Patterns.size() - 1));
        row += rows;
    }
    const int totalRows = row;
    auto cellAt = [&](int globalRow, int channel) -> TXmCell* {
        if (globalRow < 0 || globalRow >= totalRows)
            return nullptr;
        // upper_bound finds the first section that starts after the row, and the one before it
        // contains the row. With first rows 0, 64 and 128, row 70 belongs to pattern 1, at its row
        // 6.
        std::size_t p = static_cast<std::size_t>(
            std::upper_bound(sectionFirstRow.begin(), sectionFirstRow.end(), globalRow) -
            sectionFirstRow.begin() - 1);
        return &module.Patterns[p].At(globalRow - sectionFirstRow[p], channel, ModuleChannels);
    };

    const std::vector<TNoteEvent> events = JoinHeldPadNotes(Arrange(song, seed));
    auto instrumentOf = [&](ERole role) -> std::uint8_t {
        switch (role) {
        case ERole::Lead:
            return 1;
        case ERole::Counter:
            return 2;
        case ERole::Arp:
            return 3;
        case ERole::Bass:
            return 4;
        case ERole::Pad:
            return 5;
        case ERole::Kick:
            return 6;
        case ERole::Snare:
            return 7;
        case ERole::Hat:
            return 8;
        case ERole::Jingle:
            return 9;
        }
        return 1;
    };
    // Looped instruments sound until they are released, so their parts need key-offs; the drums
    // and other one-shot sounds end by themselves.
    auto releases = [&](ERole role) {
        switch (role) {
        case ERole::Bass:
        case ERole::Pad:
            return true;
        case ERole::Lead:
            return Loops(voicing.Lead);
        case ERole::Counter:
            return Loops(voicing.Counter);
        case ERole::Arp:
            return Loops(voicing.Arp);
        default:
            return false;
        }
    };
    // Notes first, then key releases into the cells that stay free.
    for (const TNoteEvent& e : events) {
        const int channel = RoleChannel(e);
        // Starts are rounded to the nearest sixteenth: beat 2.5 is row 10, and beat 1.33 goes to
        // row 5.
        TXmCell* cell = cellAt(static_cast<int>(std::lround(e.Beat * 4)), channel);
        if (!cell)
            continue;
        const bool drum = e.Role == ERole::Kick || e.Role == ERole::Snare || e.Role == ERole::Hat ||
                          e.Role == ERole::Jingle;
        // Drum samples were rendered and tuned at 72, so that note plays them back at their own
        // speed.
        cell->Note = XmNote(drum ? 72 : e.Note);
        cell->Instrument = instrumentOf(e.Role);
        // modules mix quieter than the rendered streams: lift every part alike
        const double volume = std::clamp(1.5 * e.Velocity * RoleGain(e.Role), 0.0, 1.0);
        // The volume column holds 0x10 to 0x50 for volumes 0 to 64. A pad at velocity 0.7 gives
        // 1.5 * 0.7 * 0.3 = 0.315, or 20 of 64, written as 0x24.
        cell->Volume = static_cast<std::uint8_t>(0x10 + std::lround(volume * 64));
        // a new note takes its sample's panning: set the channel's own place with each one
        cell->Effect = 0x08;
        cell->Param = ChannelPanning[channel];
    }
    for (const TNoteEvent& e : events) {
        if (!releases(e.Role))
            continue;
        TXmCell* cell =
            cellAt(static_cast<int>(std::lround((e.Beat + e.Length) * 4)), RoleChannel(e));
        // A note that starts where another ends already cuts it off, so its cell is left alone.
        // Releases at the end of the song fall outside the rows and get no cell. Only Note is set,
        // so the channel's volume and panning stay as they were.
        if (cell && cell->Note == 0)
            cell->Note = XmKeyOff;
    }
    return module;
}

// ---------------------------------------------------------------------------------------------
// Audio realisation

namespace {

// Place in the stereo picture, -1 left to 1 right.
double RolePan(const TNoteEvent& e) {
    switch (e.Role) {
    case ERole::Counter:
        return -0.35;
    case ERole::Arp:
        return 0.35;
    case ERole::Pad: {
        // The lowest and highest of four voices sit furthest out, with the middle two nearer the
        // centre.
        const double spread[4] = {-0.45, 0.15, -0.15, 0.45};
        return spread[std::clamp(e.Voice, 0, 3)];
    }
    case ERole::Snare:
        return 0.08;
    case ERole::Hat:
        return 0.3;
    case ERole::Jingle:
        return -0.3;
    default:
        return 0;
    }
}

// Frame i becomes samples 2i (left) and 2i + 1 (right); a shorter side is filled up with silence.
std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> out(2 * std::max(left.size(), right.size()), 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i)
        out[2 * i] = left[i];
    for (std::size_t i = 0; i < right.size(); ++i)
        out[2 * i + 1] = right[i];
    return out;
}

} // namespace

std::vector<float> RenderSong(const TSong& song, const TVoicing& voicing, double rate,
                              std::uint64_t seed, int channels) {
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("songs render in mono or stereo");
    // A generator of its own, apart from the one in Arrange, so the choice of sounds here doesn't
    // alter the notes.
    TRandom random(seed ^ 0x5eed);
    const double secondsPerBeat = 60.0 / song.Bpm;
    const double songSeconds = SongBeats(song) * secondsPerBeat;
    std::vector<float> dry[2], send[2], echoSend;

    // Drums come from a few pre-rendered variations each.
    std::map<ERole, std::vector<std::vector<float>>> kit;
    const std::pair<ERole, EVoice> drums[4] = {{ERole::Kick, EVoice::Kick},
                                               {ERole::Snare, EVoice::Snare},
                                               {ERole::Hat, EVoice::Hat},
                                               {ERole::Jingle, EVoice::Jingle}};
    // Rendering four takes once saves synthesising each hit, and choosing among them keeps
    // repeated hits from sounding identical.
    for (auto [role, voice] : drums)
        for (int v = 0; v < 4; ++v)
            kit[role].push_back(RenderVoice(voice, rate, 60, 0.1, 1.0, random));

    for (const TNoteEvent& e : JoinHeldPadNotes(Arrange(song, seed))) {
        const std::size_t start = static_cast<std::size_t>(e.Beat * secondsPerBeat * rate);
        // Velocity is applied here, which is why the voices are rendered at full velocity.
        const double gain = e.Velocity * RoleGain(e.Role);
        double reverbSend = 0.25;
        std::vector<float> sound;
        auto kitSound = kit.find(e.Role);
        if (kitSound != kit.end()) {
            sound = kitSound->second[static_cast<std::size_t>(random.Below(4))];
            reverbSend = e.Role == ERole::Kick ? 0.05 : 0.2;
        } else {
            EVoice voice = EVoice::Bass;
            switch (e.Role) {
            case ERole::Lead:
                voice = voicing.Lead;
                reverbSend = 0.45;
                break;
            case ERole::Counter:
                voice = voicing.Counter;
                reverbSend = 0.5;
                break;
            case ERole::Arp:
                voice = voicing.Arp;
                reverbSend = 0.45;
                break;
            case ERole::Pad:
                voice = voicing.Pad;
                reverbSend = 0.6;
                break;
            // The bass lands here and keeps the voice set above, with little reverb so that the
            // low end stays clear.
            default:
                reverbSend = 0.05;
                break;
            }
            sound = RenderVoice(voice, rate, e.Note, e.Length * secondsPerBeat, 1.0, random);
        }
        // constant-power panning; mono keeps the centre's level
        const double angle = (RolePan(e) + 1.0) * Pi / 4.0;
        const double sides[2] = {channels == 2 ? std::cos(angle) * std::sqrt(2.0) : 1.0,
                                 std::sin(angle) * std::sqrt(2.0)};
        for (int c = 0; c < channels; ++c) {
            // MixInto lengthens the buffers as needed, so notes may ring past the song's end until
            // the resize below.
            MixInto(dry[c], sound, start, gain * sides[c]);
            MixInto(send[c], sound, start, gain * reverbSend * sides[c]);
        }
        // Only the two melodic voices feed the echo, through one unpanned buffer that both sides
        // share.
        if (e.Role == ERole::Lead || e.Role == ERole::Counter)
            MixInto(echoSend, sound, start, gain * 0.5);
    }
    for (int c = 0; c < channels; ++c) {
        // the right side's reverb and echo differ a little from the left's: width
        MixInto(dry[c], Reverb(send[c], rate, 0.86, 0.35, c * 23), 0, 0.9);
        // At 120 beats a minute the left side repeats after 0.375 s and the right after 0.25 s;
        // mono uses the left setting.
        MixInto(dry[c], Echo(echoSend, rate, secondsPerBeat * (c ? 0.5 : 0.75), 0.35), 0, 0.25);
        // Cuts or fills both sides to the song's length plus two seconds of ring-out, so they end
        // together.
        dry[c].resize(static_cast<std::size_t>((songSeconds + 2.0) * rate), 0.0f);
    }
    std::vector<float> out = channels == 2 ? Interleave(dry[0], dry[1]) : dry[0];
    // headroom for the overshoot of lossy encoders
    Master(out, 0.8);
    return out;
}
