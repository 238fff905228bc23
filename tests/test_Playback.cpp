// Tests of the playback state and its operations on the real engine (mixed by the test, or by
// SDL's disk driver where the engine's own thread matters).
#include "AudioSupport.h"
#include "Bass.h"
#include "Decoders.h"
#include "ModWriter.h"
#include "Playback.h"
#include "SoundWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

using THandle = TAudioEngine::THandle;

// The position calls answer with this all-ones value for a channel that no longer exists, so
// comparing a position with it is how the tests see that a channel was freed.
const QWORD Freed = static_cast<QWORD>(-1);

// Kind 0 gets a module's file name and any other kind a WAV name, the unplayable kind 2 included.
// DataSize has to be read before the move, which leaves data empty.
TSongInfo Song(std::int32_t kind, std::vector<std::uint8_t> data, bool loaded = true) {
    TSongInfo song;
    song.Id = kind == 0 ? "track.mod" : "track.wav";
    song.DataSize = static_cast<std::int32_t>(data.size());
    song.Data = std::move(data);
    song.Kind = kind;
    song.Loaded = loaded;
    return song;
}

// Takes interleaved left and right samples. At 44,100 Hz in 16 bits they come out of the mixer
// unchanged at volume 100, so tests can compare what they hear with the source sample by sample.
std::vector<std::uint8_t> WavOf(const std::vector<std::int16_t>& stereo) {
    return WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, stereo);
}

// Four rows of 0.12 s each, about 0.48 s of sound, so its end comes well within the 200 blocks
// that RenderUntilEndMessage mixes.
TSongInfo ModuleSong(bool loaded = true) {
    return Song(0, MakeModule(4), loaded);
}

// 8,000 frames, about 0.18 s, with a peak of 9000. At four bytes a frame the channel ends at byte
// position 32,000.
TSongInfo StreamSong(bool loaded = true) {
    return Song(1, WavOf(SineFrames(44100, 2, 8000, 441, 9000, 0.5)), loaded);
}

// The count is a field of its own beside the vector and has to be set with it. It is taken from
// playback.Tracks because the parameter is empty after the move.
void SetTracks(TPlayback& playback, std::vector<TSongInfo> tracks) {
    playback.Tracks = std::move(tracks);
    playback.TrackCount = static_cast<std::int32_t>(playback.Tracks.size());
}

// Mixes on the calling thread through the engine attached to the C-style calls, and so moves every
// playing channel on by that many frames. Without an engine the expectation fails, the null
// pointer is not followed and the block comes back silent.
std::vector<std::int16_t> Render(std::size_t frames) {
    std::vector<std::int16_t> block(frames * 2);
    TAudioEngine* engine = BassAttachedEngine();
    EXPECT_TRUE(engine != nullptr && engine->Render(block.data(), frames));
    return block;
}

// The position is in bytes of 16-bit stereo, four to a frame: after 1,000 rendered frames it reads
// 4000. PositionFrames, used further down, counts frames instead.
QWORD Position(const TPlayback& playback) {
    return BASS_ChannelGetPosition(playback.CurrentChannel());
}

// End messages as the window gets them: the channel, handed over from the engine's thread.
class TEndMessages {
public:
    // The returned function keeps a pointer to this object, so the object has to outlive the
    // playback that holds it. The tests declare the messages before the playback, which is then
    // destroyed first.
    TPlayback::TEndNotifier Notifier() {
        return [this](THandle channel) {
            {
                // The inner block releases the mutex before the notification, so that the woken
                // thread does not run straight into a lock still held here.
                std::lock_guard lock(Mutex);
                Queue.push_back(channel);
            }
            Arrived.notify_all();
        };
    }
    // Takes the oldest message, waiting for one if need be. On a timeout it returns false and
    // leaves channel as it was.
    bool Take(THandle& channel, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(Mutex);
        // The condition is tested before any waiting, so a message already queued is found even
        // with a timeout of zero, and a wake-up without a message does not end the wait.
        if (!Arrived.wait_for(lock, timeout, [&] { return !Queue.empty(); })) {
            return false;
        }
        channel = Queue.front();
        Queue.pop_front();
        return true;
    }
    std::size_t Count() {
        std::lock_guard lock(Mutex);
        return Queue.size();
    }

private:
    std::mutex Mutex;
    std::condition_variable Arrived;
    std::deque<THandle> Queue;
};

// Mixes until an end message arrives (the engine is halted, so it comes on this thread).
THandle RenderUntilEndMessage(TEndMessages& messages) {
    // The bound of 200 blocks, 204,800 frames or about 4.6 s, turns an end that never comes into a
    // failed expectation instead of an endless loop. The mixing stops with the block that held the
    // end, so up to 1,023 frames of what follows have been mixed as well.
    for (int block = 0; block < 200 && messages.Count() == 0; ++block) {
        Render(1024);
    }
    // Stays 0, which is no channel, if no message came.
    THandle channel = 0;
    EXPECT_TRUE(messages.Take(channel, std::chrono::milliseconds(0)));
    return channel;
}

// With the engine halted, time passes only when a test calls Render, which makes positions and the
// block in which a track ends exact. A failed assertion in SetUp keeps the test body from running.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Session.Started()); }
    TEngineSession Session{TAudioDriver::Halted};
};

} // namespace

// --- Volume ------------------------------------------------------------------------------------

