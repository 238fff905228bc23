// The main window driven through its real widgets under Xvfb with Mesa and SDL's dummy audio
// driver: layout, keys, wheel, clicks, help popup, frame texts, end of track, missing content.
#include "AppSupport.h"
#include "GLPanel.h"
#include "HelpPopup.h"
#include "Playback.h"
#include "ProgramRun.h"
#include "Scene.h"
#include "WaylandSession.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWhatsThis>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

using namespace std::chrono_literals;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using windowkit::Archive;
using windowkit::CompleteArchive;
using windowkit::Folder;
using windowkit::TPlace;

namespace {

using MainWindow = windowkit::TWindowTest;

// A hidden help popup wired to the form for one test.
struct THelpPopupScope {
    // Declare the scope after its form, as the tests here do. Locals are destroyed in reverse
    // order, so the destructor below still finds a live form. The popup is hidden before the form
    // learns of it, so that the first F1 opens it.
    explicit THelpPopupScope(TMainWindow& form) : Form(form) {
        Popup.hide();
        form.HelpPopup = &Popup;
    }
    // This body runs before the Popup member is destroyed, so the form is not left holding a
    // pointer to a dead popup.
    ~THelpPopupScope() { Form.HelpPopup = nullptr; }
    TMainWindow& Form;
    THelpPopup Popup;
};

} // namespace

// The window is built but not shown, so these are the values the constructor leaves behind, before
// a frame has rewritten the texts.
TEST_F(MainWindow, LayoutTextsAndTitle) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    EXPECT_TRUE(Errors.isEmpty());
    // Equal minimum, maximum and current sizes are what pin the window to 396 by 396.
    EXPECT_EQ(form.size(), QSize(396, 396));
    EXPECT_EQ(form.minimumSize(), QSize(396, 396));
    EXPECT_EQ(form.maximumSize(), QSize(396, 396));
    // The 3D panel and the strip fill the window exactly: 330 + 66 = 396. The two labels lie over
    // the strip and both end at y 385 (368 + 17). The status text ends at x 313, seven pixels
    // short of the time text.
    EXPECT_EQ(form.PanelContainer->geometry(), QRect(0, 0, 396, 330));
    EXPECT_EQ(form.StripPicture->geometry(), QRect(0, 330, 396, 66));
    EXPECT_EQ(form.StatusText->geometry(), QRect(16, 368, 297, 17));
    EXPECT_EQ(form.TimeText->geometry(), QRect(320, 368, 65, 17));
    EXPECT_EQ(form.toolTip(), "Lumvale X-mas EP 2k+4");
    EXPECT_EQ(form.windowTitle(), "Test Disc");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    for (QLabel* label : {form.StatusText, form.TimeText}) {
        EXPECT_EQ(label->palette().color(QPalette::Window), QColor(141, 153, 165));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_TRUE(label->autoFillBackground());
        EXPECT_EQ(label->font().pixelSize(), 11);
        // A label with no tooltip of its own lets the tooltip event go up to its parent, so the
        // window's hint can also appear over the texts.
        EXPECT_TRUE(label->toolTip().isEmpty());
    }
    // Before the first frame.
    EXPECT_EQ(form.StatusText->text(), "Ready");
    EXPECT_EQ(form.TimeText->text(), "0:00 - 0:00");
    // The start-up state.
    EXPECT_EQ(form.Session().Playback().Volume.load(), 100);
    // Tracks count from 0, so with two tracks the valid values are 0 and 1.
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 0);
    EXPECT_EQ(form.Session().Playback().TrackCount, 2);
    EXPECT_FALSE(form.Session().Playback().Playing);
    EXPECT_NE(form.Session().Disc().SphereMesh, nullptr);
    EXPECT_NE(form.Session().Disc().LogoMesh, nullptr);
    EXPECT_NE(form.Session().Disc().FlakeMeshA, nullptr);
    EXPECT_NE(form.Session().Disc().FlakeMeshB, nullptr);
    EXPECT_EQ(form.StripPicture->pixmap().size(), QSize(396, 66));
    // A lower bound, because a driver may grant more depth bits than were asked for.
    EXPECT_GE(form.View->HasBitsDepth, 16);
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack covers rounding. The centre of an integer rectangle is rounded when its
    // width is even, as 396 is. Only the horizontal position is checked.
    EXPECT_LE(std::abs(form.geometry().center().x() - screen.center().x()), 1);
}

// The rows build on one another: each starts from the state the row before it left, so moving or
// removing a row changes what the later ones must expect.
TEST_F(MainWindow, KeysTypedOverTheViewIssueTheirCommands) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    const TPlayback& playback = form.Session().Playback();
    struct Step {
        char Key;
        std::int32_t Volume;
        bool Playing;
        bool Paused;
        std::int32_t Track;
    };
    // Upper and lower case do the same. With two tracks a step in either direction lands on the
    // other one: b goes from 0 to 1 and B from 1 round to 0. The second '+' finds the volume at
    // 100 and leaves it there, q changes nothing, and the last z changes the track without
    // starting it.
    const std::vector<Step> steps = {
        {'-', 95, false, false, 0},  {'+', 100, false, false, 0}, {'+', 100, false, false, 0},
        {'X', 100, true, false, 0},  {'c', 100, true, true, 0},   {'C', 100, true, false, 0},
        {'b', 100, true, false, 1},  {'B', 100, true, false, 0},  {'y', 100, true, false, 1},
        {'Z', 100, true, false, 0},  {'v', 100, false, false, 0}, {'x', 100, true, false, 0},
        {'V', 100, false, false, 0}, {'q', 100, false, false, 0}, {'z', 100, false, false, 1},
    };
    for (const Step& step : steps) {
        Key(form, step.Key);
        EXPECT_EQ(playback.Volume.load(), step.Volume) << step.Key;
        EXPECT_EQ(playback.Playing, step.Playing) << step.Key;
        EXPECT_EQ(playback.Paused, step.Paused) << step.Key;
        EXPECT_EQ(playback.CurrentTrack, step.Track) << step.Key;
    }
    // The table ends at volume 100 and each press takes 5, so twenty presses reach exactly 0. The
    // one after them must stay at 0 and not go below.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(&form, '-'); // typed with the form itself focused
    }
    EXPECT_EQ(playback.Volume.load(), 0);
    QTest::keyClick(&form, '-');
    EXPECT_EQ(playback.Volume.load(), 0);
}

