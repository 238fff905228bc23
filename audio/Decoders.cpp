// Decoders shared by the engine and the track probe: libopenmpt for modules, libsndfile and
// libsoxr for audio files, all giving s16 stereo at 44100 Hz.
//
// Index:
//   Samples and memory input   float to s16, mixing down, libsndfile reading from memory
//   Modules                    libopenmpt
//   Streams                    libsndfile, resampled by libsoxr
//   MPEG decoder messages      libmpg123 kept quiet
#include "Decoders.h"

#include <dlfcn.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audiodecode {

// --- Samples and memory input ----------------------------------------------------------------

namespace {

// Frames read from the source at a time. SourceBlock and StereoBlock are sized from it, and
// ResampleBlock too, so Fill and CountSourceFrames must not read more than this in one call.
constexpr std::size_t SourceBlockFrames = 2048;

// A float sample in -1..1 as 16 bits: times 32768, clipped, rounded (NaN gives -32768). 16-bit
// sources come back bit for bit.
inline std::int16_t ToSample(float value) {
    float scaled = value * 32768.0f;
    // A comparison with NaN is false, so this line already turns NaN into -32768. Clipping at the
    // top first would give 32767 instead.
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    // The cast cuts toward zero, so half is added away from zero first: 2.5 becomes 3 and -2.5
    // becomes -3. Clipping came before, so the limits hold: 32767.5 is cut to 32767 and -32768.5
    // to -32768.
    return static_cast<std::int16_t>(static_cast<int>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
}

// ToSample over a run of samples, eight at a time where SSE2 is there (rounding to nearest
// even there, which differs only for values exactly halfway).
void ToSamples(const float* source, std::int16_t* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    // Whole groups of eight only; the plain loop below converts the remaining 0 to 7 samples, or
    // everything without SSE2.
    for (; i + 8 <= count; i += 8) {
        // max with NaN in the first operand gives the second: NaN becomes -32768 as above.
        const __m128 a =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(source + i), scale), low), high);
        const __m128 b =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(source + i + 4), scale), low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i) {
        out[i] = ToSample(source[i]);
    }
}

// More than two channels to stereo: the first left, the second right, the others shared by both
// at half weight, scaled so that nothing can exceed full scale.
void MixDown(const float* source, std::size_t frames, std::size_t channels, float* stereo) {
    // Needs channels above 2, since the subtraction is unsigned. With six channels norm is 1 / (1
    // + 0.5 * 4) = 1/3: if every channel is at 1.0, shared is 4 and each side gives (1 + 2) / 3 =
    // 1.0.
    const float norm = 1.0f / (1.0f + 0.5f * static_cast<float>(channels - 2));
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = source + i * channels;
        float shared = 0.0f;
        for (std::size_t c = 2; c < channels; ++c) {
            shared += frame[c];
        }
        stereo[2 * i] = (frame[0] + 0.5f * shared) * norm;
        stereo[2 * i + 1] = (frame[1] + 0.5f * shared) * norm;
    }
}

// libsndfile's virtual I/O over a read-only memory block.
using TMemoryFile = TStreamDecoder::TMemoryFile;

// In all these callbacks user is the TMemoryFile that Open passes to sf_open_virtual.
sf_count_t MemoryLength(void* user) {
    return static_cast<TMemoryFile*>(user)->Size;
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<TMemoryFile*>(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = file->Position;
        break;
    case SEEK_END:
        base = file->Size;
        break;
    default:
        return -1;
    }
    // Refuses a target before the first byte or a sum that would overflow, and leaves Position as
    // it was. With Size 100, SEEK_END and -101 is refused. A target past the end is accepted;
    // MemoryRead then returns 0.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > INT64_MAX - base)) {
        return -1;
    }
    file->Position = base + offset;
    return file->Position;
}

sf_count_t MemoryRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<TMemoryFile*>(user);
    // Position may lie past Size after a seek, so this test also keeps the subtraction below from
    // going negative.
    if (count <= 0 || file->Position >= file->Size) {
        return 0;
    }
    const sf_count_t available = std::min(count, file->Size - file->Position);
    std::memcpy(destination, file->Data + file->Position, static_cast<std::size_t>(available));
    file->Position += available;
    return available;
}

