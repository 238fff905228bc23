// Rendering modules through the engine's decoder and encoding renders with libsndfile's FLAC.
#include "TrackRender.h"

#include "Decoders.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace {

// libsndfile's virtual I/O over a growing byte block.
struct TGrowingFile {
    std::vector<std::uint8_t> Bytes;
    sf_count_t Position = 0;
};

sf_count_t GrowingLength(void* user) {
    return static_cast<sf_count_t>(static_cast<TGrowingFile*>(user)->Bytes.size());
}

sf_count_t GrowingSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->Position
                                                 : static_cast<sf_count_t>(file->Bytes.size());
    if (base + offset < 0) {
        return -1;
    }
    file->Position = base + offset;
    return file->Position;
}

sf_count_t GrowingRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const auto size = static_cast<sf_count_t>(file->Bytes.size());
    if (count <= 0 || file->Position >= size) {
        return 0;
    }
    const sf_count_t available = std::min(count, size - file->Position);
    std::memcpy(destination, file->Bytes.data() + file->Position,
                static_cast<std::size_t>(available));
    file->Position += available;
    return available;
}

sf_count_t GrowingWrite(const void* source, sf_count_t count, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    if (count <= 0) {
        return 0;
    }
    const auto end = static_cast<std::size_t>(file->Position + count);
    if (end > file->Bytes.size()) {
        file->Bytes.resize(end);
    }
    std::memcpy(file->Bytes.data() + file->Position, source, static_cast<std::size_t>(count));
    file->Position += count;
    return count;
}

sf_count_t GrowingTell(void* user) {
    return static_cast<TGrowingFile*>(user)->Position;
}

} // namespace

std::optional<std::vector<std::int16_t>>
RenderModule(const void* data, std::size_t size,
             const std::function<bool(std::uint64_t frames)>& progress) {
    const auto module = audiodecode::TModuleDecoder::Open(data, size);
    if (module == nullptr) {
        return std::nullopt;
    }
    std::vector<std::int16_t> samples;
    std::uint64_t frames = 0;
    for (;;) {
        const std::size_t at = samples.size();
        samples.resize(at + 2 * ModuleReadFrames);
        const std::size_t read = module->Read(samples.data() + at, ModuleReadFrames);
        samples.resize(at + 2 * read);
        frames += read;
        if (read == 0) {
            break;
        }
        if (progress && !progress(frames)) {
            return std::nullopt;
        }
    }
    return samples;
}

std::vector<std::uint8_t> EncodeFlac(const std::vector<std::int16_t>& samples) {
    TGrowingFile file;
    SF_VIRTUAL_IO io{GrowingLength, GrowingSeek, GrowingRead, GrowingWrite, GrowingTell};
    SF_INFO info{};
    info.samplerate = audiodecode::OutputRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) {
        return {};
    }
    double level = 1.0; // the highest compression libsndfile offers
    sf_command(sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(sound, samples.data(), count) == count;
    if (sf_close(sound) != 0 || !written) {
        return {};
    }
    return std::move(file.Bytes);
}