// Qt reports wheel turns in eighths of a degree, and 120 of them make one notch of an ordinary
// wheel. Each full notch moves the volume by 5, while finer devices send smaller deltas that have
// to add up first.
TEST_F(MainWindow, WheelStepsTheVolumeOncePerNotch) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    struct Case {
        const char* what;
        std::vector<QPoint> deltas; // angle deltas (x, y) of the wheel events, in order
        Qt::ScrollPhase phase;
        std::int32_t volume; // afterwards, from 50
    };
    // Worked from 50: eight deltas of 15 make 120, one notch, so 55. Seven make 105, short of a
    // notch, so still 50. A single delta of -480 is four notches, so 30. Thirty notches up would
    // pass the top, so the volume stops at 100.
    const std::vector<Case> table = {
        {"one notch up", {{0, 120}}, Qt::NoScrollPhase, 55},
        {"one notch down", {{0, -120}}, Qt::NoScrollPhase, 45},
        {"eight small deltas make one notch",
         {{0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}},
         Qt::ScrollUpdate,
         55},
        {"seven make none",
         {{0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}, {0, 15}},
         Qt::ScrollUpdate,
         50},
        {"a gesture's start and end", {{0, 0}, {0, 0}}, Qt::ScrollBegin, 50},
        {"sideways only", {{120, 0}, {-240, 0}}, Qt::NoScrollPhase, 50},
        {"a change of direction drops the remainder",
         {{0, 100}, {0, -100}, {0, 100}},
         Qt::ScrollUpdate,
         50},
        {"four notches in one event", {{0, -480}}, Qt::NoScrollPhase, 30},
        {"the range ends at 100", {{0, 120 * 30}}, Qt::NoScrollPhase, 100},
    };
    for (const Case& c : table) {
        // One form serves all the cases, so the volume starts wherever the last case left it. At
        // most one of the two loops runs: from 100 ten steps down reach 50, from 30 four steps up
        // do.
        while (form.Session().Playback().Volume.load() > 50) {
            form.Session().Execute(TCommand::VolumeDown);
        }
        while (form.Session().Playback().Volume.load() < 50) {
            form.Session().Execute(TCommand::VolumeUp);
        }
        // Drops what the last case left over. The seven small deltas, for example, leave 105 of
        // the 120 a notch needs, which could tip a later case over.
        form.Wheel = TWheelNotches{};
        for (const QPoint& delta : c.deltas) {
            // The pixel delta is left empty, so the angle delta is the only movement the event
            // carries.
            QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), delta, Qt::NoButton,
                              Qt::NoModifier, c.phase, false);
            QCoreApplication::sendEvent(form.View, &event); // the view hands it on
        }
        EXPECT_EQ(form.Session().Playback().Volume.load(), c.volume) << c.what;
    }
}

// The press is not followed by a left release, so the button counts as held until the window
// closes.
TEST_F(MainWindow, HeldLeftButtonBlocksCommandsButNotEscape) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    // With no name picked, the press is not on a sphere, so only the keys and the wheel below
    // could change the playback.
    form.Orbit.PickedName.clear();
    QTest::mousePress(form.View, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(form.LeftButtonDown);
    // Were these keys let through, they would end stopped at volume 100, but on track 1: b goes to
    // 1, y back to 0, z to 1 again. The wheel step after them would then leave 95. The checks on
    // track and volume are therefore the ones that show the block.
    for (char key : {'x', '-', '+', 'b', 'y', 'z', 'c', 'v'}) {
        Key(form, key);
    }
    QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the form itself, while the wheel test goes through the view, so the block is checked
    // where the form receives the event.
    QCoreApplication::sendEvent(&form, &event);
    EXPECT_FALSE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().Volume.load(), 100);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 0);
    // Other buttons neither set nor clear the held state.
    QTest::mouseRelease(form.View, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(form.LeftButtonDown);

    // 27 is the character code of Escape. The left button is still held here, and the window must
    // close all the same.
    Key(form, 27);
    EXPECT_FALSE(form.isVisible());
    const std::uint64_t frames = form.FrameCount;
    ProcessFor(100ms);
    // One more frame is allowed, as it may already have been under way when the window closed.
    // Beyond that, drawing has to stop.
    EXPECT_LE(form.FrameCount, frames + 1);
}

// Unlike the c key, which toggles, the play and pause keys each lead to one state however often
// they are pressed. Only the combined play/pause key toggles. The rows build on one another here
// too.
TEST_F(MainWindow, MediaKeysDoWhatTheirNamesSay) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    const TPlayback& playback = form.Session().Playback();
    struct Step {
        Qt::Key Key;
        std::int32_t Volume;
        bool Playing;
        bool Paused;
        std::int32_t Track;
    };
    const std::vector<Step> steps = {
        {Qt::Key_MediaPause, 100, false, false, 0}, // nothing to pause
        {Qt::Key_MediaPlay, 100, true, false, 0},
        {Qt::Key_MediaPause, 100, true, true, 0},
        {Qt::Key_MediaPause, 100, true, true, 0}, // stays paused
        {Qt::Key_MediaPlay, 100, true, false, 0}, // resumes
        {Qt::Key_MediaTogglePlayPause, 100, true, true, 0},
        {Qt::Key_MediaTogglePlayPause, 100, true, false, 0},
        {Qt::Key_MediaNext, 100, true, false, 1},
        {Qt::Key_MediaPrevious, 100, true, false, 0},
        {Qt::Key_MediaStop, 100, false, false, 0},
        {Qt::Key_MediaTogglePlayPause, 100, true, false, 0}, // starts a stopped track
        {Qt::Key_VolumeDown, 95, true, false, 0},
        {Qt::Key_VolumeUp, 100, true, false, 0},
    };
    // Failures are reported by row number, since the same key occurs in several rows and its name
    // would not tell them apart.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        PressKey(form, step.Key);
        EXPECT_EQ(playback.Volume.load(), step.Volume) << "step " << i;
        EXPECT_EQ(playback.Playing, step.Playing) << "step " << i;
        EXPECT_EQ(playback.Paused, step.Paused) << "step " << i;
        EXPECT_EQ(playback.CurrentTrack, step.Track) << "step " << i;
    }
}