// The file is opened with SFM_READ, so this only fills the slot in the callback table and reports
// that nothing was written.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<TMemoryFile*>(user)->Position;
}

} // namespace

// --- Modules -------------------------------------------------------------------------------

std::unique_ptr<TModuleDecoder> TModuleDecoder::Open(const void* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore,
                                                                nullptr, &error, nullptr, nullptr);
    if (module == nullptr) {
        return nullptr;
    }
    // Play once to the end; no dither, so every render of the same module is identical.
    openmpt_module_set_repeat_count(module, 0);
    openmpt_module_ctl_set_integer(module, "dither", 0);
    // The constructor is private, so std::make_unique cannot be used. From here the decoder owns
    // the module and destroys it.
    return std::unique_ptr<TModuleDecoder>(new TModuleDecoder(module));
}

TModuleDecoder::~TModuleDecoder() {
    openmpt_module_destroy(Module);
}

std::size_t TModuleDecoder::Read(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (BlockTaken == BlockFilled && frames - done >= BlockFrames) {
            // A whole block asked for: rendered straight where it goes.
            BlockTaken = BlockFilled = 0;
            const std::size_t got = openmpt_module_read_interleaved_stereo(
                Module, OutputRate, BlockFrames, out + done * 2);
            done += got;
            if (got < BlockFrames) {
                break;
            }
            continue;
        }
        if (BlockTaken == BlockFilled) {
            BlockTaken = 0;
            BlockFilled = openmpt_module_read_interleaved_stereo(Module, OutputRate, BlockFrames,
                                                                 Block.data());
            if (BlockFilled == 0) {
                break;
            }
        }
        const std::size_t take = std::min(BlockFilled - BlockTaken, frames - done);
        std::copy_n(Block.begin() + static_cast<std::ptrdiff_t>(BlockTaken * 2), take * 2,
                    out + done * 2);
        BlockTaken += take;
        done += take;
    }
    return done;
}

double TModuleDecoder::Seek(std::int32_t order, std::int32_t row) {
    BlockFilled = BlockTaken = 0;
    return openmpt_module_set_position_order_row(Module, order, row);
}

double TModuleDecoder::SeekSeconds(double seconds) {
    BlockFilled = BlockTaken = 0;
    return openmpt_module_set_position_seconds(Module, seconds);
}

double TModuleDecoder::DurationSeconds() const {
    return openmpt_module_get_duration_seconds(Module);
}

std::int32_t TModuleDecoder::PlayableOrders() const {
    const std::int32_t patterns = openmpt_module_get_num_patterns(Module);
    std::int32_t playable = 0;
    for (std::int32_t order = 0; order < openmpt_module_get_num_orders(Module); ++order) {
        // Skip (+++) and end (---) markers are not patterns.
        const std::int32_t pattern = openmpt_module_get_order_pattern(Module, order);
        playable += pattern >= 0 && pattern < patterns ? 1 : 0;
    }
    return playable;
}

std::vector<double> TModuleDecoder::SubsongSeconds() {
    std::vector<double> seconds;
    const std::int32_t count = openmpt_module_get_num_subsongs(Module);
    for (std::int32_t subsong = 0; subsong < count; ++subsong) {
        openmpt_module_select_subsong(Module, subsong);
        seconds.push_back(openmpt_module_get_duration_seconds(Module));
    }
    openmpt_module_select_subsong(Module, 0);
    return seconds;
}

std::string TModuleDecoder::Tag(TTag tag) const {
    const char* text = openmpt_module_get_metadata(Module, tag == TTag::Title ? "title" : "artist");
    if (text == nullptr) {
        return {};
    }
    std::string value(text);
    openmpt_free_string(text);
    return value;
}

// --- Streams -------------------------------------------------------------------------------

