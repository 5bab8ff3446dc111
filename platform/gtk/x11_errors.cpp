// X errors about windows that no longer exist.
//
// When a window is destroyed from outside the program (xdotool windowclose, a
// crashing window manager), GTK and WebKit still have requests in flight for
// it; GDK's default handler treats the resulting BadWindow/BadDrawable as
// fatal and exits with status 1 before the program sees the destroy event.
// Those two errors are races with a dead window and are ignored; every other
// error still goes to GDK's handler.

#include <gdk/gdkx.h>

#include "platform/gtk/internal.hpp"

namespace platform {

namespace {

XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    return g_previous ? g_previous(display, error) : 0;
}

}  // namespace

void tolerate_dead_window_errors() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    g_previous = XSetErrorHandler(on_x_error);
}

}  // namespace platform
