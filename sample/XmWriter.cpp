// Serialisation of extended modules; layout after the XM 1.04 file format.
#include "XmWriter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Builds an extended module in memory as one byte string and computes the tuning and timing values
// that go with it. WriteXm appends the song header, the patterns, the instruments with their
// samples and the optional artist field strictly in order, so the string's end is the only write
// position. PackPattern compresses the cells for it, and the Put helpers fix byte order and field
// widths. XmNote and TuneXmSample convert pitches to XM's numbering before a module is written.
TXmPattern::TXmPattern(int rows, int channels)
    : Rows(rows), Cells(static_cast<std::size_t>(rows) * channels) {}

namespace {

void Put8(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
}
// Low byte first, whatever the host's byte order: 0x0104 becomes 04 01.
void Put16(std::string& out, std::uint32_t v) {
    Put8(out, v);
    Put8(out, v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}
// The field takes exactly width bytes, cutting long text and padding short text with spaces, so
// the fields after it keep their offsets.
void PutText(std::string& out, const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    out += field;
}

// Channels must equal the count the pattern was built with, since it is the row stride into Cells.
std::string PackPattern(const TXmPattern& pattern, int channels) {
    std::string data;
    for (int row = 0; row < pattern.Rows; ++row)
        for (int ch = 0; ch < channels; ++ch) {
            const TXmCell& c = pattern.Cells[static_cast<std::size_t>(row) * channels + ch];
            // The set top bit tells a mask from a plain note byte, which stays at 97 or below. An
            // empty cell is the single byte 80; note 49 with instrument 1 packs to 83 31 01.
            std::uint8_t mask = 0x80;
            if (c.Note)
                mask |= 0x01;
            if (c.Instrument)
                mask |= 0x02;
            if (c.Volume)
                mask |= 0x04;
            if (c.Effect)
                mask |= 0x08;
            if (c.Param)
                mask |= 0x10;
            if (mask == 0x9F) { // all present: the unpacked form is one byte shorter
                Put8(data, c.Note);
                Put8(data, c.Instrument);
                Put8(data, c.Volume);
                Put8(data, c.Effect);
                Put8(data, c.Param);
                continue;
            }
            Put8(data, mask);
            if (c.Note)
                Put8(data, c.Note);
            if (c.Instrument)
                Put8(data, c.Instrument);
            if (c.Volume)
                Put8(data, c.Volume);
            if (c.Effect)
                Put8(data, c.Effect);
            if (c.Param)
                Put8(data, c.Param);
        }
    return data;
}

} // namespace

// A row lasts Speed * 2.5 / Tempo seconds: 0.12 at speed 6 and tempo 125, so 64 rows take 7.68. An
// order without a pattern makes at() throw.
double TXmModule::DurationSeconds() const {
    double seconds = 0;
    for (std::uint8_t order : Orders)
        seconds += Patterns.at(order).Rows * Speed * 2.5 / Tempo;
    return seconds;
}

// The clamp keeps the result off 0 (empty cell) and 97 (key off); MIDI 12 and below give 1, 107
// and above give 96.
std::uint8_t XmNote(int midiNote) {
    // XM note 1 is C-0; middle C (MIDI 60) is C-4, note 49.
    return static_cast<std::uint8_t>(std::clamp(midiNote - 11, 1, 96));
}

void TuneXmSample(TXmInstrument& instrument, double sampleRate, double pitchNote) {
    // With the linear table, C-4 plays a sample at 8363 Hz with relative note and fine tune 0.
    const double semitones = 12.0 * std::log2(sampleRate / 8363.0) + (60.0 - pitchNote);
    // Rounding to the nearest semitone leaves at most half a semitone for the fine tune. A 44100
    // Hz sample with pitch note 60 needs about 28.78 semitones: relative note 29, fine tune -28.
    const double whole = std::round(semitones);
    instrument.RelativeNote = static_cast<std::int8_t>(std::clamp(whole, -96.0, 95.0));
    instrument.FineTune = static_cast<std::int8_t>(
        std::clamp(std::round((semitones - whole) * 128.0), -128.0, 127.0));
}

std::string WriteXm(const TXmModule& module) {
    if (module.Orders.empty() || module.Orders.size() > 256 || module.Patterns.size() > 256 ||
        module.Instruments.size() > 128 || module.Channels < 1 || module.Channels > 32)
        throw std::invalid_argument("module out of the XM format's limits");
    std::string out = "Extended Module: ";
    PutText(out, module.Name, 20);
    Put8(out, 0x1A);
    PutText(out, "musicdisc", 20);
    Put16(out, 0x0104);
    // The header size counts from this field itself: 4 bytes, eight 16-bit values and the 256-byte
    // order table.
    Put32(out, 276);
    Put16(out, static_cast<std::uint32_t>(module.Orders.size()));
    Put16(out, 0); // restart position
    Put16(out, static_cast<std::uint32_t>(module.Channels));
    Put16(out, static_cast<std::uint32_t>(module.Patterns.size()));
    Put16(out, static_cast<std::uint32_t>(module.Instruments.size()));
    Put16(out, 1); // linear frequency table
    Put16(out, static_cast<std::uint32_t>(module.Speed));
    Put16(out, static_cast<std::uint32_t>(module.Tempo));
    // The table has a fixed 256 entries; those past the song's length are zero filler.
    for (std::size_t i = 0; i < 256; ++i)
        Put8(out, i < module.Orders.size() ? module.Orders[i] : 0);

    for (const TXmPattern& pattern : module.Patterns) {
        std::string packed = PackPattern(pattern, module.Channels);
        // A packed cell takes at most 5 bytes, so 256 rows of 32 channels come to 40960 and fit
        // the 16-bit size field.
        if (packed.size() > 0xFFFF || pattern.Rows < 1 || pattern.Rows > 256)
            throw std::invalid_argument("pattern out of the XM format's limits");
        Put32(out, 9);
        Put8(out, 0);
        Put16(out, static_cast<std::uint32_t>(pattern.Rows));
        Put16(out, static_cast<std::uint32_t>(packed.size()));
        out += packed;
    }

    for (const TXmInstrument& ins : module.Instruments) {
        // The instrument header's size, this field included, up to the 22 zero bytes after the
        // fade-out. Adding or dropping a byte in between must change it.
        Put32(out, 263);
        PutText(out, ins.Name, 22);
        Put8(out, 0);
        Put16(out, 1); // one sample
        // Size of the sample header, which runs from the sample length through the second name.
        Put32(out, 40);
        out.append(96, '\0'); // every key plays sample 0
        // Points past the twelfth are dropped; unused slots are still written as zeros to keep the
        // layout fixed.
        const std::size_t points = std::min<std::size_t>(ins.VolumeEnvelope.size(), 12);
        for (std::size_t i = 0; i < 12; ++i) {
            Put16(out, i < points ? ins.VolumeEnvelope[i].Tick : 0);
            Put16(out, i < points ? ins.VolumeEnvelope[i].Value : 0);
        }
        out.append(48, '\0'); // no panning envelope
        Put8(out, static_cast<std::uint32_t>(points));
        Put8(out, 0);
        Put8(out, ins.SustainPoint >= 0 ? static_cast<std::uint32_t>(ins.SustainPoint) : 0);
        Put8(out, 0); // volume loop start
        Put8(out, 0); // volume loop end
        Put8(out, 0);
        Put8(out, 0);
        Put8(out, 0);
        // Bit 0 switches the envelope on and bit 1 its sustain point, so a sustain index without
        // points has no effect.
        std::uint32_t volumeType = points > 0 ? 1u : 0u;
        if (points > 0 && ins.SustainPoint >= 0)
            volumeType |= 2u;
        Put8(out, volumeType);
        Put8(out, 0);
        out.append(4, '\0'); // no auto-vibrato
        Put16(out, ins.FadeOut);
        out.append(22, '\0');

        const std::uint32_t frames = static_cast<std::uint32_t>(ins.Sample.size());
        const bool looped = ins.LoopLength > 0;
        // Length and loop bounds are stored in bytes, hence twice the frame counts.
        Put32(out, frames * 2);
        Put32(out, looped ? ins.LoopStart * 2 : 0);
        Put32(out, looped ? ins.LoopLength * 2 : 0);
        Put8(out, ins.Volume);
        Put8(out, static_cast<std::uint8_t>(ins.FineTune));
        Put8(out, 0x10u | (looped ? 1u : 0u)); // 16-bit, forward loop
        Put8(out, ins.Panning);
        Put8(out, static_cast<std::uint8_t>(ins.RelativeNote));
        Put8(out, 0);
        PutText(out, ins.Name, 22);

        // Deltas start from zero for each sample.
        std::int16_t previous = 0;
        for (std::int16_t s : ins.Sample) {
            // The unsigned difference wraps modulo 65536, so large jumps survive: 30000 to -30000
            // is stored as 5536, and adding that back in 16 bits gives -30000.
            Put16(out, static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) -
                                                  static_cast<std::uint16_t>(previous)));
            previous = s;
        }
    }
    if (!module.Artist.empty()) {
        // The song extension block that trackers append after the samples: the "AUTH" field.
        if (module.Artist.size() > 0xFFFF)
            throw std::invalid_argument("artist too long for its field");
        out += "STPMAUTH";
        Put16(out, static_cast<std::uint32_t>(module.Artist.size()));
        out += module.Artist;
    }
    return out;
}