// The block belongs to the form's key handling and not to the session: the same kinds of command
// are ignored as keys but obeyed when given straight to Execute.
TEST_F(MainWindow, HeldLeftButtonBlocksMediaKeysButNotRemoteCommands) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    form.Orbit.PickedName.clear();
    QTest::mousePress(form.View, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(form.LeftButtonDown);
    for (const Qt::Key key :
         {Qt::Key_MediaPlay, Qt::Key_MediaTogglePlayPause, Qt::Key_MediaNext, Qt::Key_VolumeDown}) {
        PressKey(form, key);
    }
    EXPECT_FALSE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 0);
    EXPECT_EQ(form.Session().Playback().Volume.load(), 100);

    // The desktop's controls act while the button is held.
    form.Session().Execute(TCommand::Play);
    // From track 0 at volume 100, Next leads to track 1 and VolumeDown to 95. The media state read
    // afterwards has to report the same numbers, together with the titles of the track and the
    // disc.
    form.Session().Execute(TCommand::Next);
    form.Session().Execute(TCommand::VolumeDown);
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);
    EXPECT_EQ(form.Session().Playback().Volume.load(), 95);
    const TMediaState state = form.Session().MediaState();
    EXPECT_EQ(state.Status, TMediaStatus::Playing);
    EXPECT_EQ(state.Track, 1);
    EXPECT_EQ(state.Title, QStringLiteral("Second Wind"));
    EXPECT_EQ(state.DiscTitle, QStringLiteral("Test Disc"));
    EXPECT_EQ(state.Volume, 95);
    QTest::mouseRelease(form.View, Qt::LeftButton, {}, QPoint(10, 10));
}

// The window is not shown in this test, so no drawn frame replaces the name put into PickedName
// before each click. Tests that show the window have to hold the zoom on a sphere for the same
// purpose.
TEST_F(MainWindow, SphereClickPlaysPausesResumesAndSwitches) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    const TPlayback& playback = form.Session().Playback();

    // Nothing picked: no command.
    form.Orbit.PickedName.clear();
    ClickView(form);
    EXPECT_FALSE(playback.Playing);
    EXPECT_FALSE(form.LeftButtonDown);

    struct Step {
        std::string Picked;
        bool Playing;
        bool Paused;
        std::int32_t Track;
    };
    // The digit in the name is the track's index, so sphere1 stands for track 1. What a click does
    // depends on whether that is the current track and on the state the row before left.
    const std::vector<Step> steps = {
        {"sphere0", true, false, 0}, // current track, stopped: plays
        {"sphere0", true, true, 0},  // playing: pauses
        {"sphere0", true, false, 0}, // paused: resumes
        {"sphere1", true, false, 1}, // another sphere: switches
        {"sphere1", true, true, 1},  // pause it
        {"sphere0", true, false, 0}, // another sphere while paused: plays it from its start
        {"Sphere0", true, false, 0}, // names compare with case: nothing happens
    };
    for (const Step& step : steps) {
        form.Orbit.PickedName = step.Picked;
        ClickView(form);
        EXPECT_EQ(playback.Playing, step.Playing) << step.Picked;
        EXPECT_EQ(playback.Paused, step.Paused) << step.Picked;
        EXPECT_EQ(playback.CurrentTrack, step.Track) << step.Picked;
    }
    // Stopped on the current track: a click plays it.
    Key(form, 'v');
    // The last row left track 0 current and v has stopped it, so this click has to start it. A
    // pause or resume would leave Playing false.
    form.Orbit.PickedName = "sphere0";
    ClickView(form);
    EXPECT_TRUE(playback.Playing);
    EXPECT_FALSE(playback.Paused);

    // The picture strip stops.
    QTest::mouseClick(form.StripPicture, Qt::LeftButton);
    // The sphere click just above left the track playing, so false here can only come from the
    // click on the strip.
    EXPECT_FALSE(playback.Playing);
}

// The press and release go through the X server and not through QTest, because the grab is the
// server's work: after a press it keeps sending pointer events to the pressed window until the
// release, even when the pointer has left it.
TEST_F(MainWindow, ReleaseOutsideTheViewStillClicksThroughThePointerGrab) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    // In the lower-right corner of the screen, where the windows of tests running beside this
    // one (centred) cannot cover the point it presses.
    ShowAndRun(form, TPlace::BottomRight);
    form.activateWindow();
    ProcessFor(200ms);
    const QPoint inside = form.PanelContainer->mapToGlobal(QPoint(200, 150));
    // 200 pixels to the left of the window. Placing the form in the lower-right corner leaves room
    // on that side.
    const QPoint outside = form.mapToGlobal(QPoint(-200, 100));
    // Waits for the tool by running the event loop instead of blocking, so the form goes on
    // handling input and drawing frames meanwhile. The result is true when the tool exits with 0.
    auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        ProcessUntil([&] { return process.state() == QProcess::NotRunning; }, 5000ms);
        return process.exitCode() == 0;
    };
    form.Orbit.PickedName = "sphere1";
    // Move and press in one go: tests running beside this one move the pointer too.
    ASSERT_TRUE(xdotool(
        {"mousemove", QString::number(inside.x()), QString::number(inside.y()), "mousedown", "1"}));
    // The tool may be done before the press has travelled from the server to the form, so the test
    // waits for the form's own flag. Moving away before that would not test a held button.
    ASSERT_TRUE(ProcessUntil([&] { return form.LeftButtonDown; }, 2000ms));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(outside.x()), QString::number(outside.y())}));
    ProcessFor(100ms);
    // The zoom holds on the sphere, so the frames keep its name until the release.
    form.Orbit.PickedName = "sphere1";
    form.Orbit.Zooming = true;
    form.Orbit.ZoomFrame = 11;
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The flag drops when the release arrives, although the pointer is outside the view. The click
    // then counts for the picked sphere, which is why track 1 plays.
    ASSERT_TRUE(ProcessUntil([&] { return !form.LeftButtonDown; }, 2000ms));
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);
}

