// The umbrella manifest "core" and the app, event, image, menu, path,
// resources and tray modules: command names and default sets as written;
// every permission is a plain allow-/deny- pair.

#include "apps/desktop/src/permissions/manifest_builders.hpp"
#include "apps/desktop/src/permissions/permissions.hpp"

namespace app::permissions {

// For each module, the first list yields an allow- and a deny- permission per command, and the
// second list names the default set by hand. The two lists are not checked against each other
// here, so a default entry must be spelled exactly as derived: "emit_to" becomes "allow-emit-to",
// with dashes.
void add_core_manifests(platform::acl::ManifestMap& manifests) {
    PermissionManifest core;
    // This manifest has no commands of its own; its default set only points at the default sets of
    // other modules. The window and webview entries refer to manifests that
    // add_webview_and_window_manifests puts in the same map, so both functions must have run
    // before a grant for "core:default" is resolved.
    core.default_set = make_set("default", {
        "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default",
    });
    manifests["core"] = std::move(core);

    // A std::string copy is needed because the constant is a string_view, while the command list
    // and dashed() take strings. "toolkit_version" gives "allow-toolkit-version", so the command
    // and its default entry follow the constant together.
    const std::string version_command(kFrameworkVersionCommand);
    // Half of the 14 commands are on by default. The others, such as app_hide or set_app_theme,
    // still get their permission pair, but a grant has to name it.
    manifests["core:app"] = plain_manifest(
        {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
         "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
         "set_dock_visibility", version_command, "version"},
        {"allow-version", "allow-name", "allow-" + dashed(version_command), "allow-identifier", "allow-bundle-type",
         "allow-register-listener", "allow-remove-listener"});

    manifests["core:event"] = plain_manifest(
        {"emit", "emit_to", "listen", "unlisten"},
        {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});

    manifests["core:image"] = plain_manifest(
        {"from_bytes", "from_path", "new", "rgba", "size"},
        {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});

    // All 22 commands are also in the default set. A command added to the first list alone gets
    // its permissions but stays out of the default.
    manifests["core:menu"] = plain_manifest(
        {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
         "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
         "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
         "text"},
        {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
         "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
         "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
         "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
         "allow-is-checked", "allow-set-checked", "allow-set-icon"});

    manifests["core:path"] = plain_manifest(
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
        {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
         "allow-extname", "allow-basename", "allow-is-absolute"});

    manifests["core:resources"] = plain_manifest({"close"}, {"allow-close"});

    manifests["core:tray"] = plain_manifest(
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
         "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
        {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
         "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
         "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"});
}

}  // namespace app::permissions
