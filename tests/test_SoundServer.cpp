// The built player through a real sound server, PulseAudio and PipeWire as desktops run them:
// a stream whose every frame carries its own number reaches the server's null sink whole, and
// when the server dies and comes back the player says so, keeps running and plays on from where
// it was; and a disc of short tracks reaches it with each track's first frame right after the
// last frame of the one before.
#include "AppSupport.h"
#include "ModWriter.h"
#include "PlayerProcess.h"
#include "SoundServer.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using playerprocess::Patience;
using playerprocess::PollPause;
using playerprocess::Rate;
using soundserver::FrameNumber;
using soundserver::TrackFrameOf;
using soundserver::TrackSamples;
using soundserver::TRecorder;
using soundserver::TServer;
using soundserver::TSoundServer;

namespace {

const char* const Playing = "playing: Signal - Numbered Frames";

// The recording's frames from first on: the number the first one carries, and how many follow
// it in unbroken order; -1 and 0 when the first carries none.
std::pair<long, std::size_t> NumberedRun(const std::vector<std::int16_t>& samples,
                                         std::size_t first) {
    if (2 * first + 1 >= samples.size()) {
        return {-1, 0};
    }
    const long start = FrameNumber(samples[2 * first], samples[2 * first + 1]);
    std::size_t length = 0;
    while (start >= 0 && 2 * (first + length) + 1 < samples.size() &&
           FrameNumber(samples[2 * (first + length)], samples[2 * (first + length) + 1]) ==
               start + static_cast<long>(length)) {
        ++length;
    }
    return {start, length};
}

// Play through the desktop's media controls, over the test's session bus.
bool Play() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.mpris.MediaPlayer2.musicdisc", "/org/mpris/MediaPlayer2",
        "org.mpris.MediaPlayer2.Player", "Play"));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// A server and the SDL driver that speaks to it: its default choice (PulseAudio's protocol, which
// PipeWire speaks too), or PipeWire's own.
struct TStack {
    TServer Server;
    const char* Driver; // nullptr for SDL's own choice
};

void PrintTo(const TStack& stack, std::ostream* out) {
    *out << Name(stack.Server) << " through SDL's " << (stack.Driver ? stack.Driver : "default")
         << " driver";
}

class SoundServer : public testing::TestWithParam<TStack> {};

} // namespace

