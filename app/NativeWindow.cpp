// An empty title bar, said to X11 through xcb and to Wayland through the toplevel's own request.
#include "NativeWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xdg_toplevel's requests in the order of the stable xdg-shell protocol: destroy, set_parent,
// set_title.
constexpr std::uint32_t XdgToplevelSetTitle = 2;

// Writes both title properties with zero bytes instead of deleting them, so each exists and is
// empty. The work goes over Qt's own connection, which belongs to Qt and is not closed here.
void ClearX11Title(QWidget& window, QNativeInterface::QX11Application& x11) {
    xcb_connection_t* connection = x11.connection();
    auto atom = [connection](const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        // The reply is allocated by xcb and has to be released with free(). A failed request gives
        // a null reply, which becomes XCB_ATOM_NONE.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    // winId() creates the native window if the widget has none yet, so there is an id to write to.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    // Either atom can be missing after a failed request; the older WM_NAME has been emptied by
    // then regardless.
    if (netWmName != XCB_ATOM_NONE && utf8String != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8String, 8, 0,
                            nullptr);
    }
    // xcb only queues requests; without the flush the old title could stay up until something else
    // is sent.
    xcb_flush(connection);
}

void ClearWaylandTitle(QWidget& window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QWindow* handle = window.windowHandle();
    if (native == nullptr || handle == nullptr || handle->handle() == nullptr) {
        return;
    }
    auto* toplevel =
        static_cast<wl_proxy*>(native->nativeResourceForWindow("xdg_toplevel", handle));
    if (toplevel == nullptr) {
        return; // not shown yet: the caller clears it again once it is
    }
    // set_title creates no object, hence the null interface, and the proxy lives on because no
    // destroy flag is given. The version passed is the toplevel's own.
    wl_proxy_marshal_flags(toplevel, XdgToplevelSetTitle, nullptr, wl_proxy_get_version(toplevel),
                           0, "");
    if (auto* display = static_cast<wl_display*>(
            native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))) {
        wl_display_flush(display);
    }
}

} // namespace

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void ClearNativeTitle(QWidget& window) {
    // The interface is null on any platform other than X11, so the pointer also serves as the
    // platform test.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        ClearX11Title(window, *x11);
    } else if (OnWayland()) {
        ClearWaylandTitle(window);
    }
}
