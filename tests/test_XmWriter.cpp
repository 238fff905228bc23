// The module writer, checked by what libopenmpt reads and plays from its output.
#include "Synth.h"
#include "XmWriter.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <map>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Builds small modules in memory, turns them into bytes with WriteXm and gives those bytes to
// libopenmpt, so that an independent reader judges the output. Pitch is checked by rendering audio
// and counting its zero crossings; layout and playing time by asking the loaded module.
// SineInstrument supplies the sample, and OneNoteModule is the base that the pitch, speed and
// refusal tests use or alter. The buffer here swallows the loader's log: overflow reports success
// and stores nothing.
class TNullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

std::unique_ptr<openmpt::module> Load(const std::string& bytes) {
    // libopenmpt may write to the log for as long as the module lives, so both objects are static
    // and outlive the returned pointer. The buffer comes first because the stream points to it.
    static TNullBuffer nothing;
    static std::ostream quiet(&nothing);
    return std::make_unique<openmpt::module>(bytes.data(), bytes.size(), quiet,
                                             std::map<std::string, std::string>{});
}

// One looped sine cycle, tuned so that each note sounds at its own pitch.
TXmInstrument SineInstrument() {
    const int period = 64;
    TXmInstrument ins;
    ins.Name = "sine";
    for (int i = 0; i < period; ++i)
        ins.Sample.push_back(
            static_cast<std::int16_t>(std::lround(20000 * std::sin(2 * Pi * i / period))));
    // The loop is exactly one cycle, so its end joins its start without a jump that would add
    // crossings.
    ins.LoopLength = period;
    // One cycle is 64 frames, so 64 * 261.63 = about 16744 frames a second sounds middle C, note
    // 60.
    TuneXmSample(ins, period * NoteFrequency(60), 60);
    return ins;
}

TXmModule OneNoteModule(int midiNote) {
    TXmModule module;
    module.Name = "pitch";
    module.Channels = 2;
    // A row lasts 6 * 2.5 / 125 = 0.12 s, so the 64 rows run for 7.68 s, well past the second that
    // gets rendered.
    module.Speed = 6;
    module.Tempo = 125;
    module.Instruments.push_back(SineInstrument());
    module.Patterns.emplace_back(64, 2);
    TXmCell& cell = module.Patterns[0].At(0, 0, 2);
    cell.Note = XmNote(midiNote);
    // Instrument numbers in cells count from 1; this is Instruments[0].
    cell.Instrument = 1;
    cell.Volume = 0x50;
    module.Orders = {0};
    return module;
}

// Frequency from the rising zero crossings of a mono render.
double MeasuredFrequency(openmpt::module& module, int rate, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
    module.read(rate, samples.size(), samples.data());
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1 + rate / 10; i < samples.size(); ++i) // skip the attack
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // One crossing bounds no full cycle and would divide by zero below. Returning 0 makes the
    // caller's ratio miss its tolerance.
    if (crossings < 2)
        return 0;
    // n crossings enclose n - 1 cycles: 396 crossings over 43091 frames at 48000 Hz give 395 *
    // 48000 / 43091 = 440 Hz.
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

} // namespace

TEST(XmWriter, NotesSoundAtTheirPitch) {
    // midi note, expected frequency in Hz
    const std::pair<int, double> cases[] = {{48, 130.81}, {60, 261.63}, {69, 440.0}, {84, 1046.5}};
    for (auto [note, frequency] : cases) {
        auto module = Load(WriteXm(OneNoteModule(note)));
        module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 8);
        const double measured = MeasuredFrequency(*module, 48000, 1.0);
        // The tolerance is about 5 cents, while a neighbouring semitone is off by about 6 percent,
        // so a wrong note can't pass.
        EXPECT_NEAR(measured / frequency, 1.0, 0.003) << "note " << note << " " << measured;
    }
}

