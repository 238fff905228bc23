// A headless Wayland compositor for the tests: weston (its headless backend and desktop shell) or
// sway (wlroots, headless), started on a solid background of its own, with screenshots of the
// output and, under sway, the windows as the compositor sees them, a virtual pointer and a virtual
// keyboard.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_proxy;

namespace waylandsession {

enum class TCompositor { Weston, Sway };

const char* Name(TCompositor compositor);

// The compositors' solid background: a colour the player never shows.
inline constexpr QRgb Background = 0xff00ff00;

// sway and cage refuse to run as root: a test run as root starts them as this user, whom
// ./test.sh makes.
inline constexpr const char* TestUser = "musicdisc-test";

class TSession {
public:
    // Starts the compositor with one output of 1024 x 768 logical pixels at the given scale and
    // waits for its socket; throws std::runtime_error with the reason when it cannot.
    TSession(TCompositor compositor, int scale);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    TCompositor Compositor() const { return Kind; }
    int Scale() const { return OutputScale; }
    // The environment of a Wayland client of this compositor: its socket, a runtime folder of the
    // client's own and Qt's Wayland plugin.
    QProcessEnvironment ClientEnvironment(
        const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;
    // The output as the compositor shows it, in device pixels; a null image when that fails.
    QImage Screenshot();
    // What the compositor printed, for failure reports.
    std::string Log();

    // sway only: the window of the client with that process id (the tree node with its rect,
    // window_rect and name); none until the compositor maps it.
    std::optional<QJsonObject> Window(qint64 pid);
    // sway only: the window's content (without the title bar and border) in logical pixels.
    std::optional<QRect> ContentRect(qint64 pid);
    // sway only: a virtual pointer moved to the logical point and clicked with the left button.
    bool MovePointer(int x, int y);
    bool Click();
    // sway only: a key pressed and released on a virtual keyboard, by its evdev code
    // (KEY_F1 is 59).
    bool Key(std::uint32_t code);

private:
    bool StartPointer();

    TCompositor Kind;
    int OutputScale;
    std::filesystem::path Runtime;       // the compositor's runtime folder, with its socket
    std::filesystem::path ClientRuntime; // the clients' runtime folder
    std::filesystem::path Socket;
    QProcess Process;
    std::string Printed;
    int ShotCount = 0;
    wl_display* PointerDisplay = nullptr; // the virtual pointer's own connection
    wl_proxy* Pointer = nullptr;
    wl_proxy* Keyboard = nullptr;
};

// Pixels of the area that show the background.
int BackgroundPixels(const QImage& shot, const QRect& area);
// Where the picture stands in the screenshot, every pixel's channels within tolerance of the
// picture's; none when it does not.
std::optional<QPoint> FindPicture(const QImage& shot, const QImage& picture, int tolerance = 0);

} // namespace waylandsession
