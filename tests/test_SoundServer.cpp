// The built player through a real sound server, PulseAudio and PipeWire as desktops run them:
// a stream whose every frame carries its own number reaches the server's null sink whole, and
// when the server dies and comes back the player says so, keeps running and plays on from where
// it was.
#include "AppSupport.h"
#include "PlayerProcess.h"
#include "SoundServer.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using playerprocess::Patience;
using playerprocess::PollPause;
using playerprocess::Rate;
using soundserver::FrameNumber;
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

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer,
                         testing::Values(TStack{TServer::PulseAudio, nullptr},
                                         TStack{TServer::PipeWire, nullptr},
                                         TStack{TServer::PipeWire, "pipewire"}),
                         [](const auto& info) {
                             return std::string(Name(info.param.Server)) +
                                    (info.param.Driver != nullptr ? "NativeDriver" : "");
                         });