TEST_F(MainWindow, HelpPopupOpensAtThePointerWithTheDiscsTitleWholeAndLeavesKeysToThePlayer) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopupScope help(form);
    ShowAndRun(form, TPlace::BottomRight);
    form.activateWindow();
    // The later checks compare which window is active, so the form has to hold the activation
    // before the popup opens.
    ASSERT_TRUE(ProcessUntil([&] { return form.isActiveWindow(); }));
    const TPlayback& playback = form.Session().Playback();
    // Read-only alone is not enough: an enabled text field would still take clicks and keys for
    // itself. Being disabled, it leaves them to the popup, which the click on the memo further
    // down relies on.
    EXPECT_FALSE(help.Popup.HelpText->isEnabled());
    EXPECT_TRUE(help.Popup.HelpText->isReadOnly());

    QCursor::setPos(300, 200);
    ProcessFor(50ms);
    // The position is read back rather than assumed, since something else may have moved the
    // pointer in the meantime. With the pointer at (300, 200) the popup has to open at (316, 200).
    const QPoint pointer = QCursor::pos();
    QTest::keyClick(form.View, Qt::Key_F1);
    ProcessFor(100ms);
    ASSERT_TRUE(help.Popup.isVisible());
    EXPECT_EQ(help.Popup.pos(), QPoint(pointer.x() + 16, pointer.y()));
    // The program's lines, the disc's title first, each one whole in the font this machine has.
    QStringList lines = THelpPopup::HelpLines();
    // Only the first of the program's lines gives way to the disc's title. The others must appear
    // unchanged and in order.
    lines[0] = "Test Disc";
    EXPECT_EQ(help.Popup.HelpText->toPlainText().split('\n'), lines);
    // An empty result means no line is cut off. The size checks that follow are lower bounds
    // because the popup grows with the font.
    EXPECT_EQ(windowkit::CutHelpLines(help.Popup), "");
    EXPECT_GE(help.Popup.width(), 252);
    EXPECT_GE(help.Popup.height(), 168);
    // The main window keeps the activation; keys that reach the popup act on the player.
    EXPECT_TRUE(form.isActiveWindow());
    EXPECT_FALSE(help.Popup.isActiveWindow());
    // Sent to the popup, not the form, to show that it passes commands on: x plays and '-' lowers
    // the volume to 95 while the popup stays open.
    QTest::keyClick(&help.Popup, 'x');
    EXPECT_TRUE(playback.Playing);
    QTest::keyClick(&help.Popup, '-');
    EXPECT_EQ(playback.Volume.load(), 95);
    Key(form, 'c');
    EXPECT_TRUE(playback.Paused);
    EXPECT_TRUE(help.Popup.isVisible());
    // F1 on either window closes it.
    QTest::keyClick(&help.Popup, Qt::Key_F1);
    EXPECT_TRUE(help.Popup.isHidden());
    // The popup was closed through its own window just before. Here the form opens and closes it,
    // so F1 toggles from either side.
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.Popup.isVisible());
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_TRUE(help.Popup.isHidden());

    // A click on the disabled memo reaches the popup and hides it.
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.Popup.isVisible());
    // The viewport is the child widget that lies under the pointer in a text field, so a click by
    // hand would land there as well.
    QTest::mouseClick(help.Popup.HelpText->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(help.Popup.isHidden());

    // Esc typed while it is open quits.
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.Popup.isVisible());
    QTest::keyClick(&help.Popup, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(help.Popup.isHidden());
}

// Each click has two effects, closing the popup and doing what it would do without it. They are
// awaited separately, as both come some time after the tool has finished.
TEST_F(MainWindow, ClickAnywhereInTheWindowClosesTheHelpAndStillDoesItsOwnWork) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopupScope help(form);
    ShowAndRun(form, TPlace::BottomRight);
    form.activateWindow();
    ProcessFor(200ms);
    auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start("xdotool", arguments);
        ProcessUntil([&] { return process.state() == QProcess::NotRunning; }, 5000ms);
        return process.exitCode() == 0;
    };
    // A real click through the X server, on the 3D view's own window: the popup closes and the
    // sphere under the pointer plays.
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.Popup.isVisible());
    form.Orbit.PickedName = "sphere1";
    // Frames go on being drawn until the click arrives and would pick anew. Holding the zoom keeps
    // sphere1 as the picked name.
    form.Orbit.Zooming = true;
    form.Orbit.ZoomFrame = 11;
    const QPoint onView = form.PanelContainer->mapToGlobal(QPoint(200, 150));
    ASSERT_TRUE(xdotool(
        {"mousemove", QString::number(onView.x()), QString::number(onView.y()), "click", "1"}));
    ASSERT_TRUE(ProcessUntil([&] { return help.Popup.isHidden(); }, 2000ms));
    ASSERT_TRUE(ProcessUntil([&] { return form.Session().Playback().Playing; }, 2000ms));
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);

    // A click on the picture strip: closed, and playback stops.
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(help.Popup.isVisible());
    // The point lies at y 340 of the window, above the status text that starts at 368, so the
    // click meets the picture and not a label. The track started by the sphere click is still
    // playing and has to stop.
    const QPoint onStrip = form.StripPicture->mapToGlobal(QPoint(40, 10));
    ASSERT_TRUE(xdotool(
        {"mousemove", QString::number(onStrip.x()), QString::number(onStrip.y()), "click", "1"}));
    ASSERT_TRUE(ProcessUntil([&] { return help.Popup.isHidden(); }, 2000ms));
    ASSERT_TRUE(ProcessUntil([&] { return !form.Session().Playback().Playing; }, 2000ms));
}

// Covers the view half of the test above with synthetic events, so it needs no X server or
// xdotool. That is what lets the Wayland test below run it inside another compositor.
TEST_F(MainWindow, PressOnTheViewClosesTheHelpAndStillClicks) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopupScope help(form);
    ShowAndRun(form, TPlace::BottomRight);
    QTest::keyClick(&form, Qt::Key_F1);
    ASSERT_TRUE(ProcessUntil([&] { return help.Popup.isVisible(); }));
    // Through the view's own window, as the window system hands it the press.
    form.Orbit.PickedName = "sphere1";
    form.Orbit.Zooming = true;
    form.Orbit.ZoomFrame = 11;
    // QTest delivers press and release before it returns, so the checks can follow at once.
    QTest::mouseClick(form.View, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_TRUE(help.Popup.isHidden());
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().CurrentTrack, 1);
}

// The tests above that need no window system of a kind, run again as a client of a headless
// weston and sway: the help popup opens as a popup of the main window without a grab, a press on
// the view closes it and does its work, its lines are whole, and the window keeps its size when
// the compositor is asked to maximise it.
class MainWindowOnWayland : public testing::TestWithParam<waylandsession::TCompositor> {};