TEST(PlaybackVolume, ScalingTruncatesTowardZero) {
    // The expected value is In * Volume / 100 with the fraction dropped: -19 at 5 gives -0.95 and
    // so 0, and -32768 at 95 gives -31129.6 and so -31129. Rounding down, as a shift does, would
    // give -1 and -31130.
    struct Case {
        std::int32_t Volume;
        std::int16_t In;
        std::int16_t Out;
    };
    const Case cases[] = {
        {100, -3, -3},  {100, 32767, 32767},  {100, -32768, -32768}, {0, 12345, 0},
        {0, -32768, 0}, {50, -3, -1},         {50, -1, 0},           {50, 3, 1},
        {50, 1, 0},     {50, 32767, 16383},   {50, -32768, -16384},  {35, 1000, 350},
        {5, -19, 0},    {95, -32768, -31129},
    };
    for (const Case& test : cases) {
        // The sample as the left and as the right half of a frame.
        std::int16_t frames[4] = {test.In, 7, 7, test.In};
        // The length is in bytes: eight here, which is two frames.
        TPlayback::ScaleSamples(frames, sizeof frames, test.Volume);
        EXPECT_EQ(frames[0], test.Out) << test.Volume << " " << test.In;
        EXPECT_EQ(frames[3], test.Out) << test.Volume << " " << test.In;
    }
    // Only whole frames are touched.
    std::int16_t partial[4] = {100, 100, 100, 100};
    // Six bytes are one frame and a half. The third sample belongs to the incomplete frame and
    // stays at 100.
    TPlayback::ScaleSamples(partial, 6, 50);
    EXPECT_EQ(partial[0], 50);
    EXPECT_EQ(partial[1], 50);
    EXPECT_EQ(partial[2], 100);
}

TEST(PlaybackVolume, StepsClampToTheRange) {
    // The engine is not opened: the volume steps work on the playback's own value and need no
    // sound device.
    TAudioEngine engine;
    TPlayback playback(engine);
    EXPECT_EQ(playback.Volume.load(), 100);
    playback.VolumeUp();
    EXPECT_EQ(playback.Volume.load(), 100);
    // Twenty steps of 5 lead from 100 exactly to 0. The further step down has to stay there, and
    // the step up after it has to give 5 at once, so no steps below zero are saved up.
    for (int i = 0; i < 20; ++i) {
        playback.VolumeDown();
    }
    EXPECT_EQ(playback.Volume.load(), 0);
    playback.VolumeDown();
    EXPECT_EQ(playback.Volume.load(), 0);
    playback.VolumeUp();
    EXPECT_EQ(playback.Volume.load(), 5);
}

