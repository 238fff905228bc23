// The built player as a native Wayland client of a headless weston and sway, at output scale 1
// and 2, as a person on such a desktop meets it: the view draws and moves on an opaque window,
// the title bar carries the disc's title or nothing, and (under sway, which takes a virtual
// pointer) resting on a sphere and clicking it plays its track.
#include "AppSupport.h"
#include "PlayerProcess.h"
#include "TestSupport.h"
#include "WaylandSession.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using namespace waylandsession;
using appsupport::ProcessFor;
using appsupport::ProcessUntil;
using playerprocess::Patience;
using playerprocess::PollPause;
using playerprocess::TPlayer;

namespace {

const std::string DiscTitle = "Lumvale X-mas EP 2k+4";
const std::string Greeting = "we wish all fellow sceners a merry xmas 2004";
const char* const SampleArchive = MUSICDISC_BINARY_DIR "/musicdisc.zip";
const char* const SampleFolder = MUSICDISC_BINARY_DIR "/sample/disc";

struct TStack {
    TCompositor Compositor;
    int Scale;
};

std::string StackName(const testing::TestParamInfo<TStack>& info) {
    return std::string(Name(info.param.Compositor)) + "Scale" + std::to_string(info.param.Scale);
}

void PrintTo(const TStack& stack, std::ostream* out) {
    *out << Name(stack.Compositor) << " at scale " << stack.Scale;
}

// The title the player last gave its toplevel, from its Wayland protocol trace.
std::optional<std::string> LastTitle(const TPlayer& player) {
    static const std::regex request(R"re(xdg_toplevel@\d+\.set_title\("(.*)"\)$)re");
    std::optional<std::string> title;
    for (const std::string& line : player.Lines) {
        std::smatch match;
        if (std::regex_search(line, match, request)) {
            title = match[1];
        }
    }
    return title;
}

// Pixels of the area that differ between two screenshots.
int DifferingPixels(const QImage& a, const QImage& b, const QRect& area) {
    int differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            differing += (a.pixel(x, y) & 0xffffffu) != (b.pixel(x, y) & 0xffffffu) ? 1 : 0;
        }
    }
    return differing;
}

int DarkPixels(const QImage& shot, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            dark += qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 30 ? 1 : 0;
        }
    }
    return dark;
}

// The 3D view on the screenshot, in device pixels: above the picture strip, whose rows that the
// status texts leave free are found pixel for pixel (Qt scales it smoothly, within a few levels
// of QImage's own smooth scaling).
std::optional<QRect> FindView(const QImage& shot, int scale) {
    const QImage strip = QImage(QString::fromStdString(std::string(SampleFolder) + "/bottom.bmp"))
                             .convertToFormat(QImage::Format_RGB32)
                             .copy(0, 0, 396, 38);
    const std::optional<QPoint> at =
        scale == 1 ? FindPicture(shot, strip)
                   : FindPicture(shot,
                                 strip.scaled(strip.size() * scale, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation),
                                 8);
    if (!at) {
        return std::nullopt;
    }
    return QRect(at->x(), at->y() - 330 * scale, 396 * scale, 330 * scale);
}

class Wayland : public testing::TestWithParam<TStack> {
protected:
    void SetUp() override {
        try {
            Session = std::make_unique<TSession>(GetParam().Compositor, GetParam().Scale);
        } catch (const std::exception& error) {
            GTEST_FAIL() << error.what();
        }
        Session->MovePointer(0, 0);
    }
    // The player on the disc as a client of the compositor, with its protocol trace.
    std::unique_ptr<TPlayer> Start(const std::string& disc) {
        QProcessEnvironment environment = Session->ClientEnvironment();
        environment.insert("SDL_AUDIODRIVER", "dummy");
        environment.insert("WAYLAND_DEBUG", "client");
        auto player = std::make_unique<TPlayer>(QStringList{QString::fromStdString(disc)},
                                                std::filesystem::path(), environment);
        EXPECT_TRUE(player->Started());
        return player;
    }
    // Waits until the view is on screen with nothing behind the window showing through it (not
    // the compositor's background); the last screenshot and where the view is on it.
    bool WaitForView(QImage& shot, std::optional<QRect>& view) {
        const int scale = GetParam().Scale;
        const bool drawn = ProcessUntil(
            [&] {
                shot = Session->Screenshot();
                view = FindView(shot, scale);
                return view &&
                       BackgroundPixels(shot, QRect(view->topLeft(), QSize(396, 396) * scale)) == 0;
            },
            10000ms, PollPause);
        if (!drawn) {
            shot.save("wayland_view.actual.png");
        }
        return drawn;
    }
    std::string Report(TPlayer& player) {
        return player.Describe().substr(0, 4000) + "\ncompositor:\n" + Session->Log();
    }