std::unique_ptr<TStreamDecoder> TStreamDecoder::Open(const void* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT64_MAX)) {
        return nullptr;
    }
    std::unique_ptr<TStreamDecoder> decoder(new TStreamDecoder());
    decoder->File = std::make_unique<TMemoryFile>();
    decoder->File->Data = static_cast<const std::uint8_t*>(data);
    decoder->File->Size = static_cast<std::int64_t>(size);

    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info{};
    decoder->Sound = sf_open_virtual(&io, SFM_READ, &info, decoder->File.get());
    if (decoder->Sound == nullptr || info.channels <= 0 || info.samplerate <= 0) {
        return nullptr;
    }
    decoder->Rate = info.samplerate;
    decoder->Channels = info.channels;
    decoder->SourceBlock.resize(SourceBlockFrames * static_cast<std::size_t>(info.channels));
    decoder->StereoBlock.resize(SourceBlockFrames * 2);
    if (decoder->Rate != OutputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        decoder->Resampler =
            soxr_create(decoder->Rate, OutputRate, 2, &error, &ioSpec, &quality, nullptr);
        if (decoder->Resampler == nullptr || error != nullptr) {
            return nullptr;
        }
        const double ratio = static_cast<double>(OutputRate) / decoder->Rate;
        decoder->ResampleBlock.resize(
            2 *
            (static_cast<std::size_t>(std::ceil(SourceBlockFrames * std::min(ratio, 64.0))) + 64));
    }
    // Room for what one Fill can hand over, the resampler's flush included, so that decoding
    // while playing never allocates.
    decoder->Pending.reserve(decoder->SourceBlock.size() + 4 * decoder->ResampleBlock.size() +
                             SourceBlockFrames * 4);
    // A header libsndfile accepts but whose first block fails to decode is refused as well.
    if (!decoder->Fill() && sf_error(decoder->Sound) != SF_ERR_NO_ERROR) {
        return nullptr;
    }
    return decoder;
}

std::string TStreamDecoder::Tag(TTag tag) const {
    const char* text = sf_get_string(Sound, tag == TTag::Title ? SF_STR_TITLE : SF_STR_ARTIST);
    return text != nullptr ? std::string(text) : std::string();
}

// Either pointer can be null when Open gave up halfway. File is a member and is destroyed after
// this body, so the callbacks still have their block while sf_close runs.
TStreamDecoder::~TStreamDecoder() {
    if (Resampler != nullptr) {
        soxr_delete(Resampler);
    }
    if (Sound != nullptr) {
        sf_close(Sound);
    }
}

void TStreamDecoder::AppendConverted(const float* source, std::size_t frames,
                                     std::size_t channels) {
    const std::size_t start = Pending.size();
    Pending.resize(start + frames * 2);
    // Taken after the resize, which may move the buffer.
    std::int16_t* out = Pending.data() + start;
    if (channels == 2) {
        ToSamples(source, out, frames * 2);
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = ToSample(source[i]);
        }
    }
}

std::size_t TStreamDecoder::ReadSourceBlock() {
    const sf_count_t got =
        sf_readf_float(Sound, SourceBlock.data(), static_cast<sf_count_t>(SourceBlockFrames));
    if (got <= 0) {
        return 0;
    }
    const auto frames = static_cast<std::size_t>(got);
    SourceFrames += frames;
    if (!HeardSound) {
        const auto end = SourceBlock.begin() +
                         static_cast<std::ptrdiff_t>(frames * static_cast<std::size_t>(Channels));
        HeardSound = std::any_of(SourceBlock.begin(), end, [](float v) { return v != 0.0f; });
    }
    return frames;
}

bool TStreamDecoder::Fill() {
    if (SourceDone) {
        return false;
    }
    const std::size_t frames = ReadSourceBlock();
    if (frames == 0) {
        SourceDone = true;
        if (Resampler != nullptr) {
            // Flush what the resampler still holds.
            std::size_t out = 0;
            do {
                out = 0;
                soxr_process(Resampler, nullptr, 0, nullptr, ResampleBlock.data(),
                             ResampleBlock.size() / 2, &out);
                AppendConverted(ResampleBlock.data(), out, 2);
            } while (out > 0);
        }
        return PendingPosition < Pending.size();
    }
    // One or two channels go on as they are; more are mixed down to stereo first.
    const float* source = SourceBlock.data();
    auto channels = static_cast<std::size_t>(Channels);
    if (channels > 2) {
        MixDown(source, frames, channels, StereoBlock.data());
        source = StereoBlock.data();
        channels = 2;
    }
    if (Resampler == nullptr) {
        AppendConverted(source, frames, channels);
        return true;
    }
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) {
            StereoBlock[2 * i] = StereoBlock[2 * i + 1] = source[i];
        }
        source = StereoBlock.data();
    }
    std::size_t consumed = 0;
    while (consumed < frames) {
        std::size_t used = 0;
        std::size_t out = 0;
        if (soxr_process(Resampler, source + consumed * 2, frames - consumed, &used,
                         ResampleBlock.data(), ResampleBlock.size() / 2, &out) != nullptr) {
            SourceDone = true;
            break;
        }
        AppendConverted(ResampleBlock.data(), out, 2);
        if (used == 0 && out == 0) {
            break; // no progress: never spin
        }
        consumed += used;
    }
    return true;
}

