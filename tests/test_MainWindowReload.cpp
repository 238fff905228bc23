// Reloading the disc in the running window under Xvfb with Mesa and SDL's audio drivers: changes
// in a disc folder reach the window by themselves, F5 reloads an archive too, a playing stream
// plays on through a reload unless its own file changed, and reloads leave no textures or memory
// behind.
#include "AppSupport.h"
#include "AudioSupport.h"
#include "BusSupport.h"
#include "DiscCheck.h"
#include "DiscFixture.h"
#include "GLPanel.h"
#include "MediaControls.h"
#include "Playback.h"
#include "PlayerProcess.h"
#include "SoundWriter.h"
#include "WindowFixture.h"

#include <QTest>

#include <GL/gl.h>
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using testsupport::SaveByRename;
using windowkit::Folder;
using windowkit::TPlace;

namespace {

constexpr std::size_t Rate = 44100;

// A stereo stream whose frames all differ: the left channel counts within blocks of 32768
// frames, the right channel counts the blocks.
std::vector<std::int16_t> CountingFrames(std::size_t frames) {
    std::vector<std::int16_t> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<std::int16_t>(static_cast<int>(i % 32768) - 16384);
        samples[2 * i + 1] = static_cast<std::int16_t>(100 + 100 * static_cast<int>(i / 32768));
    }
    return samples;
}

std::string WavOf(const std::vector<std::int16_t>& samples) {
    const std::vector<std::uint8_t> bytes =
        testsupport::WriteSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, Rate, 2, samples);
    return {bytes.begin(), bytes.end()};
}

// The test disc as a folder; its second track is a counting stream of the given frames.
fs::path DiscFolder(const std::string& name, std::size_t streamFrames = Rate) {
    const fs::path folder = windowkit::DiscFolder(name, discfixture::CompleteDisc());
    testsupport::WriteFile(folder / "two.wav", WavOf(CountingFrames(streamFrames)));
    return folder;
}

// Pixels of the view that are plainly red.
int RedPixels(const TMainWindow& form) {
    const QImage picture = windowkit::ViewPicture(form);
    int red = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            red += qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60 ? 1 : 0;
        }
    }
    return red;
}

// Textures that exist in the view's context.
int LiveTextures(TMainWindow& form) {
    form.View->MakeCurrent();
    int count = 0;
    for (GLuint name = 1; name < 20000; ++name) {
        count += glIsTexture(name) ? 1 : 0;
    }
    return count;
}

// The memory the process holds: its resident size, or under AddressSanitizer, which keeps freed
// blocks in quarantine and so grows the resident size without a leak, the heap in use.
std::size_t ResidentBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

using MainWindowReload = windowkit::TWindowTest;

// Waits for the reload after the given count and a frame after it.
bool Reloaded(TMainWindow& form, std::uint64_t after) {
    return ProcessUntil([&] { return form.Session().ReloadCount() > after; }, 10000ms) &&
           ProcessUntil([&, frames = form.FrameCount] { return form.FrameCount > frames; });
}

} // namespace

TEST_F(MainWindowReload, TitleAndMaterialsFollowTheFolder) {
    const fs::path folder = DiscFolder("follow");
    TMainWindow form(folder.string());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::TopLeft);
    EXPECT_EQ(form.windowTitle(), "Test Disc");
    EXPECT_EQ(form.Session().ReloadCount(), 0u);

    // A new title in the description: the window follows by itself and says so.
    std::string description = testsupport::ReadFile(folder / "musicdisc.xml");
    description.replace(description.find("Test Disc"), 9, "Changed Disc");
    SaveByRename(folder / "musicdisc.xml", description);
    ASSERT_TRUE(ProcessUntil([&] { return form.windowTitle() == "Changed Disc"; }, 10000ms));
    EXPECT_TRUE(ProcessUntil([&] { return form.StatusText->text() == "reloaded"; }));

    // The spheres' material turns plain red: the view shows it (the test disc's spheres are
    // small: some 120 pixels).
    EXPECT_LT(RedPixels(form), 20);
    const std::uint64_t reloads = form.Session().ReloadCount();
    SaveByRename(folder / "spheres.ini",
                 "[FileType]\nid=material\nversion=1.0\n[name]\nname=spheres\n"
                 "[color]\nr=1\ng=0\nb=0\na=1\n[lighting]\nenabled=false\n");
    ASSERT_TRUE(Reloaded(form, reloads));
    EXPECT_TRUE(ProcessUntil([&] { return RedPixels(form) > 80; }, 10000ms)) << RedPixels(form);

    // A broken description gives what it gives at start-up, without a box; the next save
    // recovers.
    testing::internal::CaptureStderr();
    SaveByRename(folder / "musicdisc.xml", description.substr(0, description.size() / 2));
    EXPECT_TRUE(ProcessUntil([&] { return form.Session().Playback().TrackCount == 0; }, 10000ms));
    EXPECT_TRUE(ProcessUntil(
        [&] { return form.StatusText->text().startsWith("reloaded: ") && form.FrameCount > 0; }));
    SaveByRename(folder / "musicdisc.xml", description);
    EXPECT_TRUE(ProcessUntil([&] { return form.Session().Playback().TrackCount == 2; }, 10000ms));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("musicdisc: \"musicdisc.xml\": not a readable description"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(form.windowTitle(), "Changed Disc");
}