TEST_F(PlaybackTest, VolumeScalesStreamsOnly) {
    const std::vector<std::int16_t> samples = {-3, -1, 3, 1, 32767, -32768, 1000, -1000};
    std::vector<std::int16_t> stereo;
    // Eight samples are four frames. Repeated 500 times they make 2,000 frames, exactly what is
    // rendered below, and sample i is expected to be entry i % 8 of the case.
    for (int i = 0; i < 500; ++i) {
        stereo.insert(stereo.end(), samples.begin(), samples.end());
    }
    const auto module = MakeModule(4);
    const auto reference = ReferenceModuleRender(module);
    struct Case {
        std::int32_t Volume;
        std::vector<std::int16_t> Heard;
    };
    const Case cases[] = {
        {100, samples},
        {50, {-1, 0, 1, 0, 16383, -16384, 500, -500}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        TPlayback playback(Session.Engine());
        SetTracks(playback, {Song(1, WavOf(stereo)), Song(0, module)});
        playback.Volume = test.Volume;
        playback.Play();
        const auto heard = Render(2000);
        for (std::size_t i = 0; i < 4000; ++i) {
            ASSERT_EQ(heard[i], test.Heard[i % 8]) << "volume " << test.Volume << " sample " << i;
        }
        // The render above stopped exactly at the stream's last frame, so the stream is still the
        // current track and the step leads to the module. Had the change already happened, the
        // step would have wrapped to track 0.
        playback.NextTrack();
        ASSERT_EQ(playback.CurrentTrack, 1);
        // The module starts from its beginning on the step, so its first 5,000 frames equal the
        // first 10,000 samples of the unscaled reference, even at volume 0.
        EXPECT_EQ(Render(5000),
                  std::vector<std::int16_t>(reference.begin(), reference.begin() + 10000))
            << "a module at volume " << test.Volume << " plays at full level";
    }
}

// --- States and operations -----------------------------------------------------------------------

TEST_F(PlaybackTest, PlayPauseResumeStop) {
    TPlayback playback(Session.Engine());
    SetTracks(playback, {StreamSong(), ModuleSong()});
    // Stopped: pause and stop do nothing.
    playback.TogglePause();
    // With nothing started there is no channel either, so both calls have to leave the flags clear
    // and the channel at 0.
    playback.Stop();
    EXPECT_FALSE(playback.Playing);
    EXPECT_FALSE(playback.Paused);
    EXPECT_EQ(playback.CurrentChannel(), 0u);

    playback.Play();
    ASSERT_TRUE(playback.Playing);
    const THandle first = playback.CurrentChannel();
    ASSERT_NE(first, 0u);
    // For a stream the current channel is StreamHandle, for a module it is ModuleHandle.
    EXPECT_EQ(first, playback.StreamHandle);
    Render(1000);
    EXPECT_EQ(Position(playback), 4000u);

    playback.Play(); // already playing: nothing
    EXPECT_EQ(playback.CurrentChannel(), first);
    EXPECT_EQ(Position(playback), 4000u);

    playback.TogglePause();
    EXPECT_TRUE(playback.Playing);
    EXPECT_TRUE(playback.Paused);
    // A paused channel stays in place while the engine goes on mixing, so the position is still
    // 4000 after these 1,000 frames.
    Render(1000);
    EXPECT_EQ(Position(playback), 4000u);

    playback.Play(); // resumes where it paused
    EXPECT_FALSE(playback.Paused);
    // Resuming has to keep the same channel: a new one would start again at position 0.
    EXPECT_EQ(playback.CurrentChannel(), first);
    Render(1000);
    EXPECT_EQ(Position(playback), 8000u);

    playback.TogglePause();
    playback.TogglePause(); // and resume again by toggling
    EXPECT_FALSE(playback.Paused);
    Render(1000);
    EXPECT_EQ(Position(playback), 12000u);

    // Stop while paused clears both flags and frees the channel; the handles keep their value.
    playback.TogglePause();
    playback.Stop();
    EXPECT_FALSE(playback.Playing);
    EXPECT_FALSE(playback.Paused);
    EXPECT_EQ(playback.StreamHandle, first);
    // A handle that kept its value does not mean a living channel, so the engine is asked whether
    // it still knows it.
    EXPECT_EQ(BASS_ChannelGetPosition(first), Freed);

    // The next play starts from the beginning on a new channel.
    playback.Play();
    EXPECT_NE(playback.CurrentChannel(), first);
    EXPECT_EQ(Position(playback), 0u);
    // The sound is compared as well as the position: the first 1,000 frames of the sine show that
    // the track restarts and does not go on from frame 3,000.
    const auto heard = Render(1000);
    EXPECT_EQ(heard, SineFrames(44100, 2, 1000, 441, 9000, 0.5));
}

TEST_F(PlaybackTest, StepsToNeighbouringLoadedTracks) {
    // Loaded holds one flag for each track. In the case that starts at 3, the step wraps to 0,
    // finds it unloaded and goes on to 1.
    struct Case {
        std::vector<bool> Loaded;
        std::int32_t Start;
        bool Next;
        std::int32_t Expected;
    };
    const Case cases[] = {
        {{true, true, true}, 0, true, 1},
        {{true, true, true}, 2, true, 0},  // after the last, the first
        {{true, true, true}, 0, false, 2}, // before the first, the last
        {{true, false, true}, 0, true, 2}, // unloaded tracks are passed over
        {{false, true, false, true}, 3, true, 1},
        {{true, false, false}, 0, false, 0},
        {{false, true, false}, 1, true, 1},  // only the current one is loaded
        {{false, false, false}, 1, true, 1}, // none loaded: once round, back where it began
        {{false, false, false}, 1, false, 1},
    };
    for (const Case& test : cases) {
        for (const bool playing : {false, true}) {
            TPlayback playback(Session.Engine());
            std::vector<TSongInfo> tracks;
            for (const bool loaded : test.Loaded) {
                tracks.push_back(StreamSong(loaded));
            }
            SetTracks(playback, std::move(tracks));
            playback.CurrentTrack = test.Start;
            // On an unloaded start track this Play does nothing. The playback stays stopped, the
            // channel is 0 and the step below moves only the index.
            if (playing) {
                playback.Play();
            }
            const THandle before = playback.CurrentChannel();
            test.Next ? playback.NextTrack() : playback.PreviousTrack();
            EXPECT_EQ(playback.CurrentTrack, test.Expected)
                << "from " << test.Start << (test.Next ? " next" : " previous");
            // Stopped, only the index moves; playing, the new current track starts afresh.
            const bool expectPlaying = playing && test.Loaded[static_cast<std::size_t>(test.Start)];
            EXPECT_EQ(playback.Playing, expectPlaying);
            if (expectPlaying) {
                // This holds too where the step comes back to the same track because no other is
                // loaded: the track gets a new channel and starts from 0, and the old channel is
                // freed.
                EXPECT_NE(playback.CurrentChannel(), before);
                EXPECT_EQ(BASS_ChannelGetPosition(before), Freed);
                EXPECT_EQ(Position(playback), 0u);
            }
        }
    }
}

TEST_F(PlaybackTest, StepWhilePausedStartsTheNewTrackUnpaused) {
    TPlayback playback(Session.Engine());
    SetTracks(playback, {ModuleSong(), StreamSong()});
    playback.Play();
    Render(1000);
    // The pause belongs to the track being left. Carried over to the next one, it would leave the
    // new channel standing at 0 instead of reaching 4000 below.
    playback.TogglePause();
    playback.NextTrack();
    EXPECT_EQ(playback.CurrentTrack, 1);
    EXPECT_TRUE(playback.Playing);
    EXPECT_FALSE(playback.Paused);
    EXPECT_EQ(playback.CurrentChannel(), playback.StreamHandle);
    Render(1000);
    EXPECT_EQ(Position(playback), 4000u);
}

// The last case has an index of 3 that lies below TrackCount but past the two tracks in the
// vector, so a check against the count alone would read beyond the list.
TEST_F(PlaybackTest, NoTrackOrOneOutsideTheListDoesNothing) {
    struct Case {
        const char* Name;
        std::size_t Tracks;
        std::int32_t TrackCount;
        std::int32_t Current;
    };
    const Case cases[] = {
        {"empty list", 0, 0, 0},
        {"current past the end", 3, 3, 3},
        {"current far past the end", 3, 3, 1000},
        {"negative current", 3, 3, -1},
        {"count larger than the list", 2, 5, 3},
    };
    for (const Case& test : cases) {
        TPlayback playback(Session.Engine());
        for (std::size_t i = 0; i < test.Tracks; ++i) {
            playback.Tracks.push_back(StreamSong());
        }
        playback.TrackCount = test.TrackCount;
        playback.CurrentTrack = test.Current;
        // The five operations run one after another on the same playback, so each has to leave
        // flags, index and channel as they were for the next. The steps must not bring a bad index
        // back into range.
        for (const auto operation :
             {&TPlayback::Play, &TPlayback::NextTrack, &TPlayback::PreviousTrack,
              &TPlayback::TogglePause, &TPlayback::Stop}) {
            (playback.*operation)();
            EXPECT_FALSE(playback.Playing) << test.Name;
            EXPECT_FALSE(playback.Paused) << test.Name;
            EXPECT_EQ(playback.CurrentTrack, test.Current) << test.Name;
            EXPECT_EQ(playback.CurrentChannel(), 0u) << test.Name;
        }
    }
}

TEST_F(PlaybackTest, TracksTheEngineCannotPlay) {
    // Another kind: counts as playing, calls nothing.
    TPlayback other(Session.Engine());
    SetTracks(other, {Song(2, MakeModule(4))});
    // A kind that is neither module nor stream opens no channel, so both handles stay 0, while the
    // Playing and Paused flags follow the operations as usual.
    other.Play();
    EXPECT_TRUE(other.Playing);
    EXPECT_EQ(other.ModuleHandle, 0u);
    EXPECT_EQ(other.StreamHandle, 0u);
    other.TogglePause();
    EXPECT_TRUE(other.Paused);
    other.TogglePause();
    EXPECT_FALSE(other.Paused);
    other.Stop();
    EXPECT_FALSE(other.Playing);

    // Data the engine refuses: playing, silent, no end, until stopped.
    const std::vector<std::uint8_t> junk(3000, 0x55);
    // The same bytes are offered as a module and as a stream, since each kind is opened in its own
    // way.
    for (const std::int32_t kind : {0, 1}) {
        TEndMessages messages;
        TPlayback refused(Session.Engine(), messages.Notifier());
        SetTracks(refused, {Song(kind, junk)});
        refused.Play();
        EXPECT_TRUE(refused.Playing);
        EXPECT_EQ(refused.CurrentChannel(), 0u);
        // One second of mixing has to stay silent. FirstNonZero gives the size of the block when
        // it finds no sound.
        const auto heard = Render(44100);
        EXPECT_EQ(FirstNonZero(heard), heard.size());
        // A track that could not be opened must not report an end: it would make the playback run
        // on through the list by itself.
        EXPECT_EQ(messages.Count(), 0u);
        refused.Stop();
        EXPECT_FALSE(refused.Playing);
    }

    // An unloaded track does not start.
    TPlayback unloaded(Session.Engine());
    SetTracks(unloaded, {StreamSong(false)});
    unloaded.Play();
    EXPECT_FALSE(unloaded.Playing);
}

TEST_F(PlaybackTest, DataSizeBeyondTheBlockReadsOnlyTheBlock) {
    TEndMessages messages;
    TPlayback playback(Session.Engine(), messages.Notifier());
    SetTracks(playback, {StreamSong(), ModuleSong()});
    for (auto& track : playback.Tracks) {
        // The size now claims 1 MiB more than the vector holds. The tracks must still end where
        // their real data ends.
        track.DataSize += 1 << 20;
    }
    playback.Play();
    const THandle stream = RenderUntilEndMessage(messages);
    EXPECT_EQ(stream, playback.StreamHandle);
    // The ended stream can still be asked for its position, 8,000 frames of four bytes, because it
    // is freed only once EndOfTrack handles the message.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 8000u * 4);
    playback.EndOfTrack(stream);
    EXPECT_EQ(playback.CurrentTrack, 1);
    // The module took over inside the block in which the stream ended. Its size is too large as
    // well, and its own end has to arrive all the same.
    EXPECT_EQ(RenderUntilEndMessage(messages), playback.ModuleHandle);
}

// --- End of track --------------------------------------------------------------------------------

TEST_F(PlaybackTest, EndOfTheLastTrackStartsTheFirst) {
    TEndMessages messages;
    TPlayback playback(Session.Engine(), messages.Notifier());
    // The unloaded track in the middle is there to show that the end of track 2 leads to track 0
    // and not to the next entry that happens to exist.
    SetTracks(playback, {StreamSong(), StreamSong(false), ModuleSong()});
    playback.CurrentTrack = 2;
    playback.Play();
    const THandle ended = RenderUntilEndMessage(messages);
    EXPECT_EQ(ended, playback.ModuleHandle);
    EXPECT_EQ(messages.Count(), 0u) << "the end arrives once";
    playback.EndOfTrack(ended);
    EXPECT_EQ(playback.CurrentTrack, 0);
    EXPECT_TRUE(playback.Playing);
    EXPECT_EQ(BASS_ChannelGetPosition(ended), Freed);
    // The first track took over within the block where the last one ended.
    EXPECT_LT(Position(playback), 1024u * 4);
}

TEST_F(PlaybackTest, StaleEndMessageIsIgnored) {
    // The channel ends and the next track takes over at once; the user acts before the window
    // takes the end message from its queue: the act is on the track that plays now, and the late
    // message changes nothing.
    struct Case {
        const char* Name;
        // A function without captures, so that a plain pointer can hold a sequence of calls such
        // as stop and then play.
        void (*Act)(TPlayback&);
        std::int32_t Track;
        bool Playing;
    };
    const Case cases[] = {
        {"stop", [](TPlayback& p) { p.Stop(); }, 1, false},
        {"next", [](TPlayback& p) { p.NextTrack(); }, 2, true},
        {"previous", [](TPlayback& p) { p.PreviousTrack(); }, 0, true},
        {"replay", [](TPlayback& p) { p.Stop(), p.Play(); }, 1, true},
        {"other track", [](TPlayback& p) { p.Stop(), p.CurrentTrack = 0, p.Play(); }, 0, true},
    };
    for (const Case& test : cases) {
        TEndMessages messages;
        TPlayback playback(Session.Engine(), messages.Notifier());
        SetTracks(playback, {StreamSong(), ModuleSong(), StreamSong()});
        playback.Play();
        const THandle ended = RenderUntilEndMessage(messages);
        // The engine has gone on to track 1, but the playback still names the ended channel. The
        // act has to catch up with that change first, which is why "next" leads to 2 and not 1,
        // and "previous" to 0 and not 2.
        ASSERT_EQ(ended, playback.CurrentChannel()) << test.Name;
        test.Act(playback);
        const THandle current = playback.CurrentChannel();
        // After the act the ended handle is no longer the current channel, and that is what marks
        // the message as late. If it were obeyed, it would step one track too far, or restart
        // playing after a stop.
        playback.EndOfTrack(ended);
        EXPECT_EQ(playback.CurrentTrack, test.Track) << test.Name;
        EXPECT_EQ(playback.Playing, test.Playing) << test.Name;
        EXPECT_EQ(playback.CurrentChannel(), current) << test.Name;
    }
}

TEST_F(PlaybackTest, DestroyingThePlaybackEndsItsChannel) {
    // Its channels call back into the playback: none may outlive it, not even one left playing
    // when the current track was changed under it.
    for (const bool trackChanged : {false, true}) {
        TEndMessages messages;
        // Declared outside the block, so that the handle can still be asked about after the
        // playback is gone.
        THandle channel = 0;
        {
            TPlayback playback(Session.Engine(), messages.Notifier());
            SetTracks(playback, {StreamSong(), ModuleSong()});
            playback.Play();
            channel = playback.CurrentChannel();
            Render(1000);
            // With the index on the module, CurrentChannel no longer gives the stream that is
            // playing. A destructor that freed only the current track's channel would leave that
            // stream behind.
            if (trackChanged) {
                playback.CurrentTrack = 1;
            }
        }
        EXPECT_EQ(BASS_ChannelGetPosition(channel), Freed) << trackChanged;
        // The stream had 7,000 frames left, so 20,000 frames would bring out both its remaining
        // sound and its end message if it were still alive.
        const auto heard = Render(20000);
        EXPECT_EQ(FirstNonZero(heard), heard.size()) << trackChanged;
        EXPECT_EQ(messages.Count(), 0u) << trackChanged;
    }
}

TEST_F(PlaybackTest, PlaybacksOnOneEngineKeepTheirOwnVolumeAndEnds) {
    // Two discs' playbacks at once: each channel is scaled by its own playback's volume and
    // reports its end to its own owner. A disc of one track plays it again without a break.
    TEndMessages firstMessages;
    TEndMessages secondMessages;
    TPlayback first(Session.Engine(), firstMessages.Notifier());
    TPlayback second(Session.Engine(), secondMessages.Notifier());
    // Constant samples make the mix easy to check: each sample should be 10000 * 50 / 100 + 10000
    // * 20 / 100 = 7000. The different lengths, 2,000 and 3,000 frames, let the two tracks restart
    // at different times.
    SetTracks(first, {Song(1, WavOf(std::vector<std::int16_t>(2 * 2000, 10000)))});
    SetTracks(second, {Song(1, WavOf(std::vector<std::int16_t>(2 * 3000, 10000)))});
    first.Volume = 50;
    second.Volume = 20;
    first.Play();
    second.Play();
    const auto heard = Render(4000);
    // The count covers both samples of all 4,000 frames. A gap in either playback would show as
    // samples of 5000 or 2000, and a mixed-up volume as some other sum.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), std::int16_t{5000 + 2000}), 4000 * 2);
    THandle ended = 0;
    ASSERT_TRUE(firstMessages.Take(ended, std::chrono::milliseconds(0)));
    EXPECT_EQ(ended, first.StreamHandle);
    ASSERT_TRUE(secondMessages.Take(ended, std::chrono::milliseconds(0)));
    EXPECT_EQ(ended, second.StreamHandle);
    // One end each: the first track's second round finishes exactly with the last rendered frame,
    // and that end has not been reported yet.
    EXPECT_EQ(firstMessages.Count() + secondMessages.Count(), 0u);
}

TEST(PlaybackOnItsOwnEngine, PlaysWithoutTheCStyleCalls) {
    // A playback plays on the engine it is given alone: the C-style calls, with no engine
    // attached, reach none.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TAudioEngine engine;
    ASSERT_EQ(engine.Open(), TAudioError::None);
    // Halted, the engine moves on only through the Render call below, so the positions checked
    // here are exact.
    ASSERT_EQ(engine.Halt(), TAudioError::None);
    ASSERT_EQ(BassAttachedEngine(), nullptr);
    TEndMessages messages;
    TPlayback playback(engine, messages.Notifier());
    SetTracks(playback, {StreamSong(), ModuleSong()});
    playback.Play();
    const THandle stream = playback.CurrentChannel();
    ASSERT_NE(stream, 0u);
    // 10,000 frames hold the whole stream of 8,000 and the first 2,000 of the module. The engine
    // is called directly because the Render helper looks for the attached engine, and there is
    // none.
    std::vector<std::int16_t> heard(10000 * 2);
    ASSERT_TRUE(engine.Render(heard.data(), 10000));
    EXPECT_EQ(std::vector<std::int16_t>(heard.begin(), heard.begin() + 8000 * 2),
              SineFrames(44100, 2, 8000, 441, 9000, 0.5));
    EXPECT_EQ(engine.Position(stream).Value, 8000u * 4);

    THandle ended = 0;
    ASSERT_TRUE(messages.Take(ended, std::chrono::milliseconds(0)));
    EXPECT_EQ(ended, stream);
    playback.EndOfTrack(ended);
    EXPECT_EQ(playback.CurrentTrack, 1);
    EXPECT_EQ(engine.Position(stream).Error, TAudioError::Handle);
    EXPECT_EQ(playback.CurrentChannel(), playback.ModuleHandle);
    EXPECT_TRUE(engine.Position(playback.ModuleHandle).Ok());
    // The same handle that the engine has just accepted gets no answer here: the C-style call
    // finds no engine attached and reports that it was not initialised.
    EXPECT_EQ(BASS_ChannelGetPosition(playback.ModuleHandle), Freed);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST(PlaybackOnTheEnginesThread, TheDiscPlaysOnInACircle) {
    TempDir folder;
    TEngineSession session(TAudioDriver::Disk, folder / "out.raw");
    ASSERT_TRUE(session.Started());
    TEndMessages messages;
    TPlayback playback(session.Engine(), messages.Notifier());
    SetTracks(playback, {StreamSong(), StreamSong(false), StreamSong(), ModuleSong()});
    playback.Volume = 50;
    playback.Play();
    std::vector<std::int32_t> order;
    for (int i = 0; i < 3; ++i) {
        // A message may take real time to come here, since the engine's own thread mixes. Take's
        // default of ten seconds bounds the wait.
        THandle channel = 0;
        ASSERT_TRUE(messages.Take(channel)) << "end message " << i;
        // Noted before EndOfTrack moves the index on, so the list holds the tracks that ended: 0,
        // 2 and 3, without the unloaded 1.
        order.push_back(playback.CurrentTrack);
        playback.EndOfTrack(channel);
    }
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(playback.CurrentTrack, 0);
    EXPECT_TRUE(playback.Playing);
    playback.Stop();
    // Closing the session comes before reading, so that the driver has finished with the file.
    session.Close();

    // Heard: the two streams at half volume (peak 9000 becomes 4500), then the module unscaled.
    const auto heard = ReadSamples(folder / "out.raw");
    const auto module = ReferenceModuleRender(MakeModule(4));
    // The module's leading silence is left out, because silence would match in many places. The
    // first 256 samples of its sound locate it in the recording, and the comparison after that
    // covers all the rest.
    const auto moduleSound = module.begin() + static_cast<long>(FirstNonZero(module));
    const auto moduleAt = std::search(heard.begin(), heard.end(), moduleSound, moduleSound + 256);
    ASSERT_NE(moduleAt, heard.end());
    EXPECT_TRUE(std::equal(moduleSound, module.end(), moduleAt));
    std::int32_t streamLoudest = 0;
    std::size_t streamSamples = 0;
    for (auto sample = heard.begin(); sample != moduleAt; ++sample) {
        streamLoudest = std::max(streamLoudest, std::abs(static_cast<std::int32_t>(*sample)));
        streamSamples += *sample != 0 ? 1 : 0;
    }
    // The peak has to lie close under 4500: the volume was applied, and applied once. A second
    // scaling would give about 2250.
    EXPECT_GT(streamLoudest, 4400);
    EXPECT_LE(streamLoudest, 4500);
    // Nine tenths of the 32,000 samples of two streams, 28,800. The remaining tenth allows for the
    // samples of a sine that are zero themselves.
    EXPECT_GT(streamSamples, 2u * 8000 * 2 * 9 / 10);
}

// --- Gapless track changes ---------------------------------------------------------------------

namespace {

// A track that sounds from its first frame to its last, with what it decodes to on its own.
struct TDecodedTrack {
    // Song is what the playback gets, and Decoded is what has to be heard for it, as interleaved
    // samples at the engine's rate.
    TSongInfo Song;
    std::vector<std::int16_t> Decoded;
};

TDecodedTrack WavTrack() {
    // 7,777 is no multiple of 1,000, so the end falls inside a block. The source frames serve as
    // the reference because a stream at 44,100 Hz needs no resampling.
    auto frames = SineFrames(44100, 2, 7777, 441, 9000, 0.5);
    return {Song(1, WavOf(frames)), frames};
}

// FLAC at 48 kHz: it plays through the resampler; its reference is the stream decoded alone.
TDecodedTrack ResampledTrack() {
    const auto file = WriteSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2,
                                 SineFrames(48000, 2, 9001, 300, 8000, 1.0));
    auto decoder = audiodecode::TStreamDecoder::Open(file.data(), file.size());
    std::vector<std::int16_t> decoded;
    std::vector<std::int16_t> block(1000 * 2);
    // Read returns the number of frames it delivered, and 0 ends the loop. The last block may be
    // shorter, so only got * 2 samples of it are kept.
    while (const std::size_t got = decoder->Read(block.data(), 1000)) {
        decoded.insert(decoded.end(), block.begin(), block.begin() + static_cast<long>(got * 2));
    }
    return {Song(1, file), decoded};
}

TDecodedTrack ModuleTrack(int rows) {
    auto module = MakeModule(rows);
    // The reference has to be rendered before the module's bytes are moved into the song.
    auto decoded = ReferenceModuleRender(module);
    return {Song(0, std::move(module)), decoded};
}

// frames frames of stereo samples from index frame on (fewer at the end).
std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, std::size_t frame,
                                std::size_t frames) {
    // Both bounds are clamped to the sample count, so a start past the end gives an empty result.
    // Frames are doubled because each holds two samples.
    const std::size_t begin = std::min(samples.size(), frame * 2);
    const std::size_t end = std::min(samples.size(), begin + frames * 2);
    return {samples.begin() + static_cast<long>(begin), samples.begin() + static_cast<long>(end)};
}

std::vector<std::int16_t> BackToBack(const std::vector<std::int16_t>& a,
                                     const std::vector<std::int16_t>& b) {
    std::vector<std::int16_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    return both;
}

} // namespace

