// The window module: moving the window from a drag region and toggling
// maximisation.

#include "platform/gtk/internal.hpp"

namespace platform {

// Both commands act on the window the call came from, so a call whose window is gone is rejected
// before the command name is looked at.
void handle_window_module(ModuleCall&& call) {
    GtkWindow* window = call.window ? call.window->window : nullptr;
    if (!window) {
        call.reply.reject("the window is closed");
        return;
    }
    if (call.command == "start_dragging") {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) {
            call.reply.reject("no pointer device");
            return;
        }
        // The drag starts from the pointer's position in root coordinates, queried here because
        // the page call carries none. Button 1 is the primary button. Outside event handling the
        // event time is 0, which is GDK_CURRENT_TIME.
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        guint32 time = gtk_get_current_event_time();
        gtk_window_begin_move_drag(window, 1, x, y, time ? time : GDK_CURRENT_TIME);
        call.reply.resolve(nullptr);
    } else if (call.command == "internal_toggle_maximize") {
        // A window that cannot be resized is left as it is, yet the call still resolves.
        if (gtk_window_get_resizable(window)) {
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
        }
        call.reply.resolve(nullptr);
    } else {
        call.reply.reject("command plugin:window|" + call.command + " not found");
    }
}

}  // namespace platform