    std::unique_ptr<TSession> Session;
};

} // namespace

TEST_P(Wayland, TheViewDrawsAndMovesOnAnOpaqueWindow) {
    const int scale = GetParam().Scale;
    auto player = Start(SampleArchive);
    ASSERT_TRUE(player->WaitFor([&] { return !player->Statuses.empty(); })) << Report(*player);
    EXPECT_EQ(player->Statuses.front(), Greeting);

    // Nothing behind the window shows through it once the view is up: not the compositor's
    // background, not the window's own surface below the view (the sky is dark).
    QImage first;
    std::optional<QRect> view;
    const bool drawn = WaitForView(first, view);
    ASSERT_TRUE(view.has_value()) << "no window with the picture strip on the output; the "
                                     "screenshot is in wayland_view.actual.png";
    EXPECT_TRUE(drawn) << "the background shows through the window; the screenshot is in "
                          "wayland_view.actual.png";
    EXPECT_GT(DarkPixels(first, *view), view->width() * view->height() / 3)
        << "the sky is not dark";
    // The view moves.
    ProcessFor(500ms);
    const QImage later = Session->Screenshot();
    EXPECT_GT(DifferingPixels(first, later, *view), 500 * scale * scale) << "the view stands still";
    // The disc's title is the window's.
    EXPECT_EQ(LastTitle(*player), DiscTitle);
    if (GetParam().Compositor == TCompositor::Sway) {
        const auto node = Session->Window(player->Process.processId());
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->value("name").toString().toStdString(), DiscTitle);
        const auto content = Session->ContentRect(player->Process.processId());
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(content->size(), QSize(396, 396)) << "the window does not keep its size";
    }
}

TEST_P(Wayland, AnUntitledDiscLeavesTheTitleBarEmpty) {
    testsupport::TempDir dir;
    const std::filesystem::path disc = dir / "untitled";
    std::filesystem::copy(SampleFolder, disc, std::filesystem::copy_options::recursive);
    std::ifstream in(disc / "musicdisc.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string untitled = text.str();
    const std::string attribute = " title=\"" + DiscTitle + "\"";
    const std::size_t at = untitled.find(attribute);
    ASSERT_NE(at, std::string::npos);
    untitled.erase(at, attribute.size());
    testsupport::WriteFile(disc / "musicdisc.xml", untitled);

    auto player = Start(disc.string());
    ASSERT_TRUE(player->WaitFor([&] { return !player->Statuses.empty(); })) << Report(*player);
    EXPECT_TRUE(player->WaitFor([&] { return LastTitle(*player) == ""; }, 5000ms))
        << "last title: " << LastTitle(*player).value_or("(none)");
    if (GetParam().Compositor == TCompositor::Sway) {
        const auto node = Session->Window(player->Process.processId());
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->value("name").toString().toStdString(), "");
    }
}

// sway takes a virtual pointer and keyboard.
class WaylandInput : public Wayland {};

TEST_P(WaylandInput, RestingOnASphereAndClickingItPlaysItsTrack) {
    auto player = Start(SampleArchive);
    ASSERT_TRUE(player->WaitFor([&] { return !player->Statuses.empty(); })) << Report(*player);
    QImage shot;
    std::optional<QRect> view;
    ASSERT_TRUE(WaitForView(shot, view));
    std::optional<QRect> content;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            content = Session->ContentRect(player->Process.processId());
            return content.has_value();
        },
        Patience, PollPause));
    // Where the resting camera shows the candle sphere, in the window's logical pixels.
    // The pointer enters beside it and moves there, as a hand moves it.
    const QPoint sphere = content->topLeft() + QPoint(238, 153);
    ASSERT_TRUE(Session->MovePointer(sphere.x() - 1, sphere.y()));
    ASSERT_TRUE(Session->MovePointer(sphere.x(), sphere.y()));
    ASSERT_TRUE(player->WaitFor([&] { return player->Status().starts_with("play: "); }))
        << "no sphere under the pointer: " << player->Status();
    const std::string hovered = player->Status().substr(6);
    EXPECT_EQ(hovered, "Ilvo Marrant - Candle Waltz");
    ASSERT_TRUE(Session->Click());
    // The zoom leaves only once it has arrived, so the pointer keeps moving until it does.
    int step = 0;
    ASSERT_TRUE(player->WaitFor([&] {
        Session->MovePointer(content->left() + 10 + step++ % 2, content->top() + 10);
        return !player->Status().starts_with("play: ");
    })) << "the zoom does not end";
    EXPECT_TRUE(player->WaitForStatus("playing: " + hovered)) << player->Status();
}

