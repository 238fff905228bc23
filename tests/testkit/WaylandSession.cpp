// Headless weston and sway for the tests, their screenshots, sway's window tree and a virtual
// pointer spoken over the wlroots virtual-pointer protocol.
//
// Index:
//   Virtual input protocols        the wlroots pointer and the keyboard, as wl_interface tables
//   The registry                   the globals a client binds
//   Files and window trees         folders, logs, sway's tree of windows
//   The session                    starting and stopping a compositor, a client's environment
//   Screenshots and windows
//   Virtual pointer and keyboard
//   Finding pictures               in a screenshot
#include "WaylandSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

namespace waylandsession {

namespace {

namespace fs = std::filesystem;

// Runs a headless weston or sway as a child process and lets tests look at its output and drive
// its input. The TSession constructor makes the runtime folders, writes the compositor's
// configuration, launches it and polls until its socket appears; under sway it then opens a
// Wayland connection of its own for the virtual devices. Screenshots and window lookups run
// external tools against the compositor's sockets, while pointer and key calls marshal requests on
// that connection and wait for the compositor to take them. The picture searches at the end work
// on images alone and need no session.
constexpr int OutputWidth = 1024; // logical pixels
constexpr int OutputHeight = 768;
constexpr int StartLimitMs = 20000;

// --- Virtual input protocols -----------------------------------------------------------------

// The requests of zwlr_virtual_pointer_manager_v1 and zwlr_virtual_pointer_v1, in protocol order;
// the client speaks only these, so no events are declared.
const wl_interface* NoTypes[8] = {};
// Declared ahead of its definition because CreatePointerTypes needs its address, while the
// definition needs the request table that comes later.
extern const wl_interface VirtualPointerInterface;
// One entry for each argument of "?on": the seat, which the question mark allows to be null, and
// the interface of the object being created.
const wl_interface* CreatePointerTypes[2] = {&wl_seat_interface, &VirtualPointerInterface};
// A request's place in this table is its opcode on the wire, so the order must stay: motion is 0,
// motion_absolute 1, button 2, frame 4. Each signature letter stands for one argument, and
// libwayland looks up a type for each of them; the eight nulls of NoTypes cover the longest
// signature here, which has five.
const wl_message VirtualPointerRequests[] = {
    {"motion", "uff", NoTypes},   {"motion_absolute", "uuuuu", NoTypes},
    {"button", "uuu", NoTypes},   {"axis", "uuf", NoTypes},
    {"frame", "", NoTypes},       {"axis_source", "u", NoTypes},
    {"axis_stop", "uu", NoTypes}, {"axis_discrete", "uufi", NoTypes},
    {"destroy", "", NoTypes},
};
// The 9 is the number of entries in the request table and has to change along with it.
const wl_interface VirtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                              VirtualPointerRequests,    0, nullptr};
const wl_message PointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", CreatePointerTypes},
    {"destroy", "", NoTypes},
};
const wl_interface PointerManagerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, PointerManagerRequests, 0, nullptr};
// Indexes into VirtualPointerRequests, passed as opcodes by MovePointer and Click.
enum : std::uint32_t { PointerMotionAbsolute = 1, PointerButton = 2, PointerFrame = 4 };
constexpr std::uint32_t LeftButton = 0x110; // BTN_LEFT

// The requests of zwp_virtual_keyboard_manager_v1 and zwp_virtual_keyboard_v1.
extern const wl_interface VirtualKeyboardInterface;
// Here the signature is "on" without a question mark, so the seat must not be null; StartPointer
// returns before this point when it has none.
const wl_interface* CreateKeyboardTypes[2] = {&wl_seat_interface, &VirtualKeyboardInterface};
// The "h" in the keymap request is a file descriptor: the keymap travels as a file and its size,
// not as a string.
const wl_message VirtualKeyboardRequests[] = {
    {"keymap", "uhu", NoTypes},
    {"key", "uuu", NoTypes},
    {"modifiers", "uuuu", NoTypes},
    {"destroy", "", NoTypes},
};
const wl_interface VirtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4,
                                               VirtualKeyboardRequests,   0, nullptr};
