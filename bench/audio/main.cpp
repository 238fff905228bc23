// Measures the CPU cost of producing 60 seconds of a module and of Ogg Vorbis streams through the
// engine's mixing path, against the bare decoders doing the same work, in the same run; the
// device callback's worst time against its period with three discs playing at once in real time;
// and the silence between two tracks at each change, for every pair of kinds, as the engine's own
// thread plays them through SDL's disk driver while the playback follows it every 20 ms; and the
// main thread's longest step at track changes on a disc with a 20-minute FLAC.
#include "AudioSupport.h"
#include "Bass.h"
#include "ModWriter.h"
#include "Playback.h"
#include "SoundWriter.h"
#include "TrackLength.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t Seconds = 60;
constexpr std::size_t OutputFrames = Seconds * 44100;
constexpr std::size_t BlockFrames = 1024;
constexpr int Repeats = 3;

// Counts the processor time of the calling thread only, so the work being measured has to run on
// that thread. Sleeping, waiting and work done by other threads do not show up here.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The least CPU time of a few runs; run returns the frames it produced.
double Measure(const char* what, const std::function<std::size_t()>& run) {
    // Starts above any real time, so the first run always replaces it. The least of the three runs
    // is kept because interruptions and cold caches can only add time.
    double best = 1e300;
    for (int i = 0; i < Repeats; ++i) {
        const double start = ThreadCpuMilliseconds();
        const std::size_t frames = run();
        best = std::min(best, ThreadCpuMilliseconds() - start);
        // Both sides must deliver exactly 60 * 44100 = 2,646,000 frames. A run that failed or
        // ended early would look cheap and spoil the ratio, so the program stops instead.
        if (frames != OutputFrames) {
            std::fprintf(stderr, "%s produced %zu frames instead of %zu\n", what, frames,
                         OutputFrames);
            std::exit(1);
        }
    }
    return best;
}

// A minute of music-like sound: a few drifting partials and some noise, stereo.
std::vector<std::int16_t> Music(int rate) {
    // The 4096 extra frames keep a stream from running dry before the minute is full. BareStream
    // needs them when it resamples: it never flushes the resampler, so the frames held back inside
    // must be made up by further input.
    const std::size_t frames = Seconds * static_cast<std::size_t>(rate) + 4096;
    std::vector<std::int16_t> samples(frames * 2);
    // The fixed seed gives the same noise on each run of the program, so figures from two runs are
    // about the same material.
    std::mt19937 generator(1);
    std::normal_distribution<double> noise(0.0, 600.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch climbs a semitone every half second and drops an octave every six seconds,
        // which keeps it between 110 and about 208 Hz. At t = 5.9 the exponent is 11/12 - 0; at t
        // = 6 it is 12/12 - 1 = 0, back at 110 Hz.
        const double base = 110.0 * std::pow(2.0, std::floor(t * 2.0) / 12.0 - std::floor(t / 6.0));
        double value = 0.0;
        for (int partial = 1; partial <= 5; ++partial) {
            // The five partials add up to at most 4000 * (1 + 1/2 + 1/3 + 1/4 + 1/5), about 9133.
            // With noise of deviation 600 on top, the sum stays far inside the 16-bit range, so
            // the casts below need no clamping.
            value += 4000.0 / partial * std::sin(2.0 * M_PI * base * partial * t);
        }
        samples[2 * i] = static_cast<std::int16_t>(value + noise(generator));
        samples[2 * i + 1] = static_cast<std::int16_t>(0.8 * value + noise(generator));
    }
    return samples;
}

// --- The engine ---------------------------------------------------------------------------------

std::size_t EngineRun(const std::vector<std::uint8_t>& data, bool module) {
    const HCHANNEL channel =
        module ? BASS_MusicLoad(TRUE, data.data(), 0, static_cast<std::uint32_t>(data.size()), 1)
               : BASS_StreamCreateFile(TRUE, data.data(), 0,
                                       static_cast<std::uint32_t>(data.size()), 1);
    // Returning no frames makes Measure report the material by name and end the program.
    if (channel == 0) {
        return 0;
    }
    module ? BASS_MusicPlayEx(channel, 0, -1, TRUE) : BASS_StreamPlay(channel, FALSE, 4);
    std::vector<std::int16_t> block(BlockFrames * 2);
    std::size_t done = 0;
    while (done < OutputFrames) {
        const std::size_t frames = std::min(BlockFrames, OutputFrames - done);
        // Mixes on this thread in place of the device callback, which is what lets the thread
        // clock see the cost. The last block is shorter: 2583 full blocks leave 1008 frames.
        BassAttachedEngine()->Render(block.data(), frames);
        done += frames;
    }
    // Asks the channel how far it got instead of returning done, which would reach the full count
    // even if the channel had fallen silent early. A stereo 16-bit frame is 4 bytes. The position
    // must be read before the channel is freed.
    const QWORD played = BASS_ChannelGetPosition(channel) / 4;
    module ? BASS_MusicFree(channel) : BASS_StreamFree(channel);
    return static_cast<std::size_t>(played);
}

