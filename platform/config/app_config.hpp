#pragma once
// The application's compiled configuration: plain structs whose defaults are
// the platform's own, so a program sets only what differs. No GTK here; the
// window layer reads these values when it creates windows.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/result.hpp"
#include "platform/acl/permission_model.hpp"
#include "platform/assets/asset_table.hpp"
#include "platform/ipc/reply_handle.hpp"

namespace platform {

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// `preventOverflow`: either on/off, or on with a margin.
using PreventOverflow = std::variant<bool, LogicalSize>;

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Rgba> color;
    bool operator==(const WindowEffects&) const = default;
};

// One window of the configuration. Members follow the window-configuration
// keys in their order (`dragDropEnabled` is drag_drop_enabled, and so on).
// Sizes and positions are logical pixels; width and height are the inner size.
// The macOS, iOS and Windows-only fields are carried and ignored on Linux.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // a path within the asset table, or an absolute URL
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Untitled";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;  // none: follow the system
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::optional<Position> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;  // not set: on in debug builds only
    std::optional<Rgba> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

    bool operator==(const WindowConfig&) const = default;
};

enum class Pattern { Plain };  // no isolation frame between page and core

struct AssetProtocolConfig {
    bool enabled = false;
    std::vector<std::string> scope;
    bool operator==(const AssetProtocolConfig&) const = default;
};

struct SecurityConfig {
    std::optional<std::string> csp;      // none: pages carry no Content-Security-Policy
    std::optional<std::string> dev_csp;  // none
    std::map<std::string, std::string> headers;  // extra response headers: none
    std::vector<std::string> capabilities;       // the grant is compiled instead
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocolConfig asset_protocol;
    Pattern pattern = Pattern::Plain;
    bool operator==(const SecurityConfig&) const = default;
};

struct AppSection {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool tray_icon = false;
    bool macos_private_api = false;
    bool with_global_page_api = false;
    bool enable_gtk_app_id = false;
    bool operator==(const AppSection&) const = default;
};

struct BuildConfig {
    std::optional<std::string> dev_url;   // absolute URL; used by development builds only
    std::optional<std::string> frontend_dist;  // relative to apps/desktop
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> runner;
    std::vector<std::string> features;
    std::vector<std::string> additional_watch_folders;
    bool remove_unused_commands = false;
    bool operator==(const BuildConfig&) const = default;
};

struct BundleConfig {
    bool active = false;
    std::vector<std::string> icons;  // relative to apps/desktop
    bool operator==(const BundleConfig&) const = default;
};

struct AppConfig {
    std::optional<std::string> schema;
    std::optional<std::string> product_name;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> version;
    std::string identifier;
    AppSection app;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, std::string> plugins;  // module configuration: empty
    bool operator==(const AppConfig&) const = default;
};

// A semantic version "major.minor.patch[-pre][+build]".
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty: no pre-release
    std::string build;  // empty: no build metadata
    bool operator==(const SemVer&) const = default;

    // Strict parse: numeric parts without leading zeros; pre-release and build
    // made of dot-separated non-empty [0-9A-Za-z-] identifiers.
    static core::Result<SemVer> parse(std::string_view text);
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
    bool operator==(const PackageInfo&) const = default;
};

// An RGBA image borrowed from the program's constant data (rows top to bottom,
// 4 bytes per pixel).
struct RgbaImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const RgbaImage& other) const {
        return width == other.width && height == other.height &&
               rgba.size() == other.rgba.size() &&
               (rgba.data() == other.rgba.data() ||
                std::equal(rgba.begin(), rgba.end(), other.rgba.begin()));
    }
};

// Decides whether a module command ("plugin:...") may run. A returned text
// rejects the call with it. Called on the main thread.
using ModuleGate =
    std::function<std::optional<std::string>(const CallRecord& call, bool is_local_page)>;

// The permission layer the platform consults for module commands: the
// manifests, the table resolved from them and the gate that checks calls
// against the table. An empty gate means the platform's default gate (only
// the module commands it serves).
struct PermissionLayer {
    std::shared_ptr<const acl::ManifestMap> manifests;
    std::shared_ptr<const acl::CommandPermissionTable> table;
    ModuleGate gate;

    // Compares the manifests and tables by value; gates only by presence.
    bool operator==(const PermissionLayer& other) const {
        const auto same = [](const auto& a, const auto& b) { return a == b || (a && b && *a == *b); };
        return same(manifests, other.manifests) && same(table, other.table) &&
               static_cast<bool>(gate) == static_cast<bool>(other.gate);
    }
};

// Everything the platform's build step needs, built once on the context
// thread and then moved to the main thread. Owns all of its parts; the icon
// pixels and the asset data stay where they lie in constant data.
struct AppContext {
    AppConfig config;
    PackageInfo package;
    RgbaImage default_window_icon;
    std::optional<RgbaImage> app_icon;  // none
    PermissionLayer permissions;
    AssetProvider assets;
    std::vector<std::string> module_page_scripts;  // none

    bool operator==(const AppContext& other) const;
};

// Checks that `text` is an absolute URL (scheme ":" "//" authority ...) and
// returns it unchanged.
core::Result<std::string> parse_absolute_url(std::string_view text);

}  // namespace platform