TEST_F(PlaybackTest, TrackChangesLeaveNoGapForEveryPairOfKinds) {
    // Mixed in blocks of 1,000 frames, so that each end falls inside a block; the playback
    // follows the engine after each block, as the player does between frames.
    struct Case {
        const char* Name;
        TDecodedTrack First;
        TDecodedTrack Second;
        bool Wrap; // the list holds Second, First: the change is the wrap from the last track
    };
    const Case cases[] = {
        {"stream to stream", WavTrack(), WavTrack(), false},
        {"stream to a resampled stream", WavTrack(), ResampledTrack(), false},
        {"resampled stream to module", ResampledTrack(), ModuleTrack(4), false},
        {"module to module", ModuleTrack(4), ModuleTrack(3), false},
        {"module to stream", ModuleTrack(3), WavTrack(), false},
        {"stream to module", WavTrack(), ModuleTrack(3), false},
        {"the wrap from the last to the first", ModuleTrack(3), WavTrack(), true},
    };
    for (const Case& test : cases) {
        // The first track must sound in its first frame, on the left or the right, or silence put
        // before it could not be told from the track itself.
        ASSERT_EQ(test.First.Decoded.front() != 0 || test.First.Decoded[1] != 0, true) << test.Name;
        TPlayback playback(Session.Engine());
        if (test.Wrap) {
            SetTracks(playback, {test.Second.Song, test.First.Song});
            playback.CurrentTrack = 1;
        } else {
            SetTracks(playback, {test.First.Song, test.Second.Song});
        }
        const std::int32_t secondIndex = test.Wrap ? 0 : 1;
        playback.Play();
        const auto expected = BackToBack(test.First.Decoded, test.Second.Decoded);
        std::vector<std::int16_t> heard;
        while (heard.size() < expected.size()) {
            // The last block is cut to what is still expected, so the mixing stops exactly at the
            // second track's end and the list does not wrap to the first again.
            const auto block =
                Render(std::min<std::size_t>(1000, (expected.size() - heard.size()) / 2));
            heard.insert(heard.end(), block.begin(), block.end());
            // The engine changes tracks on its own inside a block. Poll brings CurrentTrack and
            // the handles up to date with it, without an end message.
            playback.Poll();
        }
        EXPECT_TRUE(heard == expected)
            << test.Name << ": first difference at frame "
            << (std::mismatch(heard.begin(), heard.end(), expected.begin()).first - heard.begin()) /
                   2
            << " of " << expected.size() / 2 << ", the change at " << test.First.Decoded.size() / 2;
        EXPECT_EQ(playback.CurrentTrack, secondIndex) << test.Name;
        EXPECT_TRUE(playback.Playing) << test.Name;
        // Decoded counts samples of two bytes each, so twice its size is the byte position of the
        // end.
        EXPECT_EQ(Position(playback), test.Second.Decoded.size() * 2) << test.Name;
        playback.Stop();
        // The engine had to have a following track at hand to change without a gap. A stop must
        // drop that one too, or it would sound here.
        const auto after = Render(2000);
        EXPECT_EQ(FirstNonZero(after), after.size()) << test.Name << ": nothing plays after a stop";
    }
}