// --- The bare decoders --------------------------------------------------------------------------

std::size_t BareModule(const std::vector<std::uint8_t>& data) {
    testsupport::TModuleRender module(data);
    std::vector<std::int16_t> block(BlockFrames * 2);
    std::size_t done = 0;
    while (done < OutputFrames) {
        const std::size_t got =
            module.Read(block.data(), std::min(BlockFrames, OutputFrames - done));
        // No more frames means the module ended; the short count then fails the check in Measure.
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

// The user data behind the libsndfile callbacks: a read position over bytes it does not own. Both
// the vector and this struct have to stay alive until sf_close.
struct TMemory {
    const std::vector<std::uint8_t>* Bytes;
    sf_count_t Position = 0;
};

// Fills in the callback table that lets libsndfile read from memory, so no file access enters the
// figures. The lambdas capture nothing, as they must convert to plain C function pointers; their
// state comes in through user.
SF_VIRTUAL_IO MemoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) {
        return static_cast<sf_count_t>(static_cast<TMemory*>(user)->Bytes->size());
    };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* memory = static_cast<TMemory*>(user);
        const auto size = static_cast<sf_count_t>(memory->Bytes->size());
        memory->Position = whence == SEEK_SET   ? offset
                           : whence == SEEK_CUR ? memory->Position + offset
                                                : size + offset;
        return memory->Position;
    };
    io.read = [](void* destination, sf_count_t count, void* user) {
        auto* memory = static_cast<TMemory*>(user);
        const auto size = static_cast<sf_count_t>(memory->Bytes->size());
        // Cuts a read down to what is left: with 1000 bytes and the position at 900, a request for
        // 4096 gets 100. At or past the end it gives 0, which libsndfile takes as the end of the
        // file.
        const sf_count_t available =
            std::max<sf_count_t>(0, std::min(count, size - memory->Position));
        std::memcpy(destination, memory->Bytes->data() + memory->Position,
                    static_cast<std::size_t>(available));
        memory->Position += available;
        return available;
    };
    // Sounds are opened with SFM_READ only, so there is nothing to write.
    io.write = [](const void*, sf_count_t, void*) { return sf_count_t{0}; };
    io.tell = [](void* user) { return static_cast<TMemory*>(user)->Position; };
    return io;
}