TEST_F(MainWindowReload, StreamPlaysOnThroughAnImageChangeAndStopsWhenItsFileChanges) {
    const std::size_t streamFrames = 20 * Rate;
    const fs::path folder = DiscFolder("stream", streamFrames);
    const fs::path played = Folder() / "played.raw";
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(played.string()));
    qunsetenv("SDL_DISKAUDIODELAY"); // real time
    TMainWindow form(folder.string());
    qputenv("SDL_AUDIODRIVER", driver);
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::TopLeft);
    const auto capturedFrames = [&] { return fs::file_size(played) / 4; };

    // The second track, the counting stream, plays.
    const std::size_t pressed = capturedFrames();
    QTest::keyClick(form.View, 'b');
    QTest::keyClick(form.View, 'x');
    ASSERT_EQ(form.Session().Playback().CurrentTrack, 1);
    ASSERT_TRUE(form.Session().Playback().Playing);
    const std::uint32_t stream = form.Session().Playback().StreamHandle;
    ASSERT_TRUE(ProcessUntil([&] { return capturedFrames() > pressed + Rate / 2; }));

    // An image changes: the disc reloads and the stream plays on, the same channel.
    const std::uint64_t reloads = form.Session().ReloadCount();
    SaveByRename(folder / "flake.bmp", discfixture::BmpBytes(16, 16));
    ASSERT_TRUE(Reloaded(form, reloads));
    const std::size_t reloadedAt = capturedFrames();
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().StreamHandle, stream);
    ASSERT_TRUE(ProcessUntil([&] { return capturedFrames() > reloadedAt + Rate; }, 10000ms));

    // What was played is the stream from its start without a gap, through the reload and on.
    const std::vector<std::int16_t> captured = testsupport::ReadSamples(played);
    const std::size_t start = testsupport::FirstNonZero(captured, 2 * pressed) / 2;
    ASSERT_LT(start, reloadedAt) << "the stream stayed silent";
    const std::vector<std::int16_t> reference = CountingFrames(streamFrames);
    EXPECT_GE(start + playerprocess::CommonRun(captured, start, reference, 0),
              reloadedAt + Rate / 2)
        << "the stream broke off "
        << (start + playerprocess::CommonRun(captured, start, reference, 0)) << " frames "
        << "into the capture; the reload came at " << reloadedAt;

    // The playing track's own file changes: playback stops as V stops it.
    SaveByRename(folder / "two.wav", WavOf(CountingFrames(streamFrames - Rate)));
    EXPECT_TRUE(ProcessUntil([&] { return !form.Session().Playback().Playing; }, 10000ms));
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);
    EXPECT_TRUE(form.Session().Playback().Tracks.at(1).Loaded);
    form.close();
}

