// What the window system needs said directly, past Qt: an empty title bar on X11 and Wayland.
#pragma once

class QWidget;

// The program runs as a native Wayland client (QT_QPA_PLATFORM=wayland, or Qt's own choice).
bool OnWayland();

// Qt never leaves a window's title empty: it shows the application's name instead. This writes
// the empty title to the window system: both title properties on X11, the toplevel's title on
// Wayland (where the toplevel exists only while the window is shown).
void ClearNativeTitle(QWidget& window);