const wl_message KeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", CreateKeyboardTypes},
};
const wl_interface KeyboardManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                               KeyboardManagerRequests,           0, nullptr};
enum : std::uint32_t { KeyboardKeymap = 0, KeyboardKey = 1 };
// Must agree with the text format that StartPointer asks xkbcommon for.
constexpr std::uint32_t KeymapFormatXkbV1 = 1;

// --- The registry ----------------------------------------------------------------------------

struct TGlobals {
    // Null until OnGlobal binds it during a roundtrip, and still null afterwards if the compositor
    // announces no seat.
    wl_seat* Seat = nullptr;
    wl_proxy* PointerManager = nullptr;
    // The one optional global: without it the session still starts, and Key returns false.
    wl_proxy* KeyboardManager = nullptr;
};

// libwayland calls this for each global the compositor announces, while StartPointer waits in its
// first roundtrip. The first global of each wanted interface is bound and later ones of the same
// kind are passed over, so a second seat cannot replace the first. Binding at version 1 matches
// the version the tables above describe.
void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto& globals = *static_cast<TGlobals*>(data);
    const std::string found = interface;
    if (found == "wl_seat" && globals.Seat == nullptr) {
        globals.Seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (found == PointerManagerInterface.name && globals.PointerManager == nullptr) {
        globals.PointerManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &PointerManagerInterface, 1));
    } else if (found == KeyboardManagerInterface.name && globals.KeyboardManager == nullptr) {
        globals.KeyboardManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &KeyboardManagerInterface, 1));
    }
}

// Does nothing, but has to exist: libwayland aborts when an event arrives for a listener slot that
// is null.
void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

// libwayland keeps a pointer to the listener instead of copying it, so it must outlive the
// registry; the order of the two functions is that of the protocol's events.
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemoved};

// --- Files and window trees ------------------------------------------------------------------

std::uint32_t Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example 12 s and 345678901 ns give 12345. The cast keeps the low 32 bits, so the value
    // wraps about every 49.7 days.
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// mkdtemp replaces the six X's in place, which is why the pattern is a writable string and is
// itself the result. The folder is accessible to its owner alone, which matters when sway runs as
// another user.
fs::path MakeFolder(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for " + std::string(stem));
    }
    return pattern;
}

void WriteText(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a compositor is started to read it.
    std::ofstream(path) << text;
}

QString Text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments,
                                  const QProcessEnvironment& environment,
                                  const fs::path& folder = {}) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    if (!folder.empty()) {
        tool.setWorkingDirectory(Text(folder));
    }
    tool.start(program, arguments);
    // waitForFinished also returns false for a program that could not be started, so a missing
    // tool, a run of over 20 seconds, a crash and a nonzero exit code all end in the same empty
    // result.
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        // Matters after a timeout: the tool is ended and waited for before its QProcess goes out
        // of scope.
        tool.kill();
        tool.waitForFinished(2000);
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

