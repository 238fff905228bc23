// Sound files written into memory with libsndfile's virtual I/O.
#include "SoundWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testsupport {

namespace {

// Encodes samples as a sound file in memory and makes the signals that tests put into such files.
// Both WriteSound overloads end in WriteBlocks, which hands libsndfile the five callbacks below
// and a TGrowingFile as their user pointer. Bytes is the file so far and Position the one offset
// that reads, writes and seeks share. The encoder may seek back to complete a header, so Bytes is
// the finished file only after sf_close.
struct TGrowingFile {
    std::vector<std::uint8_t> Bytes;
    sf_count_t Position = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<TGrowingFile*>(user)->Bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->Position
                                                 : static_cast<sf_count_t>(file->Bytes.size());
    // A target before the start is refused and leaves Position as it was. One past the end is
    // accepted: Read then finds nothing, and Write fills the gap with zeros.
    if (base + offset < 0) {
        return -1;
    }
    file->Position = base + offset;
    return file->Position;
}

sf_count_t Read(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const auto size = static_cast<sf_count_t>(file->Bytes.size());
    // With 100 bytes and Position 90, a request for 20 gets 10. With Position 120 the difference
    // is negative and is raised to 0, so nothing is copied.
    const sf_count_t available = std::max<sf_count_t>(0, std::min(count, size - file->Position));
    if (available > 0) {
        std::memcpy(destination, file->Bytes.data() + file->Position,
                    static_cast<std::size_t>(available));
    }
    file->Position += available;
    return available;
}

sf_count_t Write(const void* source, sf_count_t count, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const auto end = static_cast<std::size_t>(file->Position + count);
    // The file only ever grows here: rewriting 44 header bytes at the start of a 1000-byte file
    // leaves its size at 1000.
    if (end > file->Bytes.size()) {
        file->Bytes.resize(end);
    }
    std::memcpy(file->Bytes.data() + file->Position, source, static_cast<std::size_t>(count));
    file->Position += count;
    return count;
}

sf_count_t Tell(void* user) {
    return static_cast<TGrowingFile*>(user)->Position;
}

} // namespace

namespace {

// Writes frames in blocks (libvorbis fails on one huge write); write(pointer, frames) writes one.
template <typename Sample, typename Writer>
std::vector<std::uint8_t> WriteBlocks(int format, int rate, int channels,
                                      const std::vector<Sample>& samples, const TSoundTags& tags,
                                      Writer write) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // Refuses combinations libsndfile cannot write, and channel counts below 1, before the
    // division by channels further down.
    if (sf_format_check(&info) == 0) {
        return {};
    }
    TGrowingFile file;
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) {
        return {};
    }
    // The tags are set before the first frame because some formats, such as Ogg Vorbis, store them
    // ahead of the sound. If one is refused, the whole result is empty instead of a file without
    // it.
    if ((!tags.Title.empty() && sf_set_string(sound, SF_STR_TITLE, tags.Title.c_str()) != 0) ||
        (!tags.Artist.empty() && sf_set_string(sound, SF_STR_ARTIST, tags.Artist.c_str()) != 0)) {
        sf_close(sound);
        return {};
    }
    // The division drops an incomplete last frame: 7 samples in stereo make 3 frames.
    const auto frames =
        static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    sf_count_t written = 0;
    while (written < frames) {
        const sf_count_t block = std::min<sf_count_t>(4096, frames - written);
        // written counts frames while samples holds single values, hence the factor channels. 5000
        // frames go out as blocks of 4096 and 904.
        if (write(sound, samples.data() + written * channels, block) != block) {
            break;
        }
        written += block;
    }
    // sf_close stands first so that it runs even after a short write. It also flushes the encoder,
    // so its result counts as much as the number of frames.
    if (sf_close(sound) != 0 || written != frames) {
        return {};
    }
    return std::move(file.Bytes);
}

} // namespace

std::vector<std::uint8_t> WriteSound(int format, int rate, int channels,
                                     const std::vector<float>& samples, const TSoundTags& tags) {
    return WriteBlocks(format, rate, channels, samples, tags,
                       [](SNDFILE* sound, const float* frames, sf_count_t count) {
                           return sf_writef_float(sound, frames, count);
                       });
}

std::vector<std::uint8_t> WriteSound(int format, int rate, int channels,
                                     const std::vector<std::int16_t>& samples,
                                     const TSoundTags& tags) {
    // libsndfile's MPEG encoder garbles stereo written as 16-bit integers: give it floats.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        std::vector<float> floats(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Maps the 16-bit range to -1 up to just below 1: -32768 gives -1 and 16384 gives 0.5.
            floats[i] = static_cast<float>(samples[i]) / 32768.0f;
        }
        return WriteSound(format, rate, channels, floats, tags);
    }
    return WriteBlocks(format, rate, channels, samples, tags,
                       [](SNDFILE* sound, const std::int16_t* frames, sf_count_t count) {
                           return sf_writef_short(sound, frames, count);
                       });
}

std::vector<std::int16_t> SineFrames(int rate, int channels, std::size_t frames, double frequency,
                                     double peak, double phase) {
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // With rate 44100, frequency 11025, peak 1000 and phase 0, the samples run 0, 1000, 0,
        // -1000. A peak beyond the 16-bit range is cut flat by the clamp instead of wrapping round
        // in the cast.
        const double value =
            peak * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate + phase);
        const auto sample =
            static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
        for (int c = 0; c < channels; ++c) {
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sample;
        }
    }
    return samples;
}

std::vector<std::uint8_t> MakeFailingMpegFrames(int frames) {
    // 64 kbit/s at 44100 Hz, mono, no CRC: 17 slots of 4 bytes a frame.
    const std::uint8_t header[4] = {0xFF, 0xFF, 0x20, 0xC0};
    constexpr std::size_t frameBytes = 68;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(), header, header + 4);
        out.insert(out.end(), frameBytes - 4, 0xFF); // every allocation 15: illegal in Layer I
    }
    return out;
}

} // namespace testsupport
