// The webview and window modules: command names and default sets as
// written; every permission is a plain allow-/deny- pair. The window default
// set leaves out "allow-start-dragging", which the grant adds by itself.

#include "apps/desktop/src/permissions/manifest_builders.hpp"

namespace app::permissions {

// plain_manifest derives the permission pairs from each first list, while the second list is the
// default set, written by hand in dashed form. Both modules have to be in the map before the grant
// is resolved, because the default set of "core" refers to "core:window:default" and
// "core:webview:default".
void add_webview_and_window_manifests(platform::acl::ManifestMap& manifests) {
    // Only 4 of the 18 commands are on by default. The rest, such as create_webview or
    // set_webview_zoom, get their allow- and deny- permissions too, but a page can use them only
    // if a grant names them.
    manifests["core:webview"] = plain_manifest(
        {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
         "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
         "webview_hide", "webview_position", "webview_show", "webview_size"},
        {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"});

    // No command starting with "set_" is in the default set: "set_title" yields "allow-set-title",
    // which has to be granted by name. "start_dragging" must stay in the command list, since the
    // main grant names "core:window:allow-start-dragging" and that permission exists only because
    // it is derived from this entry. A new command that pages should have by default needs a line
    // in both lists.
    manifests["core:window"] = plain_manifest(
        {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
         "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
         "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
         "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
         "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
         "scale_factor", "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
         "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
         "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
         "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
         "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
         "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
         "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
         "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
         "toggle_maximize", "unmaximize", "unminimize"},
        {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
         "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
         "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
         "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
         "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-internal-toggle-maximize"});
}

}  // namespace app::permissions