// Searches depth first, the node itself before its children. A node without a pid reads as -1,
// which no real process id equals, and a missing child list reads as an empty array, which ends
// the recursion.
std::optional<QJsonObject> FindNode(const QJsonObject& node, qint64 pid) {
    if (node.value("pid").toInteger(-1) == pid) {
        return node;
    }
    // sway lists floating windows apart from the tiled ones, so both arrays have to be walked.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(children).toArray()) {
            if (auto found = FindNode(child.toObject(), pid)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Missing values read as 0, so an absent rectangle becomes an empty one, which ContentRect tests
// for.
QRect RectOf(const QJsonValue& value) {
    const QJsonObject rect = value.toObject();
    return {rect.value("x").toInt(), rect.value("y").toInt(), rect.value("width").toInt(),
            rect.value("height").toInt()};
}

} // namespace

// --- The session -----------------------------------------------------------------------------

const char* Name(TCompositor compositor) {
    return compositor == TCompositor::Weston ? "weston" : "sway";
}

TSession::TSession(TCompositor compositor, int scale) : Kind(compositor), OutputScale(scale) {
    Runtime = MakeFolder("musicdisc-wayland-");
    ClientRuntime = MakeFolder("musicdisc-client-");
    // Starts empty rather than as a copy of the tests' environment, so a display or compositor
    // setting of the desktop running the tests does not reach the child.
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("XDG_RUNTIME_DIR", Text(Runtime));
    environment.insert("HOME", Text(Runtime));
    // sway takes its resolution in device pixels and divides by the scale: at scale 2 it is told
    // 2048x1536 and lays out 1024x768. weston gets the logical size and the scale as separate
    // options.
    const QString width = QString::number(OutputWidth * scale);
    const QString height = QString::number(OutputHeight * scale);
    // Standard error joins standard output, so readAll collects both into Printed.
    Process.setProcessChannelMode(QProcess::MergedChannels);
    if (compositor == TCompositor::Weston) {
        // No panel and no animations: the output shows the background and the windows at once.
        // Without idle-time=0 weston stops sending frame callbacks after five minutes.
        WriteText(Runtime / "weston.ini", "[core]\nidle-time=0\n"
                                          "[shell]\nbackground-color=0xff00ff00\n"
                                          "panel-position=none\nlocking=false\n"
                                          "animation=none\nclose-animation=none\n"
                                          "startup-animation=none\nfocus-animation=none\n");
        // Known beforehand because --socket fixes the name; the wait below only has to see the
        // file appear.
        Socket = Runtime / "wayland-test";
        Process.setProcessEnvironment(environment);
        // --debug opens weston's debugging interfaces, among them the screenshot one that
        // weston-screenshooter needs.
        Process.start("weston",
                      {"--backend=headless-backend.so", "--use-pixman", "--socket=wayland-test",
                       "--idle-time=0", "--debug", "--config=" + Text(Runtime / "weston.ini"),
                       "--width=" + QString::number(OutputWidth),
                       "--height=" + QString::number(OutputHeight),
                       "--scale=" + QString::number(scale)});
    } else {
        // The bg colour has to equal Background, or BackgroundPixels would count nothing. The
        // normal border gives windows a title bar, which ContentRect leaves out.
        WriteText(Runtime / "sway.conf", "xwayland disable\n"
                                         "output HEADLESS-1 resolution " +
                                             width.toStdString() + "x" + height.toStdString() +
                                             " position 0,0 scale " + std::to_string(scale) +
                                             " bg #00ff00 solid_color\n"
                                             "default_border normal\n");
        // These make wlroots create one output without a monitor, the HEADLESS-1 that the
        // configuration names, accept having no input devices, and draw in software without a
        // graphics card.
        environment.insert("WLR_BACKENDS", "headless");
        environment.insert("WLR_HEADLESS_OUTPUTS", "1");
        environment.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        environment.insert("WLR_RENDERER", "pixman");
        Process.setProcessEnvironment(environment);
        QStringList command{"sway", "-c", Text(Runtime / "sway.conf")};
        if (geteuid() == 0) {
            // sway refuses to run as root: it runs as the test user, who owns its folder.
            const passwd* user = getpwnam(TestUser);
            if (user == nullptr) {
                throw std::runtime_error(std::string("no user ") + TestUser +
                                         ", whom ./test.sh makes to run sway");
            }
            // The folder is handed over as well as the file, because sway creates its sockets in
            // it.
            if (chown(Runtime.c_str(), user->pw_uid, user->pw_gid) != 0 ||
                chown((Runtime / "sway.conf").c_str(), user->pw_uid, user->pw_gid) != 0) {
                throw std::runtime_error("cannot hand the runtime folder to " +
                                         std::string(TestUser));
            }
            // setpriv changes the ids and then executes sway in its own place, so Process still
            // refers to sway itself and can end it. The "--" keeps sway's own "-c" from being read
            // as an option of setpriv.
            command =
                QStringList{"--reuid=" + QString::number(user->pw_uid),
                            "--regid=" + QString::number(user->pw_gid), "--init-groups", "--"} +
                command;
            command.prepend("setpriv");
        }
        // takeFirst removes the program from the list and leaves its arguments; start takes the
        // list by reference, so it sees the shortened one.
        Process.start(command.takeFirst(), command);
    }
    // sway names its socket itself (wayland-1, ...) and makes its IPC socket beside it.
    const auto started = [this] {
        std::error_code error;
        // weston has no IPC socket to wait for, so this condition starts out fulfilled for it.
        bool ipc = Kind == TCompositor::Weston;
        for (const auto& entry : fs::directory_iterator(Runtime, error)) {
            const std::string name = entry.path().filename().string();
            // A lock file such as wayland-1.lock stands beside the socket wayland-1 and must not
            // be mistaken for it.
            if (Kind == TCompositor::Sway && name.starts_with("wayland-") &&
                !name.ends_with(".lock")) {
                Socket = entry.path();
            }
            ipc = ipc || name.starts_with("sway-ipc.");
        }
        // sway counts as started only once both sockets are there, since Window talks to the IPC
        // one.
        return !Socket.empty() && fs::exists(Socket, error) && ipc;
    };
    QElapsedTimer timer;
    timer.start();
    while (!started()) {
        // Serves as the loop's pause of up to 50 ms and also lets QProcess notice output and the
        // child's end, as no event loop runs here.
        Process.waitForReadyRead(50);
        Printed += Process.readAll().toStdString();
        // NotRunning covers a compositor that exited early as well as one that could not be
        // launched.
        if (Process.state() == QProcess::NotRunning || timer.elapsed() > StartLimitMs) {
            throw std::runtime_error(std::string(Name(compositor)) + " did not start:\n" + Printed);
        }
    }
    if (compositor == TCompositor::Sway && !StartPointer()) {
        throw std::runtime_error("sway offers no virtual pointer");
    }
}

TSession::~TSession() {
    // The proxies belong to the connection, so they are destroyed before it is closed.
    if (Pointer != nullptr) {
        wl_proxy_destroy(Pointer);
    }
    if (Keyboard != nullptr) {
        wl_proxy_destroy(Keyboard);
    }
    if (PointerDisplay != nullptr) {
        wl_display_disconnect(PointerDisplay);
    }
    if (Process.state() != QProcess::NotRunning) {
        // The compositor gets five seconds to shut down by itself before it is killed.
        Process.terminate();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
    // The folders go last, when the compositor no longer uses them; the error_code overloads keep
    // a failed removal from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(Runtime, error);
    fs::remove_all(ClientRuntime, error);
}

QProcessEnvironment TSession::ClientEnvironment(const QProcessEnvironment& base) const {
    QProcessEnvironment environment = base;
    // The socket is given as an absolute path, which libwayland uses as it stands, so the client
    // can have a runtime folder different from the compositor's.
    environment.insert("WAYLAND_DISPLAY", Text(Socket));
    environment.insert("XDG_RUNTIME_DIR", Text(ClientRuntime));
    environment.insert("QT_QPA_PLATFORM", "wayland");
    // Leaves the client no X server to fall back on.
    environment.remove("DISPLAY");
    return environment;
}

std::string TSession::Log() {
    // readAll returns only what is new since the last call, so it is appended and each report
    // holds the full text so far.
    Printed += Process.readAll().toStdString();
    return Printed;
}

// --- Screenshots and windows -----------------------------------------------------------------

QImage TSession::Screenshot() {
    // Each shot gets a numbered folder beside Runtime, ending in -shot0, -shot1 and so on, so the
    // search for a PNG below cannot pick up an earlier picture.
    const fs::path folder = Runtime.parent_path() /
                            (Runtime.filename().string() + "-shot" + std::to_string(ShotCount++));
    std::error_code error;
    fs::create_directories(folder, error);
    QImage shot;
    const QProcessEnvironment environment = ClientEnvironment(QProcessEnvironment());
    if (Kind == TCompositor::Weston) {
        // The screenshooter writes wayland-screenshot-<time>.png into its working folder.
        if (RunTool("weston-screenshooter", {}, environment, folder)) {
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (entry.path().extension() == ".png") {
                    shot.load(Text(entry.path()));
                }
            }
        }
    } else if (RunTool("grim", {Text(folder / "shot.png")}, environment)) {
        shot.load(Text(folder / "shot.png"));
    }
    fs::remove_all(folder, error);
    // Brings screenshots of both tools to one pixel format, whatever their files held.
    return shot.isNull() ? shot : shot.convertToFormat(QImage::Format_RGB32);
}

std::optional<QJsonObject> TSession::Window(qint64 pid) {
    if (Kind != TCompositor::Sway) {
        return std::nullopt;
    }
    std::error_code error;
    QString ipc;
    // sway builds the IPC socket's name from ids of its process, so it is found by its prefix.
    for (const auto& entry : fs::directory_iterator(Runtime, error)) {
        if (entry.path().filename().string().starts_with("sway-ipc.")) {
            ipc = Text(entry.path());
        }
    }
    const auto tree = RunTool("swaymsg", {"-s", ipc, "-r", "-t", "get_tree"},
                              QProcessEnvironment::systemEnvironment());
    if (!tree) {
        return std::nullopt;
    }
    // Output that is not JSON parses to an empty object, in which FindNode finds nothing.
    return FindNode(QJsonDocument::fromJson(*tree).object(), pid);
}

std::optional<QRect> TSession::ContentRect(qint64 pid) {
    const std::optional<QJsonObject> node = Window(pid);
    if (!node) {
        return std::nullopt;
    }
    const QRect outer = RectOf(node->value("rect"));
    const QRect inner = RectOf(node->value("window_rect"));
    if (inner.isEmpty()) {
        return std::nullopt;
    }
    // window_rect is relative to the window's own rect: a rect at 100,50 with a window_rect at
    // 2,25 of 640x480 gives content at 102,75 of 640x480.
    return inner.translated(outer.topLeft());
}

// --- Virtual pointer and keyboard ------------------------------------------------------------

bool TSession::StartPointer() {
    PointerDisplay = wl_display_connect(Socket.c_str());
    if (PointerDisplay == nullptr) {
        return false;
    }
    TGlobals globals;
    wl_registry* registry = wl_display_get_registry(PointerDisplay);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    // Returns once the compositor has answered everything sent so far, so OnGlobal has seen all
    // current globals. The listener must be attached before this, or the announcements would be
    // lost.
    wl_display_roundtrip(PointerDisplay);
    if (globals.Seat == nullptr || globals.PointerManager == nullptr) {
        return false;
    }
    // Opcode 0 is the manager's create request. The arguments after the flags follow its signature
    // "?on": the seat, then a null that holds the place of the new object's id.
    Pointer = wl_proxy_marshal_flags(globals.PointerManager, 0, &VirtualPointerInterface, 1, 0,
                                     globals.Seat, nullptr);
    if (globals.KeyboardManager != nullptr) {
        // The keyboard speaks the default layout of the keymap that xkbcommon compiles.
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* keymap =
            context != nullptr
                ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr;
        char* text = keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)
                                       : nullptr;
        if (text != nullptr) {
            // The terminating zero is part of the size that is written and announced.
            const std::size_t size = std::strlen(text) + 1;
            const int fd = memfd_create("keymap", MFD_CLOEXEC);
            if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
                Keyboard =
                    wl_proxy_marshal_flags(globals.KeyboardManager, 0, &VirtualKeyboardInterface, 1,
                                           0, globals.Seat, nullptr);
                // The keymap has to reach the compositor before any key does, so it is sent as
                // soon as the keyboard exists.
                wl_proxy_marshal_flags(Keyboard, KeyboardKeymap, nullptr, 1, 0, KeymapFormatXkbV1,
                                       fd, static_cast<std::uint32_t>(size));
            }
            // libwayland duplicated the descriptor when the request was marshalled, so this copy
            // can be closed although the request may not have been sent yet.
            if (fd >= 0) {
                close(fd);
            }
            std::free(text);
        }
        // Both unref calls accept null, so a failure at any step above needs no branch of its own.
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    wl_display_roundtrip(PointerDisplay);
    return Pointer != nullptr;
}