TEST(PlaybackOnTheEnginesThread, TheDiscPlaysOnWithoutAGap) {
    // The engine's own thread at four times real time through the disk driver, a disc of three
    // kinds of track going round once: what was played is the three decoded tracks back to back.
    TempDir folder;
    // These settings have to be in place before Open, which is when SDL chooses the driver and
    // opens its output file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "20", 1);
    TAudioEngine engine;
    ASSERT_EQ(engine.Open(), TAudioError::None);
    const TDecodedTrack tracks[] = {WavTrack(), ModuleTrack(4), ResampledTrack()};
    TPlayback playback(engine);
    SetTracks(playback, {tracks[0].Song, tracks[1].Song, tracks[2].Song});
    playback.Play();
    std::vector<std::int32_t> order{playback.CurrentTrack};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Four entries mean one full round and the return to track 0. The deadline keeps a playback
    // that stops changing tracks from hanging the test.
    while (order.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        // Poll tells by its result that the current track changed, so each change is recorded
        // once.
        if (playback.Poll()) {
            order.push_back(playback.CurrentTrack);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The first 1,000 frames of the second round are part of the expected sound, so the stop has
    // to wait until they have been played.
    while (playback.PositionFrames() < 1000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    playback.Stop();
    engine.Close();
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2, 0}));

    const auto heard = ReadSamples(folder / "out.raw");
    auto expected = BackToBack(BackToBack(tracks[0].Decoded, tracks[1].Decoded), tracks[2].Decoded);
    expected =
        BackToBack(expected, std::vector<std::int16_t>(tracks[0].Decoded.begin(),
                                                       tracks[0].Decoded.begin() + 1000 * 2));
    // The device may have run before Play, so the comparison starts at the first sample that
    // sounds. The first track sounds from its first frame, which makes that its beginning.
    const std::size_t start = FirstNonZero(heard);
    ASSERT_LT(start, heard.size());
    // std::equal reads as many samples from the recording as are expected, so the recording has to
    // be long enough before it is called.
    ASSERT_GE(heard.size(), start + expected.size());
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.end(), heard.begin() + static_cast<long>(start)))
        << "first difference at frame "
        << (std::mismatch(expected.begin(), expected.end(),
                          heard.begin() + static_cast<long>(start))
                .first -
            expected.begin()) /
               2;
}