TEST_P(WaylandInput, FOneOpensTheHelpAtThePointerAndClosesIt) {
    const int scale = GetParam().Scale;
    auto player = Start(SampleArchive);
    QImage shot;
    std::optional<QRect> view;
    ASSERT_TRUE(WaitForView(shot, view)) << Report(*player);
    std::optional<QRect> content;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            content = Session->ContentRect(player->Process.processId());
            return content.has_value();
        },
        Patience, PollPause));
    // In a corner of the view away from the spheres, where the camera keeps still.
    const QPoint pointer(40, 300);
    ASSERT_TRUE(
        Session->MovePointer(content->left() + pointer.x() - 1, content->top() + pointer.y()));
    ASSERT_TRUE(Session->MovePointer(content->left() + pointer.x(), content->top() + pointer.y()));
    constexpr std::uint32_t F1 = 59;
    // The popup opens 16 pixels right of the pointer, its instructions on the tooltip colours.
    const QRect popup(view->topLeft() + (pointer + QPoint(16 + 200, 10)) * scale,
                      QSize(30, 30) * scale);
    const auto popupShown = [&] {
        shot = Session->Screenshot();
        int light = 0;
        for (int y = popup.top(); y <= popup.bottom(); ++y) {
            for (int x = popup.left(); x <= popup.right(); ++x) {
                light += qGray(shot.pixel(x, y)) > 200 ? 1 : 0;
            }
        }
        return light > popup.width() * popup.height() * 9 / 10;
    };
    ASSERT_FALSE(popupShown());
    ASSERT_TRUE(Session->Key(F1));
    EXPECT_TRUE(ProcessUntil(popupShown, 5000ms, PollPause))
        << "no help popup at the pointer" << (shot.save("wayland_help.actual.png"), "");
    ASSERT_TRUE(Session->Key(F1));
    EXPECT_TRUE(ProcessUntil([&] { return !popupShown(); }, 5000ms, PollPause))
        << "the help popup stays" << (shot.save("wayland_help.actual.png"), "");

    // Open again: the main window keeps the keyboard, so X plays and V stops as without it.
    constexpr std::uint32_t X = 45;
    constexpr std::uint32_t V = 47;
    ASSERT_TRUE(Session->Key(F1));
    ASSERT_TRUE(ProcessUntil(popupShown, 5000ms, PollPause));
    ASSERT_TRUE(Session->Key(X));
    EXPECT_TRUE(player->WaitFor([&] { return player->Status().starts_with("playing: "); }))
        << player->Status();
    ASSERT_TRUE(Session->Key(V));
    EXPECT_TRUE(player->WaitForStatus(Greeting)) << player->Status();
    EXPECT_TRUE(popupShown()) << "a key closed the help";

    // A click on a sphere in the 3D view closes the help and plays the sphere's track. How far
    // the orbit has turned by now depends on the frame rate, so the pointer looks for a sphere
    // over the spheres' ring, within the middle of the view where the orbit stands still.
    bool found = false;
    for (int y = 140; y <= 200 && !found; y += 12) {
        for (int x = 130; x <= 266 && !found; x += 12) {
            const QPoint place = content->topLeft() + QPoint(x, y);
            ASSERT_TRUE(Session->MovePointer(place.x() - 1, place.y()));
            ASSERT_TRUE(Session->MovePointer(place.x(), place.y()));
            found = player->WaitFor([&] { return player->Status().starts_with("play: "); },
                                    std::chrono::milliseconds(250));
        }
    }
    ASSERT_TRUE(found) << "no sphere under the pointer: " << player->Status();
    const std::string hovered = player->Status().substr(6);
    ASSERT_TRUE(Session->Click());
    EXPECT_TRUE(ProcessUntil([&] { return !popupShown(); }, 5000ms, PollPause))
        << "a click on the view leaves the help open" << (shot.save("wayland_help.actual.png"), "");
    int step = 0;
    ASSERT_TRUE(player->WaitFor([&] {
        Session->MovePointer(content->left() + 10 + step++ % 2, content->top() + 10);
        return !player->Status().starts_with("play: ");
    })) << "the zoom does not end";
    EXPECT_TRUE(player->WaitForStatus("playing: " + hovered))
        << "the click was swallowed: " << player->Status();
}

INSTANTIATE_TEST_SUITE_P(Stacks, Wayland,
                         testing::Values(TStack{TCompositor::Weston, 1},
                                         TStack{TCompositor::Weston, 2},
                                         TStack{TCompositor::Sway, 1},
                                         TStack{TCompositor::Sway, 2}),
                         StackName);
INSTANTIATE_TEST_SUITE_P(Stacks, WaylandInput,
                         testing::Values(TStack{TCompositor::Sway, 1},
                                         TStack{TCompositor::Sway, 2}),
                         StackName);