// Sends state 1, the press, then state 0, the release, each followed by a roundtrip and a pause of
// 30 ms so that they arrive as two separate events. If the press fails, no release is sent. The
// code goes out unchanged, without the offset of 8 that xkb keycodes have.
bool TSession::Key(std::uint32_t code) {
    if (Keyboard == nullptr) {
        return false;
    }
    for (const std::uint32_t state : {1u, 0u}) {
        wl_proxy_marshal_flags(Keyboard, KeyboardKey, nullptr, 1, 0, Milliseconds(), code, state);
        if (wl_display_roundtrip(PointerDisplay) < 0) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

// The protocol takes a position together with the extent it refers to. The extent is the logical
// size, so the scale plays no part: x 512 of 1024 is the middle at scale 1 and 2 alike.
// Coordinates must not be negative, as they are sent unsigned.
bool TSession::MovePointer(int x, int y) {
    if (Pointer == nullptr) {
        return false;
    }
    wl_proxy_marshal_flags(Pointer, PointerMotionAbsolute, nullptr, 1, 0, Milliseconds(),
                           static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                           static_cast<std::uint32_t>(OutputWidth),
                           static_cast<std::uint32_t>(OutputHeight));
    // The frame request closes the group of pointer events before it.
    wl_proxy_marshal_flags(Pointer, PointerFrame, nullptr, 1, 0);
    return wl_display_roundtrip(PointerDisplay) >= 0;
}

// Clicks wherever the last MovePointer left the pointer, with press and release in separate
// frames.
bool TSession::Click() {
    if (Pointer == nullptr) {
        return false;
    }
    for (const std::uint32_t state : {1u, 0u}) {
        wl_proxy_marshal_flags(Pointer, PointerButton, nullptr, 1, 0, Milliseconds(), LeftButton,
                               state);
        wl_proxy_marshal_flags(Pointer, PointerFrame, nullptr, 1, 0);
        if (wl_display_roundtrip(PointerDisplay) < 0) {
            return false;
        }
        QThread::msleep(30);
    }
    return true;
}

// --- Finding pictures ------------------------------------------------------------------------

int BackgroundPixels(const QImage& shot, const QRect& area) {
    int count = 0;
    // Clipping keeps pixel() inside the image; an area outside it gives an empty rectangle, for
    // which the loops do not run and the count is 0.
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The mask drops the alpha byte, so only the colour is compared.
            count += (shot.pixel(x, y) & 0xffffffu) == (Background & 0xffffffu) ? 1 : 0;
        }
    }
    return count;
}