// --- Seeking -------------------------------------------------------------------------------------

TEST_F(PlaybackTest, SeekingHasADefinedOutcomeEverywhere) {
    // A stream of 20,000 frames followed by a module; 3,000 frames played before each seek.
    const auto source = SineFrames(44100, 2, 20000, 441, 9000, 0.5);
    const TDecodedTrack module = ModuleTrack(3);
    // Gives the sound expected from a frame of the stream on, filled up from the module's start
    // where the stream runs out. From 19,800, 1,000 frames are the stream's last 200 and the
    // module's first 800; from 20,000 all of them are the module's.
    const auto from = [&](std::size_t frame, std::size_t frames) {
        auto expected = Slice(source, frame, frames);
        const std::size_t rest = frames - expected.size() / 2;
        const auto next = Slice(module.Decoded, 0, rest);
        expected.insert(expected.end(), next.begin(), next.end());
        return expected;
    };
    struct Case {
        const char* Name;
        std::int64_t To;
        std::size_t HeardFrom; // the stream's frame heard next (20000: the module follows)
    };
    const Case cases[] = {
        {"back to the start", 0, 0},         {"before the start", -5000, 0},
        {"on into the track", 12000, 12000}, {"within 5 ms of the end", 20000 - 200, 19800},
        {"to the end", 20000, 20000},        {"past the end", 90000, 20000},
    };
    for (const Case& test : cases) {
        TPlayback playback(Session.Engine());
        SetTracks(playback, {Song(1, WavOf(source)), module.Song});
        playback.Play();
        Render(3000);
        // A target outside the track counts as a successful seek and is clamped to its ends: -5000
        // becomes 0 and 90,000 becomes 20,000.
        ASSERT_TRUE(playback.SeekTo(test.To)) << test.Name;
        // The new position has to be readable at once, before the engine has mixed anything from
        // it.
        EXPECT_EQ(playback.PositionFrames(), std::min<std::size_t>(test.HeardFrom, 20000))
            << test.Name;
        const auto heard = Render(1000);
        playback.Poll();
        EXPECT_TRUE(heard == from(test.HeardFrom, 1000)) << test.Name;
        // The change to the module is expected only if the 1,000 frames pass the stream's end:
        // 19,800 + 1,000 does, 12,000 + 1,000 does not.
        EXPECT_EQ(playback.CurrentTrack, test.HeardFrom + 1000 > 20000 ? 1 : 0) << test.Name;
    }

    // Paused, it stays paused at the new place; stopped, there is nothing to move.
    TPlayback playback(Session.Engine());
    SetTracks(playback, {Song(1, WavOf(source)), module.Song});
    playback.Play();
    Render(3000);
    playback.TogglePause();
    // The seek takes effect during the pause, so the position reads 15,000 although nothing is
    // heard. Resuming then has to sound from exactly there.
    ASSERT_TRUE(playback.SeekTo(15000));
    auto heard = Render(1000);
    EXPECT_EQ(FirstNonZero(heard), heard.size());
    EXPECT_TRUE(playback.Paused);
    EXPECT_EQ(playback.PositionFrames(), 15000u);
    playback.TogglePause();
    EXPECT_TRUE(Render(1000) == from(15000, 1000));
    playback.Stop();
    // Without a playing track the seek returns false, and it must not start one.
    EXPECT_FALSE(playback.SeekTo(1000));
    EXPECT_FALSE(playback.Playing);
    heard = Render(1000);
    EXPECT_EQ(FirstNonZero(heard), heard.size());
}