// Starts this same test program again as a client of the compositor and judges it by its exit code
// and printed summary. The window system is chosen when a Qt application starts, so a second
// process is needed.
TEST_P(MainWindowOnWayland, HelpPopupAndFixedSize) {
    using namespace waylandsession;
    std::unique_ptr<TSession> session;
    try {
        session = std::make_unique<TSession>(GetParam(), 1);
    } catch (const std::exception& error) {
        // A compositor that does not start fails the test with its reason and ends it here, so the
        // session is valid in all that follows.
        FAIL() << error.what();
    }
    session->MovePointer(0, 0);
    QProcess client;
    // The client's environment comes from the session, so that it connects to this compositor and
    // not to the display the outer tests use.
    client.setProcessEnvironment(session->ClientEnvironment());
    client.setProcessChannelMode(QProcess::MergedChannels);
    // The link /proc/self/exe leads to the running program wherever it was built. The filter names
    // three tests literally, so renaming one of them means changing it here too.
    client.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                 {"--gtest_filter=MainWindow.PressOnTheViewClosesTheHelpAndStillClicks:"
                  "MainWindow.HelpPopupShowsTheDiscsOwnHelpText:"
                  "MainWindow.TheWindowKeepsItsSizeWhenAskedToFillTheScreen"});
    // The client gets two minutes. Its output gathers in the process object and is read once at
    // the end, so it can be shown with any failure.
    const bool finished = ProcessUntil(
        [&] {
            client.waitForReadyRead(20);
            return client.state() == QProcess::NotRunning;
        },
        120000ms, 50ms);
    const std::string output = client.readAll().toStdString();
    ASSERT_TRUE(finished) << output << "\ncompositor:\n" << session->Log();
    EXPECT_EQ(client.exitCode(), 0) << output << "\ncompositor:\n" << session->Log();
    // The exit code alone would also be 0 if the filter matched nothing or a test was skipped. The
    // count in the summary proves that all three ran and passed, and it has to change with the
    // filter.
    EXPECT_NE(output.find("[  PASSED  ] 3 tests."), std::string::npos) << output;
}

// The compositor's name becomes part of the test's name, so it has to be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compositors, MainWindowOnWayland,
                         testing::Values(waylandsession::TCompositor::Weston,
                                         waylandsession::TCompositor::Sway),
                         [](const auto& info) { return std::string(Name(info.param)); });

TEST_F(MainWindow, NoTooltipOverTheOpenHelp) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopupScope help(form);
    ShowAndRun(form);
    form.activateWindow();
    ProcessFor(100ms);
    // What the view sends once the pointer rests on it.
    auto rest = [&] {
        QHelpEvent hint(QEvent::ToolTip, QPoint(120, 90),
                        form.PanelContainer->mapToGlobal(QPoint(120, 90)));
        QCoreApplication::sendEvent(form.PanelContainer, &hint);
        ProcessFor(100ms);
    };
    rest();
    // A tooltip has to appear here first. Otherwise its absence while the help is open would prove
    // nothing.
    ASSERT_TRUE(QToolTip::isVisible());
    // Opening the help takes the tooltip away (Qt fades it out), and none comes while it is open.
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_TRUE(ProcessUntil([] { return !QToolTip::isVisible(); }, 1000ms));
    rest();
    EXPECT_FALSE(QToolTip::isVisible());
    // This F1 closes the help, after which resting brings the tooltip back: it was held off only
    // while the popup was open.
    QTest::keyClick(&form, Qt::Key_F1);
    rest();
    EXPECT_TRUE(QToolTip::isVisible());
    // The tooltip belongs to the whole application, so it is taken down before the next test looks
    // for one.
    QToolTip::hideText();
}

TEST_F(MainWindow, HelpPopupShowsTheDiscsOwnHelpText) {
    const std::string longLine =
        "A line much longer than the program's own lines, which the popup grows to hold whole.";
    // The popup's text is cleaned up: the indentation goes, as do the line breaks next to the
    // tags, while the empty line in the middle stays. That leaves four lines. The title "T" does
    // not replace the first line when the disc brings its own help.
    const std::string archive = Archive(
        "help.zip",
        {{"musicdisc.xml", "<?xml version=\"1.0\"?><musicdisc title=\"T\"><help>\n"
                           "  Winter EP\n\n  " +
                               longLine + "\n  Have fun!\n</help><songlist/></musicdisc>"}});
    // With neither a help text nor a title, the program's lines appear as they are, the first
    // included.
    const std::string untitled =
        Archive("untitled-help.zip",
                {{"musicdisc.xml", "<?xml version=\"1.0\"?><musicdisc><songlist/></musicdisc>"}});
    for (const auto& [disc, expected] :
         {std::pair{archive,
                    QStringList{"Winter EP", "", QString::fromStdString(longLine), "Have fun!"}},
          std::pair{untitled, THelpPopup::HelpLines()}}) {
        TMainWindow form(disc);
        ASSERT_FALSE(form.StartFailed);
        THelpPopupScope help(form);
        ShowAndRun(form);
        QTest::keyClick(&form, Qt::Key_F1);
        ASSERT_TRUE(ProcessUntil([&] { return help.Popup.isVisible(); }));
        EXPECT_EQ(help.Popup.HelpText->toPlainText().split('\n'), expected);
        EXPECT_EQ(windowkit::CutHelpLines(help.Popup), "");
    }
}

TEST_F(MainWindow, TheWindowKeepsItsSizeWhenAskedToFillTheScreen) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // What a title bar's maximise button asks of the window.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        // Asked of the native window rather than the widget, so that the request takes the way a
        // window manager's would.
        form.windowHandle()->setWindowStates(state);
        EXPECT_TRUE(ProcessUntil([&] { return form.windowState() == Qt::WindowNoState; })) << state;
        // The state can be back to normal before a late resize arrives, so the size is checked
        // only after a short wait.
        ProcessFor(100ms);
        EXPECT_EQ(form.size(), QSize(396, 396)) << state;
    }
}

TEST_F(MainWindow, TitleBarHelpButtonTogglesThePopupOncePerPress) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    THelpPopupScope help(form);
    // A press of the title bar's help button reaches Qt as a request to enter What's This mode,
    // which the application passes to every top-level window.
    auto pressHelpButton = [] {
        QEvent enter(QEvent::EnterWhatsThisMode);
        QCoreApplication::sendEvent(qApp, &enter);
        ProcessFor(50ms);
    };
    pressHelpButton();
    EXPECT_TRUE(help.Popup.isVisible());
    // The mode is left at once: the next click is an ordinary click, with no second toggle.
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
    QHelpEvent whatsThis(QEvent::WhatsThis, QPoint(5, 5), form.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&form, &whatsThis);
    EXPECT_TRUE(help.Popup.isVisible());
    // Three presses must give open, closed, open. If one press toggled twice, the popup would end
    // each time as it began.
    pressHelpButton();
    EXPECT_TRUE(help.Popup.isHidden());
    pressHelpButton();
    EXPECT_TRUE(help.Popup.isVisible());
}