TEST_F(MainWindowReload, HundredReloadsLeaveTexturesAndMemoryWhereTheyWere) {
    const fs::path folder = DiscFolder("hundred");
    testing::internal::CaptureStderr();
    TMainWindow form(folder.string());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::TopLeft);
    const auto reloadTimes = [&](int times) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(form.View, Qt::Key_F5);
        }
        ProcessFor(100ms);
    };
    reloadTimes(10);
    ASSERT_EQ(form.Session().ReloadCount(), 10u);
    const int textures = LiveTextures(form);
    const std::size_t memory = ResidentBytes();
    EXPECT_GT(textures, 0);

    reloadTimes(100);
    EXPECT_EQ(form.Session().ReloadCount(), 110u);
    EXPECT_EQ(LiveTextures(form), textures);
    const std::size_t grown = ResidentBytes() - std::min(ResidentBytes(), memory);
    std::cout << "memory after 100 reloads: " << (memory >> 10) << " KB, then "
              << ((memory + grown) >> 10) << " KB\n";
    // One reload of this disc reads about 300 KB of tracks and pictures.
    EXPECT_LT(grown, 4u << 20);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(form.Session().Playback().TrackCount, 2);
    EXPECT_NE(form.Session().Disc().SphereMesh, nullptr);
}

// The status trace counts the reloads, which the notice, shown for a while, runs together: the
// frame after three quick reloads says "reloads: 3", the one after the next "reloads: 4".
TEST_F(MainWindowReload, StatusTraceCountsReloadsInQuickSuccession) {
    const fs::path folder = DiscFolder("traced");
    qputenv("MUSICDISC_TRACE_STATUS", "1");
    TMainWindow form(folder.string());
    qunsetenv("MUSICDISC_TRACE_STATUS");
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    testing::internal::CaptureStderr();
    // Three reloads before the next frame, as a burst of folder changes and F5 can bring them.
    for (int i = 0; i < 3; ++i) {
        form.Session().Reload();
    }
    ASSERT_TRUE(Reloaded(form, 2));
    QTest::keyClick(form.View, Qt::Key_F5);
    ASSERT_TRUE(Reloaded(form, 3));
    const std::string trace = testing::internal::GetCapturedStderr();
    std::string reloads;
    for (std::size_t at = 0; (at = trace.find("reloads: ", at)) != std::string::npos; ++at) {
        reloads += trace.substr(at, trace.find('\n', at) - at) + ';';
    }
    EXPECT_EQ(reloads, "reloads: 3;reloads: 4;") << trace;
    EXPECT_NE(trace.find("status: reloaded\n"), std::string::npos) << trace;
}