TEST(XmWriter, LayoutReadsBack) {
    TXmModule module;
    module.Name = "layout";
    module.Channels = 4;
    module.Speed = 3;
    module.Tempo = 150;
    module.Instruments.push_back(SineInstrument());
    module.Instruments.push_back(SineInstrument());
    module.Instruments[1].Name = "second";
    module.Instruments[1].VolumeEnvelope = {{0, 0}, {10, 64}, {20, 32}};
    module.Instruments[1].SustainPoint = 1;
    module.Patterns.emplace_back(16, 4);
    module.Patterns.emplace_back(32, 4);
    module.Orders = {0, 1, 0};
    // a cell with every field set takes the unpacked form
    TXmCell& full = module.Patterns[1].At(5, 3, 4);
    full = {XmNote(60), 2, 0x30, 0x0C, 0x20};
    module.Patterns[1].At(6, 3, 4).Note = XmKeyOff;
    // The last row of the pattern, with the row before left empty: a shift by one row shows up in
    // the checks of rows 14 and 15.
    module.Patterns[0].At(15, 1, 4) = {XmNote(72), 1, 0, 0, 0};

    auto loaded = Load(WriteXm(module));
    // libopenmpt names octaves one higher than FastTracker 2 did: middle C reads "C-5"; the
    // pitch itself is checked by NotesSoundAtTheirPitch.
    EXPECT_EQ(loaded->get_num_channels(), 4);
    EXPECT_EQ(loaded->get_num_patterns(), 2);
    EXPECT_EQ(loaded->get_num_instruments(), 2);
    EXPECT_EQ(loaded->get_num_orders(), 3);
    EXPECT_EQ(loaded->get_instrument_names()[1], "second");
    EXPECT_EQ(loaded->get_metadata("title"), "layout");
    EXPECT_EQ(loaded->get_pattern_num_rows(1), 32);
    EXPECT_EQ(loaded->format_pattern_row_channel_command(1, 5, 3, openmpt::module::command_note),
              "C-5");
    EXPECT_EQ(loaded->get_pattern_row_channel_command(1, 5, 3, openmpt::module::command_instrument),
              2);
    EXPECT_EQ(loaded->get_pattern_row_channel_command(1, 5, 3, openmpt::module::command_parameter),
              0x20);
    EXPECT_EQ(loaded->format_pattern_row_channel_command(1, 6, 3, openmpt::module::command_note),
              "===");
    EXPECT_EQ(loaded->format_pattern_row_channel_command(0, 15, 1, openmpt::module::command_note),
              "C-6");
    EXPECT_EQ(loaded->format_pattern_row_channel_command(0, 14, 1, openmpt::module::command_note),
              "...");
    // (16 + 32 + 16) rows of 3 ticks at 150 beats a minute
    EXPECT_NEAR(module.DurationSeconds(), 64 * 3 * 2.5 / 150, 1e-9);
    EXPECT_NEAR(loaded->get_duration_seconds(), module.DurationSeconds(), 0.01);
}

TEST(XmWriter, SpeedEffectChangesThePlayingTime) {
    TXmModule module = OneNoteModule(60);
    // Channel 1 keeps the note in channel 0 intact. The expected time doubles from 7.68 s to 15.36
    // s.
    module.Patterns[0].At(0, 1, 2) = {0, 0, 0, 0x0F, 12}; // speed 12 from the first row on
    auto loaded = Load(WriteXm(module));
    EXPECT_NEAR(loaded->get_duration_seconds(), 64 * 12 * 2.5 / 125, 0.01);
}

TEST(XmWriter, RefusesWhatTheFormatCannotHold) {
    TXmModule empty;
    empty.Patterns.emplace_back(64, 8);
    EXPECT_THROW(WriteXm(empty), std::invalid_argument); // no order
    TXmModule wide = OneNoteModule(60);
    wide.Channels = 33;
    EXPECT_THROW(WriteXm(wide), std::invalid_argument);
    TXmModule longPattern = OneNoteModule(60);
    // One row past the 256 that XM allows. The pattern isn't in Orders, so patterns are checked
    // even when they are never played.
    longPattern.Patterns.emplace_back(257, 2);
    EXPECT_THROW(WriteXm(longPattern), std::invalid_argument);
}