// Decodes a minute the way a minimal program would: straight to 16-bit at 44100 Hz, otherwise
// through floats and soxr. Returns 0 if the sound cannot be opened or is not stereo, since the
// block sizes and offsets below assume two channels.
std::size_t BareStream(const std::vector<std::uint8_t>& data) {
    TMemory memory{&data};
    SF_VIRTUAL_IO io = MemoryIo();
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (sound == nullptr || info.channels != 2) {
        return 0;
    }
    std::size_t done = 0;
    if (info.samplerate == 44100) {
        std::vector<std::int16_t> block(BlockFrames * 2);
        while (done < OutputFrames) {
            const auto want = static_cast<sf_count_t>(std::min(BlockFrames, OutputFrames - done));
            const sf_count_t got = sf_readf_short(sound, block.data(), want);
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    } else {
        // Interleaved floats go in and interleaved 16-bit samples come out, so the resampler also
        // does the final conversion.
        const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_t resampler =
            soxr_create(info.samplerate, 44100, 2, nullptr, &ioSpec, &quality, nullptr);
        std::vector<float> in(BlockFrames * 2);
        // Room for 2048 output frames per call. 1024 frames at 48000 Hz become about 941 at 44100
        // Hz, so a block normally fits with space to spare.
        std::vector<std::int16_t> out(BlockFrames * 4);
        while (done < OutputFrames) {
            const sf_count_t got = sf_readf_float(sound, in.data(), BlockFrames);
            if (got <= 0) {
                break;
            }
            std::size_t consumed = 0;
            // soxr may take only part of the input in one call, so the rest is offered again.
            // Offsets count samples, hence two per consumed frame.
            while (consumed < static_cast<std::size_t>(got)) {
                std::size_t used = 0;
                std::size_t produced = 0;
                soxr_process(resampler, in.data() + consumed * 2,
                             static_cast<std::size_t>(got) - consumed, &used, out.data(),
                             out.size() / 2, &produced);
                consumed += used;
                done += produced;
            }
        }
        soxr_delete(resampler);
        // The last block can carry done past the minute, as the loop checks only between reads.
        // The surplus is cut so the count matches what Measure expects.
        done = std::min(done, OutputFrames);
    }
    sf_close(sound);
    return done;
}

// --- Real time -----------------------------------------------------------------------------------

TSongInfo Track(std::int32_t kind, const std::vector<std::uint8_t>& data) {
    TSongInfo song;
    song.Data = data;
    song.DataSize = static_cast<std::int32_t>(data.size());
    // In this program 0 goes with modules and 1 with sound files read as streams.
    song.Kind = kind;
    song.Loaded = true;
    return song;
}

// Plays for the given time, the playbacks followed every 20 ms as the player does.
void Follow(std::vector<TPlayback*> playbacks, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        // The pointers are borrowed; the caller keeps the playbacks alive for the whole time.
        for (TPlayback* playback : playbacks) {
            playback->Poll();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Opens an engine of its own on SDL's dummy driver, which makes no sound but still asks for
// buffers at the pace of a device. The callback therefore runs on the engine's side while this
// thread only polls.
void CallbackTimes(const std::vector<TSongInfo>& tracks) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TAudioEngine engine;
    if (engine.Open() != TAudioError::None) {
        std::fprintf(stderr, "no dummy device\n");
        std::exit(1);
    }
    // Each playback sits behind a unique_ptr so that the raw pointers in followed stay valid when
    // this vector grows.
    std::vector<std::unique_ptr<TPlayback>> playbacks;
    std::vector<TPlayback*> followed;
    for (const TSongInfo& track : tracks) {
        playbacks.push_back(std::make_unique<TPlayback>(engine));
        playbacks.back()->Tracks = {track};
        playbacks.back()->TrackCount = 1;
        playbacks.back()->Play();
        followed.push_back(playbacks.back().get());
    }
    // Half a second of running in, then the times are reset, so that starting up and first
    // decoding do not count as the worst callback.
    Follow(followed, std::chrono::milliseconds(500));
    engine.ResetCallbackTimes();
    Follow(followed, std::chrono::seconds(6));
    const double worst = static_cast<double>(engine.WorstCallbackMicroseconds()) / 1000.0;
    const double period = TAudioEngine::DeviceBufferFrames * 1000.0 / 44100.0;
    // The playbacks refer to the engine, so they go before it is closed. The worst time has been
    // read by then, which keeps their teardown out of it.
    playbacks.clear();
    std::printf("callbacks: %llu\n", static_cast<unsigned long long>(engine.CallbackCount()));
    std::printf("callback_worst_ms: %.3f\n", worst);
    std::printf("callback_period_ms: %.1f\n", period);
    // The share of the deadline used by the worst callback: 1.0 would mean it took as long as the
    // buffer lasts, so a real device would be about to run out of sound.
    std::printf("callback_worst_share: %.4f\n", worst / period);
    engine.Close();
}

// The longest run of silent frames between the first sound and the last.
std::size_t LongestSilence(const std::vector<std::int16_t>& samples) {
    // Works on interleaved stereo; a frame is silent only if both samples are zero. Frames 0 5 0 0
    // 7 0 lose the silence at both ends and give 2. If everything is silent, first ends at the
    // size and last at 0, so the loop below is skipped and the result is 0.
    std::size_t first = 0;
    while (first + 1 < samples.size() && samples[first] == 0 && samples[first + 1] == 0) {
        first += 2;
    }
    std::size_t last = samples.size();
    while (last >= 2 && samples[last - 1] == 0 && samples[last - 2] == 0) {
        last -= 2;
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = first; i + 1 < last; i += 2) {
        run = samples[i] == 0 && samples[i + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Records each change of track into a raw file through SDL's disk driver, then looks for the
// longest silence in it. Since the tracks themselves hold no silence, any that is found lies at
// the change.
void Gaps() {
    // Tracks that sound from their first frame to their last.
    const auto tone = [](int rate, std::size_t frames) {
        return testsupport::SineFrames(rate, 2, frames, 441, 9000, 0.5);
    };
    // Short tracks keep the waiting short: 30000 frames at 44100 Hz last 0.68 s, and 33000 at
    // 48000 Hz last 0.69 s.
    const auto wav =
        testsupport::WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(44100, 30000));
    const auto flac48 =
        testsupport::WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, tone(48000, 33000));
    const auto module = testsupport::MakeModule(8);
    struct Pair {
        const char* Name;
        std::vector<TSongInfo> Tracks;
        // The track to start on. Starting on the last one, 1, makes the playback wrap round to 0.
        std::int32_t First;
    };
    const Pair pairs[] = {
        {"stream_to_stream", {Track(1, wav), Track(1, wav)}, 0},
        {"stream_to_resampled_stream", {Track(1, wav), Track(1, flac48)}, 0},
        {"module_to_module", {Track(0, module), Track(0, module)}, 0},
        {"module_to_stream", {Track(0, module), Track(1, wav)}, 0},
        {"stream_to_module", {Track(1, wav), Track(0, module)}, 0},
        {"wrap_last_to_first", {Track(1, wav), Track(0, module)}, 1},
    };
    const auto file = std::filesystem::temp_directory_path() / "musicdisc-bench-gaps.raw";
    for (const Pair& pair : pairs) {
        // The driver, its file and its delay are read from the environment, so they must be set
        // before the engine opens the device.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        // Milliseconds the disk driver waits for each buffer. It paces the writing, which leaves
        // the polling time to follow the change.
        setenv("SDL_DISKAUDIODELAY", "40", 1);
        TAudioEngine engine;
        if (engine.Open() != TAudioError::None) {
            std::fprintf(stderr, "no disk device\n");
            std::exit(1);
        }
        {
            // The inner scope ends the playback before the engine it refers to is closed.
            TPlayback playback(engine);
            playback.Tracks = pair.Tracks;
            playback.TrackCount = 2;
            playback.CurrentTrack = pair.First;
            playback.Play();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Poll moves CurrentTrack on, so the loop ends soon after the change. The ten seconds
            // keep a change that never comes from hanging the benchmark.
            while (playback.CurrentTrack == pair.First &&
                   std::chrono::steady_clock::now() < until) {
                Follow({&playback}, std::chrono::milliseconds(20));
            }
            // Lets some of the second track reach the file. Without sound after the change,
            // LongestSilence would trim the gap away as trailing silence.
            Follow({&playback}, std::chrono::milliseconds(100));
            playback.Stop();
        }
        engine.Close();
        // Read only after Close, when the driver has finished with the file. The bytes are taken
        // as 16-bit stereo in the machine's own byte order.
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        std::printf("gap_frames_%s: %zu\n", pair.Name, LongestSilence(samples));
    }
    std::filesystem::remove(file);
}

// The main thread's work at track changes on a disc with a 20-minute FLAC: what a frame around the
// change has to wait for. The length that the media controls show is worked out on a thread of
// its own; how long that takes is printed beside, as what the main thread once spent there.
void TrackChange() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // 20 minutes of mono at 22050 Hz, 26,460,000 samples. The low rate and single channel keep the
    // material smaller without shortening the playing time.
    const std::size_t longFrames = 20 * 60 * 22050;
    std::vector<std::int16_t> tone(longFrames);
    for (std::size_t i = 0; i < longFrames; ++i) {
        tone[i] = static_cast<std::int16_t>(3000.0 * std::sin(static_cast<double>(i) * 0.05));
    }
    const auto flac = testsupport::WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, tone);
    tone = {};
    const auto wav = testsupport::WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                             testsupport::SineFrames(44100, 2, 22050, 441, 9000));
    TAudioEngine engine;
    if (engine.Open() != TAudioError::None) {
        std::fprintf(stderr, "no dummy device\n");
        std::exit(1);
    }
    TPlayback playback(engine);
    // The order matters: the short WAV brings on a natural change within half a second, the FLAC
    // is the costly neighbour, and the module gives NextTrack somewhere to go.
    playback.Tracks = {Track(1, wav), Track(1, flac), Track(0, testsupport::MakeModule(8))};
    playback.TrackCount = 3;
    // Measures wall time, not processor time as Measure does, because a main thread that waits on
    // a lock or another thread holds up the frame just as much.
    const auto timed = [](const std::function<void()>& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    double longest = 0.0;
    longest = std::max(longest, timed([&] { playback.Play(); })); // prepares the FLAC
    // The half-second stream ends; the FLAC takes over and the module is prepared.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The poll that notices the change is itself timed, and it is the last one here, since it
    // moves CurrentTrack off 0.
    while (playback.CurrentTrack == 0 && std::chrono::steady_clock::now() < until) {
        longest = std::max(longest, timed([&] { playback.Poll(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Noted before the manual changes below move CurrentTrack again. A "no" in the output means
    // the natural change did not happen in time, so the longest step does not cover it.
    const bool followed = playback.CurrentTrack == 1;
    longest = std::max(longest, timed([&] { playback.NextTrack(); }));     // FLAC to module
    longest = std::max(longest, timed([&] { playback.PreviousTrack(); })); // onto the FLAC
    // One more poll, so that work left over from the change onto the FLAC is counted too.
    longest = std::max(longest, timed([&] { playback.Poll(); }));
    playback.Stop();
    engine.Close();
    const double length = timed([&] { TrackLengthMicroseconds(TTrackData(flac), 1); });
    std::printf("track_change_followed: %s\n", followed ? "yes" : "no");
    std::printf("track_change_main_thread_longest_ms: %.2f\n", longest);
    std::printf("twenty_minute_flac_length_off_main_thread_ms: %.1f\n", length);
}

} // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TAudioEngine sound; // behind the C-style calls, as code written to them uses it
    // Ties the C-style calls to the engine above; EngineRun reaches the same one through
    // BassAttachedEngine. Declared after the engine, it is destroyed before it.
    const TBassAttachment attachment(sound);
    if (BASS_Init(-1, 44100, 32, nullptr) == FALSE) {
        std::fprintf(stderr, "the engine did not start (error %u)\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_Stop(); // this thread mixes, the device stays silent

    // 8 orders of a 64-row pattern: 61.44 s.
    const auto module = testsupport::MakeModule(64, 8);
    const auto ogg44100 =
        testsupport::WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, Music(44100));
    const auto ogg48000 =
        testsupport::WriteSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, Music(48000));
    if (ogg44100.empty() || ogg48000.empty()) {
        std::fprintf(stderr, "libsndfile could not write Ogg Vorbis\n");
        return 1;
    }

    // Data points at vectors that live in main until the end, so the measuring lambdas can use
    // them without copying.
    struct Material {
        const char* Name;
        const std::vector<std::uint8_t>* Data;
        bool Module;
    };
    const Material materials[] = {
        {"module", &module, true},
        {"ogg_44100", &ogg44100, false},
        {"ogg_48000_resampled", &ogg48000, false},
    };
    double engineTotal = 0.0;
    double bareTotal = 0.0;
    for (const Material& material : materials) {
        // Engine and bare decoder run right after each other on the same bytes, so the state of
        // the machine affects both about equally.
        const double engine =
            Measure(material.Name, [&] { return EngineRun(*material.Data, material.Module); });
        const double bare = Measure(material.Name, [&] {
            return material.Module ? BareModule(*material.Data) : BareStream(*material.Data);
        });
        std::printf("%s_engine_cpu_ms: %.1f\n", material.Name, engine);
        std::printf("%s_bare_cpu_ms: %.1f\n", material.Name, bare);
        std::printf("%s_ratio: %.3f\n", material.Name, engine / bare);
        engineTotal += engine;
        bareTotal += bare;
    }
    // The C-style engine is shut down first, as the remaining measurements open engines of their
    // own.
    BASS_Free();
    CallbackTimes({Track(0, module), Track(1, ogg44100), Track(1, ogg48000)});
    Gaps();
    TrackChange();
    std::printf("seconds_of_audio_each: %zu\n", Seconds);
    std::printf("engine_cpu_ms: %.1f\n", engineTotal);
    std::printf("bare_cpu_ms: %.1f\n", bareTotal);
    // The ratio of the sums, not the mean of the ratios, so costly materials weigh more. 10 ms
    // against 5 and 100 against 100 would give 110 / 105 = 1.048, not 1.5.
    std::printf("ratio: %.3f\n", engineTotal / bareTotal);
    return 0;
}