std::size_t TStreamDecoder::Read(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        if (PendingPosition >= Pending.size()) {
            // Emptied only once all of it was handed out; clear keeps the capacity, so later
            // blocks reuse the memory.
            Pending.clear();
            PendingPosition = 0;
            if (!Fill() && PendingPosition >= Pending.size()) {
                break;
            }
            continue;
        }
        // PendingPosition counts samples, while take and done count frames. With 4096 samples
        // pending and position 1000, 1548 frames are available; a request for 2000 takes those,
        // then fills again for the other 452.
        const std::size_t available = (Pending.size() - PendingPosition) / 2;
        const std::size_t take = std::min(available, frames - done);
        std::copy_n(Pending.begin() + static_cast<std::ptrdiff_t>(PendingPosition), take * 2,
                    out + done * 2);
        PendingPosition += take * 2;
        done += take;
    }
    return done;
}

bool TStreamDecoder::Rewind() {
    // Seeks before touching anything else, so a failure leaves the pending output and the counters
    // as they were.
    if (sf_seek(Sound, 0, SEEK_SET) != 0) {
        return false;
    }
    if (Resampler != nullptr) {
        // Drops the input the resampler still holds, which would otherwise be heard at the new
        // start, and makes it usable again after a flush.
        soxr_clear(Resampler);
    }
    Pending.clear();
    PendingPosition = 0;
    SourceDone = false;
    SourceFrames = 0;
    return true;
}

std::optional<std::uint64_t> TStreamDecoder::SeekFrame(std::uint64_t frame) {
    // The source frame of that output frame, rounded down; past the end is the end.
    auto source = static_cast<sf_count_t>(std::min<std::uint64_t>(frame, std::uint64_t{1} << 40) *
                                          static_cast<std::uint64_t>(Rate) / OutputRate);
    std::uint64_t reached = frame;
    if (sf_seek(Sound, source, SEEK_SET) != source) {
        // Past the end: libsndfile refuses, and the end is what the caller asked for.
        source = sf_seek(Sound, 0, SEEK_END);
        if (source < 0) {
            return std::nullopt;
        }
        reached =
            static_cast<std::uint64_t>(source) * OutputRate / static_cast<std::uint64_t>(Rate);
        SourceDone = true;
    } else {
        SourceDone = false;
    }
    if (Resampler != nullptr) {
        soxr_clear(Resampler);
    }
    Pending.clear();
    PendingPosition = 0;
    SourceFrames = static_cast<std::uint64_t>(source);
    return reached;
}

std::uint64_t TStreamDecoder::CountSourceFrames(const std::atomic<bool>* cancel) {
    while (!SourceDone) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            break;
        }
        SourceDone = ReadSourceBlock() == 0;
    }
    return SourceFrames;
}

} // namespace audiodecode

// --- MPEG decoder messages -------------------------------------------------------------------

// libsndfile decodes MPEG audio through libmpg123, whose handles print every decoding error on
// standard error ("[src/libmpg123/layer1.c:...] error: ..."), dozens for one damaged file, and
// libsndfile offers no way to ask for quiet. This definition takes the place of libmpg123's own
// for every caller in the process: it makes the handle with the library's function and sets its
// quiet flag. What such a file holds is judged from what it decodes to (TStreamDecoder::Audible).
extern "C" __attribute__((visibility("default"))) mpg123_handle* mpg123_new(const char* decoder,
                                                                            int* error) {
    using TNew = mpg123_handle* (*)(const char*, int*);
    static const auto original = reinterpret_cast<TNew>(dlsym(RTLD_NEXT, "mpg123_new"));
    if (original == nullptr) {
        if (error != nullptr) {
            *error = MPG123_ERR;
        }
        return nullptr;
    }
    mpg123_handle* handle = original(decoder, error);
    if (handle != nullptr) {
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    }
    return handle;
}