TEST_F(MainWindow, PointerRestingOverTheViewShowsTheWindowHint) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    form.activateWindow();
    ProcessFor(100ms);
    // The move starts Qt's tooltip delay. Nothing may show at once, and the hint has to come by
    // itself within three seconds.
    QTest::mouseMove(form.View, QPoint(120, 90));
    EXPECT_FALSE(QToolTip::isVisible());
    ASSERT_TRUE(ProcessUntil([] { return QToolTip::isVisible(); }, 3000ms));
    EXPECT_EQ(QToolTip::text(), "Lumvale X-mas EP 2k+4");
    QToolTip::hideText();
}

// Once frames are drawn, the starting texts "Ready" and "0:00 - 0:00" give way to what the
// playback says: while stopped, the greeting and an empty time.
TEST_F(MainWindow, FrameTextsFollowThePlayback) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    EXPECT_EQ(form.StatusText->text(), "we wish all fellow sceners a merry xmas 2004");
    EXPECT_EQ(form.TimeText->text(), "");

    Key(form, 'b'); // track 1, a two-second stream
    Key(form, 'x');
    ASSERT_TRUE(ProcessUntil(
        [&] { return form.StatusText->text() == "playing: Someone Else - Second Wind"; }));
    ASSERT_TRUE(ProcessUntil([&] { return form.TimeText->text() == "0:00 - 0:02"; }));
    // The second time has to come from playing on, so this wait is longer. The pause that follows
    // then has a position other than 0:00 to hold.
    ASSERT_TRUE(ProcessUntil([&] { return form.TimeText->text() == "0:01 - 0:02"; }, 3000ms));

    Key(form, 'c'); // paused: still "playing: ", the time stands
    ProcessFor(100ms);
    EXPECT_EQ(form.StatusText->text(), "playing: Someone Else - Second Wind");
    EXPECT_EQ(form.TimeText->text(), "0:01 - 0:02");

    Key(form, 'v');
    ASSERT_TRUE(ProcessUntil([&] { return form.TimeText->text().isEmpty(); }));
    EXPECT_EQ(form.StatusText->text(), "we wish all fellow sceners a merry xmas 2004");

    // The logo follows the volume.
    Key(form, '-');
    Key(form, '-');
    ProcessFor(100ms);
    // Two steps of 5 take the volume from 100 to 90, at which the logo's vertical scale is 0.93.
    EXPECT_FLOAT_EQ(form.Session().Disc().LogoMesh->Scale.y, 0.93f);
}

TEST_F(MainWindow, AuthorsGreetingAndHintReplaceTheDefaults) {
    // An empty greeting is not the same as a missing one: the empty attribute clears the status
    // line, while leaving it out brings the default. The accented letter is written as its UTF-8
    // bytes.
    const struct {
        std::string Attributes;
        QString Greeting;
        QString Hint;
    } cases[] = {
        {"greeting=\"Fr\xC3\xB6hliche Weihnachten\" hint=\"Winter EP\"",
         QString::fromUtf8("Fr\xC3\xB6hliche Weihnachten"), "Winter EP"},
        {"greeting=\"\"", "", "Lumvale X-mas EP 2k+4"},
        {"hint=\"only a hint\"", "we wish all fellow sceners a merry xmas 2004", "only a hint"},
    };
    // Gives each case an archive file of its own.
    int index = 0;
    for (const auto& c : cases) {
        const std::string archive =
            Archive("texts" + std::to_string(index++) + ".zip",
                    {{"musicdisc.xml",
                      "<?xml version=\"1.0\"?><musicdisc title=\"T\" " + c.Attributes +
                          "><songlist><s id=\"a.wav\" type=\"1\"/></songlist></musicdisc>"},
                     {"a.wav", discfixture::WavBytes(0.5)}});
        TMainWindow form(archive);
        ASSERT_FALSE(form.StartFailed);
        ShowAndRun(form);
        PassStartNotice(form); // the disc has no meshes and no strip
        EXPECT_EQ(form.StatusText->text(), c.Greeting) << c.Attributes;
        EXPECT_EQ(form.toolTip(), c.Hint) << c.Attributes;
    }
}

TEST_F(MainWindow, LongStatusTextsEndInAnEllipsis) {
    // The ampersand is escaped for the XML and stays escaped in the text compared below, while the
    // window shows a plain one. The prefix check therefore relies on the label cutting the text
    // before that point.
    const std::string title = "Journey Through Hyperspace &amp; Beyond the Farthest Stars";
    const std::string archive = Archive(
        "long.zip", {{"musicdisc.xml", "<?xml version=\"1.0\"?><musicdisc title=\"T\">"
                                       "<songlist><s id=\"a.wav\" artist=\"The Band\" "
                                       "time=\"0:01 of a very long night\" title=\"" +
                                           title + "\" type=\"1\"/></songlist></musicdisc>"},
                     {"a.wav", discfixture::WavBytes(1.0)}});
    TMainWindow form(archive);
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    Key(form, 'x');
    ASSERT_TRUE(ProcessUntil([&] { return form.StatusText->text().startsWith("playing: "); }));
    const QString full = QString::fromStdString("playing: The Band - " + title);
    for (QLabel* label : {form.StatusText, form.TimeText}) {
        const QString shown = label->text();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // The shortened text, ellipsis included, has to fit the label in the font in use, whatever
        // number of letters that leaves.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width())
            << shown.toStdString();
    }
    // With the ellipsis taken off, what remains has to be the beginning of the full text, so
    // nothing is dropped from the front or the middle.
    EXPECT_TRUE(full.startsWith(form.StatusText->text().chopped(1))) << full.toStdString();
    // A text that fits is shown whole.
    Key(form, 'v');
    PassStartNotice(form); // the disc has no meshes and no strip
    ASSERT_TRUE(ProcessUntil([&] { return form.TimeText->text().isEmpty(); }));
    EXPECT_EQ(form.StatusText->text(), "we wish all fellow sceners a merry xmas 2004");
}