TEST_P(SoundServer, PlaysThroughTheServerAndOnAfterItRestarts) {
    testsupport::TempDir dir;
    const std::string disc = soundserver::NumberedDisc(dir.Path(), 60);
    std::unique_ptr<TSoundServer> server;
    try {
        server = std::make_unique<TSoundServer>(GetParam().Server);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    auto recorder = std::make_unique<TRecorder>(*server);
    QProcessEnvironment environment = server->ClientEnvironment();
    if (GetParam().Driver != nullptr) {
        environment.insert("SDL_AUDIODRIVER", GetParam().Driver);
    }
    playerprocess::TPlayer player({QString::fromStdString(disc)}, {}, environment);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitFor([&] { return !player.Statuses.empty(); })) << player.Describe();
    ASSERT_TRUE(ProcessUntil([] { return Play(); }, Patience, PollPause));
    ASSERT_TRUE(player.WaitForStatus(Playing)) << player.Describe();

    // The server hears the stream from its start, frame after frame.
    ASSERT_TRUE(ProcessUntil(
        [&] {
            recorder->Poll();
            return playerprocess::FirstSound(recorder->Samples, 0) + 2 * Rate < recorder->Frames();
        },
        Patience, PollPause))
        << "nothing reaches the server; " << player.Describe();
    const auto [first, unbroken] =
        NumberedRun(recorder->Samples, playerprocess::FirstSound(recorder->Samples, 0));
    EXPECT_EQ(first, 0) << "the stream's beginning is lost";
    EXPECT_GE(unbroken, Rate) << "the stream breaks up";

    // The server dies: the player says so in one line and runs on.
    ProcessFor(1000ms);
    recorder->Poll();
    const long heardBefore =
        FrameNumber(recorder->Samples[recorder->Samples.size() - 2], recorder->Samples.back());
    ASSERT_GE(heardBefore, 0);
    server->Kill();
    EXPECT_TRUE(player.WaitForMessage("the sound device is gone")) << player.Describe();
    ProcessFor(3000ms);
    EXPECT_EQ(player.Process.state(), QProcess::Running);

    // It comes back: the player opens it again by itself, and the stream plays on from about
    // where it was, not from where it would be had it played on into nothing for three seconds.
    server->Start();
    recorder = std::make_unique<TRecorder>(*server);
    EXPECT_TRUE(player.WaitForMessage("the sound device is back")) << player.Describe();
    ASSERT_TRUE(ProcessUntil(
        [&] {
            recorder->Poll();
            return playerprocess::FirstSound(recorder->Samples, 0) + Rate < recorder->Frames();
        },
        Patience, PollPause))
        << "nothing reaches the server after its restart; " << player.Describe();
    const auto [after, afterUnbroken] =
        NumberedRun(recorder->Samples, playerprocess::FirstSound(recorder->Samples, 0));
    ASSERT_GE(after, 0) << "what the server hears after its restart is not the stream";
    EXPECT_GE(afterUnbroken, Rate / 2);
    EXPECT_GT(after, heardBefore - static_cast<long>(Rate / 2));
    EXPECT_LT(after, heardBefore + static_cast<long>(Rate))
        << "the stream went on while the server was away";
    EXPECT_EQ(player.Status(), Playing);
    std::size_t messages = 0;
    for (const std::string& line : player.Messages) {
        messages += line.find("sound device") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(messages, 2u) << player.Describe();
}

TEST_P(SoundServer, TrackChangesReachTheServerWithoutAGap) {
    // A WAV, a FLAC, a module and a WAV, round the disc once and into the first track again: from
    // the first track's first frame on, the server hears the tracks back to back, sample for
    // sample, across each kind of change (stream to stream, to a module, from a module, the wrap).
    const std::vector<soundserver::TDiscTrack> tracks = {{Rate + 317, {}},
                                                         {Rate * 3 / 2 + 41, {}},
                                                         {0, testsupport::MakeModule(6)},
                                                         {Rate / 2 + 5, {}}};
    testsupport::TempDir dir;
    const std::string disc = soundserver::TrackDisc(dir.Path(), tracks);
    std::unique_ptr<TSoundServer> server;
    try {
        server = std::make_unique<TSoundServer>(GetParam().Server);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    TRecorder recorder(*server);
    QProcessEnvironment environment = server->ClientEnvironment();
    if (GetParam().Driver != nullptr) {
        environment.insert("SDL_AUDIODRIVER", GetParam().Driver);
    }
    playerprocess::TPlayer player({QString::fromStdString(disc)}, {}, environment);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitFor([&] { return !player.Statuses.empty(); })) << player.Describe();
    ASSERT_TRUE(ProcessUntil([] { return Play(); }, Patience, PollPause));
    ASSERT_TRUE(player.WaitForStatus("playing: Signal - Track 1")) << player.Describe();

    std::vector<std::int16_t> expected;
    std::vector<std::size_t> changes;
    for (std::size_t t = 0; t <= tracks.size(); ++t) {
        // The tracks, then half a second of the first again.
        auto samples = TrackSamples(tracks, t % tracks.size());
        samples.resize(t < tracks.size() ? samples.size() : Rate);
        expected.insert(expected.end(), samples.begin(), samples.end());
        changes.push_back(expected.size() / 2);
    }
    changes.pop_back();
    const std::size_t frames = expected.size() / 2;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            recorder.Poll();
            return playerprocess::FirstSound(recorder.Samples, 0) + frames < recorder.Frames();
        },
        Patience, PollPause))
        << "the disc does not reach the server; " << player.Describe();

    const std::size_t start = playerprocess::FirstSound(recorder.Samples, 0);
    const auto heard = recorder.Samples.begin() + static_cast<long>(2 * start);
    const std::size_t differ =
        static_cast<std::size_t>(std::mismatch(expected.begin(), expected.end(), heard).first -
                                 expected.begin()) /
        2;
    const auto describe = [](std::int16_t left, std::int16_t right) {
        const auto frame = TrackFrameOf(left, right);
        return frame ? "track " + std::to_string(frame->Track + 1) + " frame " +
                           std::to_string(frame->Frame)
                     : "(" + std::to_string(left) + ", " + std::to_string(right) + ")";
    };
    EXPECT_EQ(differ, frames) << "from frame " << differ << " on the server hears "
                              << describe(heard[static_cast<long>(2 * differ)],
                                          heard[static_cast<long>(2 * differ + 1)])
                              << " where "
                              << describe(expected[2 * differ], expected[2 * differ + 1])
                              << " belongs; the changes are at " << testing::PrintToString(changes);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer,
                         testing::Values(TStack{TServer::PulseAudio, nullptr},
                                         TStack{TServer::PipeWire, nullptr},
                                         TStack{TServer::PipeWire, "pipewire"}),
                         [](const auto& info) {
                             return std::string(Name(info.param.Server)) +
                                    (info.param.Driver != nullptr ? "NativeDriver" : "");
                         });
