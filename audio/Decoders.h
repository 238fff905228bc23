// Decoders shared by the engine and the track probe: tracker modules through libopenmpt, audio
// files through libsndfile (resampled by libsoxr when not at 44100 Hz). Both produce interleaved
// signed 16-bit stereo frames at 44100 Hz.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct openmpt_module;
struct sf_private_tag;
struct soxr;

namespace audiodecode {

constexpr int OutputRate = 44100;

// The texts a track may name itself by.
enum class TTag { Title, Artist };

class TDecoder {
public:
    virtual ~TDecoder() = default;
    // Fills up to frames stereo frames; fewer only at the end, 0 once the end has passed.
    virtual std::size_t Read(std::int16_t* out, std::size_t frames) = 0;
};

// libopenmpt renders a module slightly differently with the number of frames asked for at a time,
// so this decoder always asks for BlockFrames and hands them out as asked: the sound is the same
// whatever the device's buffer, and equal to libopenmpt's own command-line render.
class TModuleDecoder final : public TDecoder {
public:
    static constexpr std::size_t BlockFrames = 1024;

    // nullptr when libopenmpt refuses the data. The data is copied.
    static std::unique_ptr<TModuleDecoder> Open(const void* data, std::size_t size);
    ~TModuleDecoder() override;

    std::size_t Read(std::int16_t* out, std::size_t frames) override;
    // Moves to order/row; returns the position reached in seconds.
    double Seek(std::int32_t order, std::int32_t row);
    // Moves to a time in seconds (libopenmpt's own positioning); returns the position reached.
    double SeekSeconds(double seconds);
    // libopenmpt's estimate of the length; the real end is where Read returns 0.
    double DurationSeconds() const;
    // The entries of the order list that play a pattern; 0 when the module has nothing to play.
    std::int32_t PlayableOrders() const;
    // The estimated length of each subsong, the first (the one Read plays) first. Leaves the
    // decoder at the start of the first.
    std::vector<double> SubsongSeconds();
    // The module's own title or artist as UTF-8, empty when it names none.
    std::string Tag(TTag tag) const;

private:
    explicit TModuleDecoder(openmpt_module* module) : Module(module) {}
    openmpt_module* Module;
    std::array<std::int16_t, BlockFrames * 2> Block{}; // the last block rendered
    std::size_t BlockFilled = 0;                       // frames in Block
    std::size_t BlockTaken = 0;                        // frames of Block handed out
};

class TStreamDecoder final : public TDecoder {
public:
    // nullptr when libsndfile refuses the data. The data is read while the decoder lives.
    static std::unique_ptr<TStreamDecoder> Open(const void* data, std::size_t size);
    ~TStreamDecoder() override;

    std::size_t Read(std::int16_t* out, std::size_t frames) override;
    // Back to the first frame; false when the source cannot seek.
    bool Rewind();
    // To the output frame (at 44100 Hz) nearest below the given one that the source has, the
    // resampler flushed; at or past the source's end the next Read gives 0. Gives the output frame
    // reached (the end's, past it); nothing when the source cannot seek, and the decoder is then
    // where it was.
    std::optional<std::uint64_t> SeekFrame(std::uint64_t frame);
    // Decodes the rest of the source without converting it; returns all frames read from the
    // source since the start, the only trustworthy length. Stops early, with what it counted,
    // once cancel is set.
    std::uint64_t CountSourceFrames(const std::atomic<bool>* cancel = nullptr);
    // Whether a sample other than zero was decoded so far (after CountSourceFrames: anywhere).
    bool Audible() const { return HeardSound; }
    // The file's title or artist (Vorbis comments, ID3 tags, WAV INFO) as its bytes, empty when
    // it names none.
    std::string Tag(TTag tag) const;
    int SourceRate() const { return Rate; }
    int SourceChannels() const { return Channels; }

    struct TMemoryFile {
        const std::uint8_t* Data = nullptr;
        std::int64_t Size = 0;
        std::int64_t Position = 0;
    };

private:
    TStreamDecoder() = default;
    bool Fill(); // decodes the next block into Pending; false at the end
    // Reads the next source block into SourceBlock; the frames read, 0 at the end.
    std::size_t ReadSourceBlock();
    // Appends frames of one or two interleaved float channels as s16 stereo.
    void AppendConverted(const float* source, std::size_t frames, std::size_t channels);

    std::unique_ptr<TMemoryFile> File; // stable address for the virtual I/O callbacks
    sf_private_tag* Sound = nullptr;
    soxr* Resampler = nullptr;
    int Rate = 0;
    int Channels = 0;
    bool SourceDone = false;
    bool HeardSound = false;
    std::uint64_t SourceFrames = 0;
    std::vector<float> SourceBlock;    // interleaved source frames as read
    std::vector<float> StereoBlock;    // the same frames as stereo
    std::vector<float> ResampleBlock;  // resampler output
    std::vector<std::int16_t> Pending; // converted output not yet handed out
    std::size_t PendingPosition = 0;   // in samples
};

} // namespace audiodecode
