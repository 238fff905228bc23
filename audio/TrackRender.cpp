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
    // Where the next read or write starts; it may lie past the end of Bytes after a seek.
    sf_count_t Position = 0;
};

sf_count_t GrowingLength(void* user) {
    return static_cast<sf_count_t>(static_cast<TGrowingFile*>(user)->Bytes.size());
}

// Moves Position relative to the start, the current place or, for any other whence, the end. With
// 100 bytes held, an offset of -10 from the end gives 90.
sf_count_t GrowingSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->Position
                                                 : static_cast<sf_count_t>(file->Bytes.size());
    // A place before the start is refused and Position stays as it was.
    if (base + offset < 0) {
        return -1;
    }
    file->Position = base + offset;
    return file->Position;
}

sf_count_t GrowingRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<TGrowingFile*>(user);
    const auto size = static_cast<sf_count_t>(file->Bytes.size());
    // Position may be past the end, so this test also keeps the subtraction below from going
    // negative.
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
    // A write overwrites what is there and grows the block only for the rest, so an encoder can go
    // back and fill in its header. With 8 bytes held, 10 written at 4 end at 14: four are replaced
    // and the block grows by six. A gap left by a seek past the end is filled with zeros.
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

bool RenderModule(
    const void* data, std::size_t size,
    const std::function<bool(const std::int16_t* samples, std::size_t frames)>& sink) {
    const auto module = audiodecode::TModuleDecoder::Open(data, size);
    if (module == nullptr) {
        return false;
    }
    // Two samples a frame, left and right. The block is reused for each read, so sink must copy
    // what it wants to keep.
    std::int16_t block[2 * ModuleReadFrames];
    std::size_t read = 0;
    // A read of no frames is the end of the play.
    while ((read = module->Read(block, ModuleReadFrames)) > 0) {
        if (!sink(block, read)) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::int16_t>> RenderModule(const void* data, std::size_t size) {
    std::vector<std::int16_t> samples;
    if (!RenderModule(data, size, [&](const std::int16_t* block, std::size_t frames) {
            // Frames are counted per channel pair: a full read of 1024 frames appends 2048
            // samples.
            samples.insert(samples.end(), block, block + 2 * frames);
            return true;
        })) {
        return std::nullopt;
    }
    return samples;
}

// File's address is handed to libsndfile as the callbacks' user data, so the state must not move
// while Sound is open; living on the heap behind State, it does not.
struct TFlacEncoder::TState {
    TGrowingFile File;
    SF_VIRTUAL_IO Io{GrowingLength, GrowingSeek, GrowingRead, GrowingWrite, GrowingTell};
    SNDFILE* Sound = nullptr;
    bool Failed = false;
};

TFlacEncoder::TFlacEncoder() : State(std::make_unique<TState>()) {
    SF_INFO info{};
    info.samplerate = audiodecode::OutputRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    State->Sound = sf_open_virtual(&State->Io, SFM_WRITE, &info, &State->File);
    if (State->Sound == nullptr) {
        // The constructor does not throw for this: Write then answers false and Finish gives an
        // empty file.
        State->Failed = true;
        return;
    }
    double level = 1.0; // the highest compression libsndfile offers
    sf_command(State->Sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
}

TFlacEncoder::~TFlacEncoder() {
    // Sound is still open only when Finish was not called. Closing may write through the
    // callbacks, so it must come before File is destroyed with State.
    if (State->Sound != nullptr) {
        sf_close(State->Sound);
    }
}

bool TFlacEncoder::Write(const std::int16_t* samples, std::size_t frames) {
    if (State->Failed || State->Sound == nullptr) {
        return false;
    }
    // libsndfile counts single samples here, not frames. A short write marks the encoder failed
    // for good.
    const auto count = static_cast<sf_count_t>(2 * frames);
    if (sf_write_short(State->Sound, samples, count) != count) {
        State->Failed = true;
    }
    return !State->Failed;
}

std::vector<std::uint8_t> TFlacEncoder::Finish() {
    if (State->Sound == nullptr) {
        return {};
    }
    // Closing makes libsndfile write out what it still holds and complete the header, so the bytes
    // are taken only afterwards. Clearing Sound keeps the destructor from closing it twice and
    // makes later writes fail.
    const bool closed = sf_close(State->Sound) == 0;
    State->Sound = nullptr;
    if (!closed || State->Failed) {
        return {};
    }
    return std::move(State->File.Bytes);
}

std::vector<std::uint8_t> EncodeFlac(const std::vector<std::int16_t>& samples) {
    TFlacEncoder encoder;
    // An odd last sample is left out, as it makes no whole frame. The result needs no check
    // because Finish gives nothing after a failed write.
    encoder.Write(samples.data(), samples.size() / 2);
    return encoder.Finish();
}