TEST_F(MainWindowReload, F5ReloadsAnArchiveAndCountsItsProblems) {
    const fs::path archive = Folder() / "f5.zip";
    auto members = discfixture::CompleteDisc();
    ASSERT_TRUE(testsupport::WriteZip(archive, members));
    TMainWindow form(archive.string());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::TopLeft);

    members[0].Bytes.replace(members[0].Bytes.find("Test Disc"), 9, "Fresh Disc");
    std::erase_if(members, [](const auto& member) {
        return member.Name == "lumvale.obj" || member.Name == "bottom.bmp";
    });
    ASSERT_TRUE(testsupport::WriteZip(archive, members));
    testing::internal::CaptureStderr();
    QTest::keyClick(form.View, Qt::Key_F5);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(form.Session().ReloadCount(), 1u);
    EXPECT_EQ(form.windowTitle(), "Fresh Disc");
    EXPECT_EQ(form.Session().Disc().LogoMesh, nullptr);
    EXPECT_TRUE(form.StripPicture->pixmap().isNull());
    // The lines --check prints, one a problem.
    EXPECT_EQ(errors, "musicdisc: mesh \"lumvale.obj\": member missing from the archive\n"
                      "musicdisc: image \"bottom.bmp\": missing from the archive; the picture "
                      "strip stays empty\n");
    EXPECT_TRUE(ProcessUntil([&] { return form.StatusText->text() == "reloaded: 2 problems"; }));

    // Without its archive the disc is empty, and that is the one thing said.
    fs::remove(archive);
    testing::internal::CaptureStderr();
    QTest::keyClick(form.View, Qt::Key_F5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "musicdisc: archive \"" + archive.string() + "\": not found\n");
    EXPECT_EQ(form.Session().Playback().TrackCount, 0);
    EXPECT_TRUE(form.StripPicture->pixmap().isNull());
    EXPECT_TRUE(ProcessUntil([&] { return form.StatusText->text() == "reloaded: 1 problem"; }));
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MainWindowReload, ReloadCountsTheProblemsTheCheckFinds) {
    // Each disc in turn replaces the archive and F5 reloads it: standard error has the check's
    // problem lines, and the notice their count.
    using Members = std::vector<testsupport::ZipMember>;
    const auto with = [](const std::string& name, std::string bytes) {
        return [name, bytes](Members& members) {
            std::erase_if(members, [&](const auto& member) { return member.Name == name; });
            if (!bytes.empty()) {
                members.push_back({name, bytes});
            }
        };
    };
    std::string crOnly = discfixture::MaterialIni("spheres");
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    const struct {
        std::string Name;
        std::function<void(Members&)> Change;
        std::size_t Problems; // as --check counts them
    } cases[] = {
        {"complete", [](Members&) {}, 0},
        // Refused, and the three groups that use it bind to nothing.
        {"material with CR-only line ends", with("spheres.ini", crOnly), 4},
        {"track that does not decode", with("two.wav", "no sound in here"), 1},
        {"picture that does not decode", with("flake.bmp", "not a picture at all"), 1},
        {"listed mesh missing", with("lumvale.obj", ""), 1},
        {"three spheres for two tracks",
         with("kugeln.obj", discfixture::TetrahedraObj({"s0", "s1", "s2"}, "spheres")), 1},
    };
    const fs::path archive = Folder() / "counted.zip";
    ASSERT_TRUE(testsupport::WriteZip(archive, discfixture::CompleteDisc()));
    TMainWindow form(archive.string());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    for (const auto& c : cases) {
        Members members = discfixture::CompleteDisc();
        c.Change(members);
        ASSERT_TRUE(testsupport::WriteZip(archive, members));
        const TDiscCheck check = CheckDisc(archive.string(), false);
        EXPECT_EQ(check.Problems.size(), c.Problems) << c.Name;
        std::string lines;
        for (const TProblem& problem : check.Problems) {
            lines += "musicdisc: " + ProblemLine(problem) + "\n";
        }

        testing::internal::CaptureStderr();
        QTest::keyClick(form.View, Qt::Key_F5);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), lines) << c.Name;
        const std::string notice = c.Problems == 0 ? "reloaded"
                                   : c.Problems == 1
                                       ? "reloaded: 1 problem"
                                       : "reloaded: " + std::to_string(c.Problems) + " problems";
        EXPECT_TRUE(ProcessUntil([&] {
            return form.StatusText->text() == QString::fromStdString(notice);
        })) << c.Name
            << ": " << form.StatusText->text().toStdString();
    }
    EXPECT_TRUE(Errors.isEmpty());
}