// For this track the position is shown as unknown, and the total is taken from the description's
// 5:40, not from the data.
TEST_F(MainWindow, ModuleTimeTextShowsQuestionMarks) {
    const std::string archive = Archive(
        "module.zip",
        {{"musicdisc.xml", discfixture::Description(
                               "M", {{"songlist", {}, {{"a.mod", "Tune", "Band", "5:40", "0"}}}})},
         {"a.mod", "not really a module"}});
    TMainWindow form(archive);
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    Key(form, 'x'); // the engine refuses the data, yet the track counts as playing
    ASSERT_TRUE(ProcessUntil([&] { return form.TimeText->text() == "?:?? - 5:40"; }));
    EXPECT_EQ(form.StatusText->text(), "playing: Band - Tune");
    Key(form, 'c');
    ProcessFor(100ms);
    EXPECT_EQ(form.TimeText->text(), "?:?? - 5:40");
}

TEST_F(MainWindow, EndOfTrackAdvancesToTheNextTrack) {
    TMainWindow form(CompleteArchive());
    ASSERT_FALSE(form.StartFailed);
    Key(form, 'x'); // track 0 lasts one second
    ASSERT_TRUE(form.Session().Playback().Playing);
    // No key is pressed after the start, so only the end of the one-second track can move it on.
    // The window is not shown either, so the advance does not wait for that.
    ASSERT_TRUE(ProcessUntil([&] { return form.Session().Playback().CurrentTrack == 1; }, 5000ms));
    EXPECT_TRUE(form.Session().Playback().Playing);
    EXPECT_FALSE(form.Session().Playback().Paused);
}

TEST_F(MainWindow, MissingArchiveStartsEmptyAndNamesWhatIsMissing) {
    // The messages are printed while the window is being built, so the capture encloses just the
    // constructor.
    testing::internal::CaptureStderr();
    TMainWindow form((Folder() / "absent.zip").string());
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(form.StartFailed);
    EXPECT_TRUE(Errors.isEmpty());
    // Without a disc the title falls back to the program's name. A disc that is read but has no
    // title leaves it empty instead, as a later test shows.
    EXPECT_EQ(form.windowTitle(), "musicdisc");
    // The missing archive is the one cause: nothing about the members it would have held.
    EXPECT_EQ(errors,
              "musicdisc: archive \"" + (Folder() / "absent.zip").string() + "\": not found\n");
    EXPECT_EQ(form.Session().Disc().SphereMesh, nullptr);
    EXPECT_EQ(form.Session().Disc().LogoMesh, nullptr);
    EXPECT_TRUE(form.StripPicture->pixmap().isNull());

    ShowAndRun(form);
    // Commands that need a track do nothing on an empty disc, whether they come by click or key,
    // while the volume still follows its key.
    form.Orbit.PickedName = "sphere0";
    ClickView(form);
    Key(form, 'x');
    Key(form, 'b');
    Key(form, '-');
    ProcessFor(100ms);
    EXPECT_FALSE(form.Session().Playback().Playing);
    EXPECT_EQ(form.Session().Playback().Volume.load(), 95);
    // The status line gives only the file name, while the message on standard error has the whole
    // path.
    EXPECT_EQ(form.StatusText->text(), "disc not found: absent.zip");
}

TEST_F(MainWindow, FileThatIsNoArchiveGivesOneLine) {
    const auto path = Folder() / "not-a-zip.zip";
    testsupport::WriteFile(path, "this is plain text, not a zip archive");
    testing::internal::CaptureStderr();
    TMainWindow form(path.string());
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(form.StartFailed);
    // The whole output is compared, so a second message about missing members would fail the test.
    EXPECT_EQ(errors, "musicdisc: archive \"" + path.string() + "\": not a readable zip archive\n");
}

TEST_F(MainWindow, UntitledDiscLeavesTheTitleBarEmpty) {
    auto members = discfixture::CompleteDisc();
    for (auto& member : members) {
        if (member.Name == "musicdisc.xml") {
            // 18 is the length of the removed text with its leading space and quotes. The text has
            // to match the fixture's exactly: if it is not found, replace throws.
            member.Bytes.replace(member.Bytes.find(" title=\"Test Disc\""), 18, "");
        }
    }
    TMainWindow form(Archive("untitled.zip", members));
    ASSERT_FALSE(form.StartFailed);
    ShowAndRun(form);
    EXPECT_TRUE(form.windowTitle().isEmpty());
    // Qt can add the application's display name to window titles, so an empty title bar needs this
    // to be empty as well.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());
    // What the window manager is given: both title properties of the real X window, empty.
    const programrun::Result xprop = programrun::RunTool(
        "xprop", {"-id", QString::number(form.winId()), "WM_NAME", "_NET_WM_NAME"}, 5000);
    ASSERT_TRUE(xprop.Finished);
    const QStringList properties =
        QString::fromStdString(xprop.Out).split('\n', Qt::SkipEmptyParts);
    // One line for each of the two properties asked for.
    ASSERT_EQ(properties.size(), 2);
    for (const QString& property : properties) {
        // xprop shows an empty text as nothing or as "" after the equals sign.
        const QString value = property.section(" = ", 1).trimmed();
        EXPECT_TRUE(value.isEmpty() || value == "\"\"") << property.toStdString();
    }
    form.close();
}

TEST_F(MainWindow, PartialDiscNamesEachMissingPieceAndRuns) {
    auto members = discfixture::CompleteDisc();
    std::erase_if(members, [](const testsupport::ZipMember& m) {
        return m.Name == "kugeln.obj" || m.Name == "lumvale.obj" || m.Name == "bottom.bmp";
    });
    const std::string archive = Archive("partial.zip", members);
    testing::internal::CaptureStderr();
    TMainWindow form(archive);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(form.StartFailed);
    for (const char* name : {"kugeln.obj", "lumvale.obj", "bottom.bmp"}) {
        EXPECT_NE(errors.find(name), std::string::npos) << name;
    }
    // A member that is present must not be named, so the messages list what is missing and not
    // everything that was looked for.
    EXPECT_EQ(errors.find("flockeA.obj"), std::string::npos);
    EXPECT_NE(form.Session().Disc().FlakeMeshA, nullptr);
    ShowAndRun(form);
    // Without the sphere mesh, a click does nothing even with a name picked. The x key still
    // plays, as the music itself is in the archive.
    form.Orbit.PickedName = "sphere0";
    ClickView(form);
    EXPECT_FALSE(form.Session().Playback().Playing);
    Key(form, 'x');
    ProcessFor(60ms);
    EXPECT_TRUE(form.Session().Playback().Playing);
}