std::optional<QPoint> FindPicture(const QImage& shot, const QImage& picture, int tolerance) {
    // A picture larger than the screenshot would make the loop bounds below meaningless, so it
    // counts as not found.
    if (picture.isNull() || shot.width() < picture.width() || shot.height() < picture.height()) {
        return std::nullopt;
    }
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance &&
               std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    // The picture's rarest colour anchors the search.
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y) & 0xffffffu];
        }
    }
    QPoint anchor;
    // One more than any possible count, so the first pixel is always taken; a 4x4 picture starts
    // from 17. Among equally rare colours the first in reading order stays.
    int fewest = picture.width() * picture.height() + 1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int count = counts[picture.pixel(x, y) & 0xffffffu];
            if (count < fewest) {
                fewest = count;
                anchor = QPoint(x, y);
            }
        }
    }
    const QRgb colour = picture.pixel(anchor);
    // Every eighth pixel in each direction first, then all of them.
    const auto matches = [&](const QPoint& origin, int step) {
        for (int y = 0; y < picture.height(); y += step) {
            for (int x = 0; x < picture.width(); x += step) {
                if (!near(shot.pixel(origin.x() + x, origin.y() + y), picture.pixel(x, y))) {
                    return false;
                }
            }
        }
        return true;
    };
    // Runs over the places the anchor pixel can take while the picture lies wholly inside. With a
    // shot 1024 wide, a picture 100 wide and the anchor at x 30, x goes from 30 to 954 and the
    // origin from 0 to 924. The topmost match wins, then the leftmost.
    for (int y = anchor.y(); y <= shot.height() - picture.height() + anchor.y(); ++y) {
        for (int x = anchor.x(); x <= shot.width() - picture.width() + anchor.x(); ++x) {
            if (!near(shot.pixel(x, y), colour)) {
                continue;
            }
            const QPoint origin(x - anchor.x(), y - anchor.y());
            // The coarse pass looks at about one pixel in 64 and throws out most false candidates
            // cheaply; only the full pass decides.
            if (matches(origin, 8) && matches(origin, 1)) {
                return origin;
            }
        }
    }
    return std::nullopt;
}

} // namespace waylandsession