// A reload while the camera flies to, rests at or flies back from the sphere under the pointer,
// with a track playing or not. Within a second the view moves on (a zoom whose sphere went away
// flies back as if the pointer had left it, and the orbit picks the sphere again under its new
// name), and the media controls on the bus show the disc as it now is.
TEST_F(MainWindowReload, ReloadDuringAZoomLeavesNothingStale) {
    bussupport::TObserver observer;
    ASSERT_TRUE(observer.Connected());
    const fs::path folder = DiscFolder("zoom");
    // The first track long enough not to end within a row.
    auto base = discfixture::CompleteDisc();
    for (testsupport::ZipMember& member : base) {
        if (member.Name == "one.wav") {
            member.Bytes = discfixture::WavBytes(10.0);
        }
    }
    testsupport::WriteFolder(folder, base);
    TMainWindow form(folder.string());
    ASSERT_FALSE(form.StartFailed);
    TMediaControls controls(form.Session());
    ASSERT_FALSE(controls.ServiceName().isEmpty());
    ShowAndRun(form, TPlace::TopLeft);

    enum class TCase { GroupRenamed, SphereMeshRemoved, GroupKept, TrackLengthChanged };
    enum class TPhase { FlyingIn, Holding, FlyingOut };
    const QPoint onSphere(271, 179); // the second sphere, seen from the start of the orbit
    const QPoint above(271, 40);     // above the zone that holds a zoom, on no sphere
    const auto name = [](TCase c, TPhase p, bool playing) {
        const char* const cases[] = {"group renamed", "sphere mesh removed", "group kept",
                                     "track replaced by a longer one"};
        const char* const phases[] = {"flying in", "holding", "flying out"};
        return std::string(cases[int(c)]) + ", " + phases[int(p)] +
               (playing ? ", playing" : ", stopped");
    };
    for (const TCase c : {TCase::GroupRenamed, TCase::SphereMeshRemoved, TCase::GroupKept,
                          TCase::TrackLengthChanged}) {
        for (const TPhase phase : {TPhase::FlyingIn, TPhase::Holding, TPhase::FlyingOut}) {
            for (const bool playing : {false, true}) {
                const std::string row = name(c, phase, playing);
                // The base disc, nothing playing, the camera on its orbit.
                QTest::mouseMove(form.View, above);
                testsupport::WriteFolder(folder, base);
                QTest::keyClick(form.View, Qt::Key_F5);
                QTest::keyClick(form.View, 'v');
                ASSERT_TRUE(ProcessUntil([&] { return !form.Orbit.Zooming; })) << row;
                if (playing) {
                    QTest::keyClick(form.View, 'x'); // the first track, not the hovered one
                }

                // The zoom, caught in its phase.
                QTest::mouseMove(form.View, onSphere);
                const auto zoomFrame = [&](int first, int last) {
                    return ProcessUntil([&] {
                        return form.Orbit.Zooming && form.Orbit.ZoomFrame >= first &&
                               form.Orbit.ZoomFrame <= last;
                    });
                };
                if (phase == TPhase::FlyingIn) {
                    ASSERT_TRUE(zoomFrame(2, 8)) << row;
                } else {
                    ASSERT_TRUE(zoomFrame(11, 11)) << row;
                    if (phase == TPhase::FlyingOut) {
                        QTest::mouseMove(form.View, above);
                        ASSERT_TRUE(zoomFrame(32, 38)) << row;
                    }
                }

                // The change, and the reload.
                switch (c) {
                case TCase::GroupRenamed:
                    SaveByRename(folder / "kugeln.obj",
                                 discfixture::TetrahedraObj({"sphere0", "renamed1"}, "spheres"));
                    break;
                case TCase::SphereMeshRemoved:
                    fs::remove(folder / "kugeln.obj");
                    break;
                case TCase::GroupKept:
                    SaveByRename(folder / "flake.bmp", discfixture::BmpBytes(16, 16));
                    break;
                case TCase::TrackLengthChanged:
                    SaveByRename(folder / "one.wav", discfixture::WavBytes(12.0));
                    break;
                }
                testing::internal::CaptureStderr();
                QTest::keyClick(form.View, Qt::Key_F5);
                testing::internal::GetCapturedStderr();

                // What the view shows within a second.
                const std::uint64_t frames = form.FrameCount;
                const bool pointerOnSphere = phase != TPhase::FlyingOut;
                bool zoomEnded = false;
                ProcessUntil(
                    [&] {
                        zoomEnded = zoomEnded || !form.Orbit.Zooming;
                        return false;
                    },
                    1000ms);
                EXPECT_GT(form.FrameCount, frames + 5) << row;
                switch (c) {
                case TCase::GroupRenamed:
                    // Flown back, then found again under the pointer by its new name.
                    EXPECT_TRUE(zoomEnded) << row;
                    EXPECT_EQ(form.Orbit.PickedName, pointerOnSphere ? "renamed1" : "") << row;
                    break;
                case TCase::SphereMeshRemoved:
                    EXPECT_TRUE(zoomEnded) << row;
                    EXPECT_FALSE(form.Orbit.Zooming) << row;
                    EXPECT_EQ(form.Orbit.PickedName, "") << row;
                    break;
                case TCase::GroupKept:
                case TCase::TrackLengthChanged:
                    // The zoom goes on as if nothing had happened.
                    EXPECT_EQ(zoomEnded, !pointerOnSphere) << row;
                    EXPECT_EQ(form.Orbit.PickedName, pointerOnSphere ? "sphere1" : "") << row;
                    if (pointerOnSphere) {
                        EXPECT_EQ(form.Orbit.ZoomFrame, 11) << row;
                    }
                    break;
                }

                // What the bus shows: the first track, playing unless its own file changed.
                const QVariantMap shown = observer.PlayerProperties(controls.ServiceName());
                const bool stillPlaying = playing && c != TCase::TrackLengthChanged;
                EXPECT_EQ(shown.value("PlaybackStatus").toString(),
                          stillPlaying ? "Playing" : "Stopped")
                    << row;
                EXPECT_EQ(bussupport::LengthOf(shown.value("Metadata")),
                          c == TCase::TrackLengthChanged ? 12000000 : 10000000)
                    << row;
            }
        }
    }
}