TEST_F(PlaybackTest, ModulesSeekByTheirOwnPositioning) {
    // libopenmpt places a module by time; the position is the time it reached, and the module
    // plays on from there to its end, where the next track follows.
    const TDecodedTrack module = ModuleTrack(8); // 0.96 s
    const TDecodedTrack stream = WavTrack();
    TPlayback playback(Session.Engine());
    SetTracks(playback, {module.Song, stream.Song});
    playback.Play();
    Render(5000);
    // 22,050 frames are 0.5 s, which falls within the fifth row, from 0.48 s to 0.6 s.
    ASSERT_TRUE(playback.SeekTo(22050));
    const std::uint64_t reached = playback.PositionFrames();
    EXPECT_NEAR(static_cast<double>(reached), 22050.0, 0.12 * 44100) << "within a row";
    // What is left is counted from the place actually reached, not the one asked for; otherwise
    // the stream's start would be looked for at the wrong frame.
    const std::size_t rest = module.Decoded.size() / 2 - reached;
    const auto heard = Render(rest + 1000);
    playback.Poll();
    EXPECT_EQ(playback.CurrentTrack, 1);
    // Only the part after the module's end is compared exactly. For the module itself after a
    // seek, the check below asks just that something sounds.
    EXPECT_TRUE(Slice(heard, rest, 1000) == Slice(stream.Decoded, 0, 1000))
        << "the stream follows the module's end at once";
    EXPECT_NE(FirstNonZero(heard), heard.size());

    // Past its end, the next track follows at once.
    playback.Stop();
    // The playback had moved on to track 1, so the index is set back while it is stopped, and Play
    // then starts the module afresh.
    playback.CurrentTrack = 0;
    playback.Play();
    // Ten seconds lie far beyond the module's 0.96 s. The seek still succeeds, and the very next
    // frame mixed is the stream's first.
    ASSERT_TRUE(playback.SeekTo(10 * 44100));
    EXPECT_TRUE(Render(1000) == Slice(stream.Decoded, 0, 1000));
    playback.Poll();
    EXPECT_EQ(playback.CurrentTrack, 1);
}
