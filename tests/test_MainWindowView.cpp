// The main window's view under Xvfb: the mouse steers the orbit, resting on a sphere zooms to it
// and names its track, a click there plays it, and the snow filled at start-up falls frame by
// frame.
#include "AppSupport.h"
#include "GLPanel.h"
#include "Playback.h"
#include "WindowFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using windowkit::Archive;
using windowkit::CompleteArchive;
using windowkit::TPlace;

namespace {

// Seen from the start of the orbit, the second sphere of the test disc lies here in the view,
// whatever the height of the bobbing eye.
const QPoint OnSecondSphere(271, 179);

using MainWindowView = windowkit::TWindowTest;

} // namespace

TEST_F(MainWindowView, RestingOnASphereZoomsNamesItsTrackAndAClickPlaysIt) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::BottomLeft);
    QTest::mouseMove(form.View, OnSecondSphere);
    ASSERT_TRUE(ProcessUntil([&] { return form.Orbit.ZoomFrame == 11; }));
    EXPECT_EQ(form.Orbit.PickedName, "sphere1");
    EXPECT_EQ(form.Orbit.MouseOffset, 0);
    EXPECT_EQ(form.StatusText->text(), "play: Someone Else - Second Wind");
    // The camera rests beside the sphere, looking at its centre.
    EXPECT_EQ(form.Camera->Target.x, form.Session().Disc().SphereMesh->Groups[1].Center.x);
    EXPECT_EQ(form.Camera->Target.z, form.Session().Disc().SphereMesh->Groups[1].Center.z);

    QTest::mousePress(form.View, Qt::LeftButton, {}, OnSecondSphere);
    QTest::mouseRelease(form.View, Qt::LeftButton, {}, OnSecondSphere);
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);

    // Leaving the zone flies back; the orbit picks nothing at the top edge.
    QTest::mouseMove(form.View, QPoint(OnSecondSphere.x(), 20));
    ASSERT_TRUE(ProcessUntil([&] { return !form.Orbit.Zooming; }));
    ASSERT_TRUE(ProcessUntil(
        [&] { return form.StatusText->text() == "playing: Someone Else - Second Wind"; }));
    EXPECT_TRUE(form.Orbit.PickedName.empty());
}

TEST_F(MainWindowView, SphereWithoutATrackKeepsTheDefaultText) {
    auto members = discfixture::CompleteDisc();
    for (auto& member : members) {
        if (member.Name == "kugeln.obj") {
            member.Bytes = discfixture::TetrahedraObj({"sphere0", "sphere1", "sphere2"}, "spheres");
        }
    }
    TMainWindow form(Archive("three-spheres.zip", members));
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::BottomLeft);
    PassStartNotice(form); // of the sphere count
    // Holding on the third sphere, which has no track in the song list.
    form.Orbit.MouseY = 165;
    form.Orbit.PickedName = "sphere2";
    form.Orbit.Zooming = true;
    form.Orbit.ZoomFrame = 11;
    const std::uint64_t frames = form.FrameCount;
    ASSERT_TRUE(ProcessUntil([&] { return form.FrameCount >= frames + 3; }));
    EXPECT_EQ(form.Orbit.ZoomFrame, 11);
    EXPECT_EQ(form.Camera->Target.x, form.Session().Disc().SphereMesh->Groups[2].Center.x);
    EXPECT_EQ(form.StatusText->text(), "we wish all fellow sceners a merry xmas 2004");
}

TEST_F(MainWindowView, MouseBeyondTheDeadZoneTurnsTheOrbit) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    EXPECT_EQ(form.Orbit.OrbitAngle, 0.0f);
    ShowAndRun(form, TPlace::BottomLeft);
    QTest::mouseMove(form.View, QPoint(0, 300));
    ASSERT_TRUE(ProcessUntil([&] { return form.Orbit.MouseOffset == -118; }));
    const std::uint64_t frames = form.FrameCount;
    ASSERT_TRUE(ProcessUntil([&] { return form.FrameCount >= frames + 5; }));
    EXPECT_LT(form.Orbit.OrbitAngle, -0.0944f * 4); // -118 x 0.0008 a frame
    EXPECT_EQ(form.Camera->Eye.x, form.Orbit.OrbitEye.x);
    EXPECT_LT(form.Camera->Eye.x, 0.0f);
    EXPECT_EQ(form.Camera->Aspect, 1.2f);
}

TEST_F(MainWindowView, SnowIsFilledAtStartUpAndFalls) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ASSERT_EQ(form.Snow.FlakeCount, 500);
    ASSERT_EQ(form.Snow.Flakes.size(), 500u);
    EXPECT_LE(TickMilliseconds() - form.Snow.LastSnowTick, 5000u);
    const std::vector<TFlake> before = form.Snow.Flakes;
    const std::uint32_t startTick = form.Snow.LastSnowTick;
    ShowAndRun(form, TPlace::BottomLeft);
    ProcessFor(200ms);
    EXPECT_NE(form.Snow.LastSnowTick, startTick);
    // Every flake fell, or fell through the ground and started again at the top.
    int moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        moved += form.Snow.Flakes[i].Position.y != before[i].Position.y;
    }
    EXPECT_EQ(moved, 500);
}
