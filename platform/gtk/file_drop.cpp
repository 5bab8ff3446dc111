// Files dragged from the desktop onto the view become the page events
// window:drag-enter / -over / -drop / -leave with local paths. The view's own
// handlers are kept out of external file drags, so WebKit never navigates to
// a dropped file. Drags that start inside the page stay WebKit's.

#include "platform/gtk/gobject_util.hpp"
#include "platform/gtk/internal.hpp"
#include "platform/gtk/uri_list.hpp"

namespace platform {

namespace {

bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
}

core::Json position(gint x, gint y) { return core::Json{{"x", x}, {"y", y}}; }

// A leave that turned out to be part of a move or a drop is not sent.
void cancel_pending_leave(DropState& s) {
    if (!s.pending_leave) return;
    g_source_remove(s.pending_leave);
    s.pending_leave = 0;
}

void reset(DropState& s) {
    if (s.pending_leave) g_source_remove(s.pending_leave);
    s = DropState{};
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!is_external_file_drag(context)) return FALSE;
    auto& s = w.drop;
    cancel_pending_leave(s);
    if (!s.is_inside) {
        s.is_inside = true;
        s.drop_x = x;  // where the drag entered, for the enter event
        s.drop_y = y;
        // The paths come with the data; the enter event is sent when it arrives.
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (s.is_enter_sent) {
        emit_to_window(w, "window:drag-over", core::Json{{"position", position(x, y)}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!w.drop.is_inside) return;
    (void)context;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends leave right before drop; wait one turn to see which it is.
    if (!w.drop.pending_leave) {
        w.drop.pending_leave = g_idle_add(
            [](gpointer d) -> gboolean {
                auto& win = *static_cast<WebWindow*>(d);
                win.drop.pending_leave = 0;
                const bool was_entered = win.drop.is_enter_sent;
                reset(win.drop);
                if (was_entered) emit_to_window(win, "window:drag-leave", nullptr);
                return G_SOURCE_REMOVE;
            },
            &w);
    }
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!is_external_file_drag(context)) return FALSE;
    auto& s = w.drop;
    cancel_pending_leave(s);
    s.is_inside = true;
    s.is_dropping = true;
    s.drop_x = x;
    s.drop_y = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto& w = *static_cast<WebWindow*>(data);
    if (!is_external_file_drag(context) || !w.drop.is_inside) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
    std::string list = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    core::Json paths = core::Json::array();
    for (auto& p : local_paths_from_uri_list(list)) paths.push_back(core::lossy_utf8(p));
    auto& s = w.drop;
    if (s.is_dropping) {
        const core::Json pos = position(s.drop_x, s.drop_y);
        gtk_drag_finish(context, TRUE, FALSE, time);
        reset(s);
        emit_to_window(w, "window:drag-drop", core::Json{{"paths", paths}, {"position", pos}});
    } else if (!s.is_enter_sent) {
        s.is_enter_sent = true;
        emit_to_window(w, "window:drag-enter", core::Json{{"paths", paths}, {"position", position(s.drop_x, s.drop_y)}});
    }
}

}  // namespace

void attach_file_drop(WebWindow& window) {
    GtkWidget* view = GTK_WIDGET(window.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &window);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &window);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &window);
}

}  // namespace platform
