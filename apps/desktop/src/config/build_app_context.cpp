// Tessaron's compiled configuration. Every value here is a constant of the
// program; the window layer applies them when the main loop is ready.

#include "apps/desktop/src/config/build_app_context.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "apps/desktop/src/permissions/permissions.hpp"

namespace app {

namespace {

// A step that fails ends the context thread with this report; start-up then
// reports that the context could not be built and exits with status 101.
template <class T>
T unwrap(core::Result<T> result) {
    if (!result) throw std::runtime_error("called `Result::unwrap()` on an `Err` value: " + result.message());
    return std::move(result).value();
}

// Served by `npm run dev` in ui/; only development builds load it.
constexpr const char* kDevUrl = "http://localhost:5173";

platform::WindowConfig main_window() {
    platform::WindowConfig window;  // every other field keeps its default
    window.label = "main";
    window.url = "index.html";
    window.title = "Tessaron";
    window.width = 1200;
    window.height = 800;
    return window;
}

}  // namespace

platform::AppContext build_app_context(const platform::AssetTable& assets) {
    platform::AppConfig config;
    config.product_name = "Tessaron";
    config.version = "1.0.0";
    config.identifier = "com.morbrook";

    config.app.windows.push_back(main_window());

    config.build.dev_url = unwrap(platform::parse_absolute_url(kDevUrl));
    config.build.frontend_dist = "../../ui/dist";  // relative to apps/desktop

    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    platform::PackageInfo package;
    package.name = "Tessaron";
    package.version = unwrap(platform::SemVer::parse("1.0.0"));
    package.authors = "Tessaron Team";
    package.description = "Desktop workbench for Linux servers over SSH";
    package.package_name = "tessaron";

    // The module permissions: manifests, the grant resolved into the table,
    // and the gate over them.
    const std::shared_ptr<const permissions::PermissionState> state =
        unwrap(permissions::build_permission_state());
    platform::PermissionLayer permission_layer;
    permission_layer.manifests = std::shared_ptr<const platform::acl::ManifestMap>(state, &state->manifests);
    permission_layer.table = std::shared_ptr<const platform::acl::CommandPermissionTable>(state, &state->table);
    permission_layer.gate = permissions::make_gate(state);

    platform::AppContext context;
    context.config = std::move(config);
    context.package = std::move(package);
    context.app_icon = std::nullopt;
    context.default_window_icon = default_window_icon();
    context.permissions = std::move(permission_layer);
    context.assets = platform::AssetProvider(assets);
    context.module_page_scripts = {};
    return context;
}

}  // namespace app