TEST_F(MainWindow, InvalidDescriptionShowsTheErrorBoxWithItsReasonAndGoesOn) {
    const std::string archive =
        Archive("invalid.zip", {{"musicdisc.xml", discfixture::Description("X", {}, "MusicDisc")}});
    // What standard error holds when the box comes up.
    std::string printedBeforeBox;
    // The handler is held by the class and refers to locals of this test, so it must not be called
    // once the test has returned.
    TMainWindow::ErrorBox = [&](const QString& text, const QString& detail) {
        Errors.push_back(text);
        ErrorDetails.push_back(detail);
        // Only the first box ends the capture. The second form raises a box too, when no capture
        // is running that could be ended.
        if (Errors.size() == 1) {
            printedBeforeBox = testing::internal::GetCapturedStderr();
        }
    };
    testing::internal::CaptureStderr();
    auto form = std::make_unique<TMainWindow>(archive);
    ASSERT_FALSE(form->StartFailed);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("xml invalid.\r\n(error code: "));
    EXPECT_TRUE(Errors[0].endsWith(")"));
    // XML names are case-sensitive, so MusicDisc is a different element from musicdisc.
    EXPECT_EQ(ErrorDetails[0], "the root element is <MusicDisc>, not <musicdisc>");
    EXPECT_NE(printedBeforeBox.find("\"musicdisc.xml\": not a readable description (the root "
                                    "element is <MusicDisc>, not <musicdisc>)"),
              std::string::npos)
        << printedBeforeBox;
    EXPECT_EQ(form->windowTitle(), "musicdisc");
    form.reset();

    // A document the reader refuses: where and which rule.
    TMainWindow broken(Archive(
        "broken.zip", {{"musicdisc.xml", "<?xml version=\"1.0\"?>\n<musicdisc title=\"a>"}}));
    ASSERT_EQ(ErrorDetails.size(), 2);
    EXPECT_TRUE(ErrorDetails[1].startsWith("line 2, column ")) << ErrorDetails[1].toStdString();
}

// Each case runs on a clock the test controls, so the notice can be seen to stay and to go without
// waiting out the real time.
TEST_F(MainWindow, DiscThatCannotBeReadOrHasProblemsSaysSoInTheStatusLineForAWhile) {
    auto partial = discfixture::CompleteDisc();
    std::erase_if(partial, [](const testsupport::ZipMember& m) {
        return m.Name == "kugeln.obj" || m.Name == "lumvale.obj" || m.Name == "bottom.bmp";
    });
    testsupport::WriteFile(Folder() / "junk.zip", "this is plain text, not a zip archive");
    std::filesystem::create_directories(Folder() / "empty folder");
    const struct {
        std::string Disc;
        QString Notice;
    } cases[] = {
        {(Folder() / "nosuch.zip").string(), "disc not found: nosuch.zip"},
        {(Folder() / "junk.zip").string(), "not a zip archive: junk.zip"},
        {(Folder() / "empty folder").string() + "/",
         "not a disc: empty folder holds no musicdisc.xml"},
        {Archive("three.zip", partial), "3 problems: musicdisc --check tells them"},
        {CompleteArchive(), ""},
    };
    const QString greeting = "we wish all fellow sceners a merry xmas 2004";
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        TMainWindow form(c.Disc);
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(form.StartFailed);
        std::uint32_t now = 1000;
        // Set before the window is shown, so that the time of the notice is measured on this clock
        // from its first frame.
        form.Clock = [&now] { return now; };
        ShowAndRun(form);
        EXPECT_EQ(form.StatusText->text(), c.Notice.isEmpty() ? greeting : c.Notice) << c.Disc;
        // The notice still stands 4900 after the start and has to be gone at 5100, so its limit
        // lies between the two. The short wait lets a frame be drawn with the new time. The
        // complete disc has no notice and shows the greeting throughout.
        now += 4900;
        ProcessFor(60ms);
        EXPECT_EQ(form.StatusText->text(), c.Notice.isEmpty() ? greeting : c.Notice) << c.Disc;
        // A few seconds on, the greeting.
        now += 200;
        EXPECT_TRUE(ProcessUntil([&] { return form.StatusText->text() == greeting; })) << c.Disc;
    }
    // What plays is shown in its place.
    TMainWindow form(Archive("three.zip", partial));
    // This form keeps its real clock, so the steps below have to finish while the notice still has
    // time left: it gives way to the playing track and comes back after the stop.
    ShowAndRun(form);
    ASSERT_EQ(form.StatusText->text(), "3 problems: musicdisc --check tells them");
    Key(form, 'x');
    EXPECT_TRUE(
        ProcessUntil([&] { return form.StatusText->text() == "playing: Someone - First Light"; }));
    Key(form, 'v');
    EXPECT_TRUE(ProcessUntil([&] { return form.StatusText->text().startsWith("3 problems"); }));
}

TEST_F(MainWindow, SoundSystemFailureEndsStartUpAfterTheBox) {
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    // SDL reads this variable when its audio starts, so an unknown driver name makes that fail.
    // The old value is put back right after the constructor, because later tests in the same
    // process need it.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    TMainWindow form(CompleteArchive());
    qputenv("SDL_AUDIODRIVER", driver);
    // The constructor does not throw: it shows the box and sets this flag, which has to be checked
    // before the window is used.
    EXPECT_TRUE(form.StartFailed);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Can't initialize digital sound system\r\n(error code: "))
        << Errors[0].toStdString();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindow, FrameRateOfAnEmptyScene) {
    testing::internal::CaptureStderr();
    TMainWindow form((Folder() / "absent.zip").string());
    testing::internal::GetCapturedStderr();
    ShowAndRun(form);
    const std::uint64_t first = form.FrameCount;
    QElapsedTimer timer;
    timer.start();
    ProcessFor(2000ms);
    // Divides by the measured time and not by the two seconds asked for, as the wait can run over:
    // 120 frames in 2.0 seconds give 60.
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    const double rate = static_cast<double>(form.FrameCount - first) / seconds;
    std::cout << "frame rate on an empty scene: " << rate << " frames a second\n";
    RecordProperty("frames_per_second", std::to_string(rate));
    // The rate depends on the machine, so it is printed and recorded in the test report. The test
    // itself asks only that frames are drawn at all.
    EXPECT_GT(form.FrameCount, first);
}
