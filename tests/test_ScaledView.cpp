// The main window on a display scaled by 2 (QT_SCALE_FACTOR, as on a high-density laptop screen):
// the picture fills the whole view in device pixels, and the pointer, which Qt reports in logical
// pixels, still picks the sphere under it.
#include "AppSupport.h"
#include "GLPanel.h"
#include "HelpPopup.h"
#include "Playback.h"
#include "WindowFixture.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;
using appsupport::ProcessUntil;
using windowkit::TPlace;

namespace {

// Before the application object exists: Qt reads the factor once, when it starts.
const bool ScaledByTwo = [] { return setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

// Where the second sphere of the test disc lies in the view at the start of the orbit, in the
// window's logical pixels.
const QPoint OnSecondSphere(271, 179);

// Where the picture is brighter than the clear colour: how many pixels, their bounding box and
// their centroid.
struct TLit {
    int Count = 0;
    QRect Box;
    QPointF Centroid;
};

TLit LitPixels(const QImage& picture) {
    TLit lit;
    double sumX = 0;
    double sumY = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qRed(pixel) + qGreen(pixel) + qBlue(pixel) > 24) {
                ++lit.Count;
                lit.Box |= QRect(x, y, 1, 1);
                sumX += x;
                sumY += y;
            }
        }
    }
    if (lit.Count > 0) {
        lit.Centroid = QPointF(sumX / lit.Count, sumY / lit.Count);
    }
    return lit;
}

using ScaledView = windowkit::TWindowTest;

} // namespace

TEST_F(ScaledView, PictureFillsTheViewAndTheSphereUnderThePointerPlays) {
    ASSERT_TRUE(ScaledByTwo);
    TMainWindow form(windowkit::CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form, TPlace::TopLeft, 5);
    ASSERT_EQ(form.View->devicePixelRatio(), 2.0);
    EXPECT_EQ(form.View->size(), QSize(396, 330));
    EXPECT_EQ(form.View->PixelSize(), QSize(792, 660));

    // What the X server shows of the view: the two spheres of the test disc stand either side of
    // the view's centre and reach into its upper-right quarter. Drawn at the logical size, the
    // whole scene would lie in the lower-left quarter.
    const QImage picture = windowkit::ViewPicture(form);
    ASSERT_EQ(picture.size(), QSize(792, 660));
    const TLit lit = LitPixels(picture);
    ASSERT_GT(lit.Count, 200);
    EXPECT_GT(lit.Box.right(), 396) << "nothing drawn in the right half";
    EXPECT_LT(lit.Box.top(), 400) << "the scene sits low in the view";
    EXPECT_NEAR(lit.Centroid.x(), 396, 80);
    EXPECT_NEAR(lit.Centroid.y(), 330, 80);

    QTest::mouseMove(form.View, OnSecondSphere);
    ASSERT_TRUE(ProcessUntil([&] { return form.Orbit.ZoomFrame == 11; }));
    EXPECT_EQ(form.Orbit.PickedName, "sphere1");
    QTest::mousePress(form.View, Qt::LeftButton, {}, OnSecondSphere);
    QTest::mouseRelease(form.View, Qt::LeftButton, {}, OnSecondSphere);
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);
}

TEST_F(ScaledView, HelpPopupShowsEveryLineWhole) {
    TMainWindow form(windowkit::CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopup help;
    form.HelpPopup = &help;
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.isVisible());
    EXPECT_EQ(help.devicePixelRatio(), 2.0);
    EXPECT_EQ(help.HelpText->toPlainText().split('\n').size(), THelpPopup::HelpLines().size());
    EXPECT_EQ(windowkit::CutHelpLines(help), "");
    form.HelpPopup = nullptr;
}
