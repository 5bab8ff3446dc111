/*
 * Translates the compiled configuration into the description the window layer builds from.
 * app_spec_from_context fills in the identity fields with fallbacks, converts each window marked
 * for creation through window_options, and installs a callback that looks up assets on request.
 * The windows get copies of their data, while the callback reads the context's own table later.
 */
#include "apps/desktop/src/startup/app_spec.hpp"

#include <cmath>

namespace app {

namespace {

#ifdef NDEBUG
constexpr bool kIsDebugBuild = false;
#else
constexpr bool kIsDebugBuild = true;
#endif

platform::WindowOptions window_options(const platform::WindowConfig& w, const platform::RgbaImage& icon) {
    platform::WindowOptions o;
    o.label = w.label;
    o.url = w.url;
    o.title = w.title;
    // Sizes are rounded to the nearest whole number, halves away from zero: 799.5 becomes 800,
    // where a bare cast would give 799.
    o.width = static_cast<int>(std::lround(w.width));
    o.height = static_cast<int>(std::lround(w.height));
    o.resizable = w.resizable;
    o.decorations = w.decorations;
    o.closable = w.closable;
    o.center = w.center;
    o.drag_drop_enabled = w.drag_drop_enabled;
    // A value set in the configuration wins; otherwise devtools are on without NDEBUG and off with
    // it.
    o.devtools = w.devtools.value_or(kIsDebugBuild);
    o.icon_rgba.assign(icon.rgba.begin(), icon.rgba.end());
    o.icon_width = static_cast<int>(icon.width);
    o.icon_height = static_cast<int>(icon.height);
    return o;
}

}  // namespace

platform::AppSpec app_spec_from_context(const platform::AppContext& context, bool automation) {
    platform::AppSpec spec;
    spec.identifier = context.config.identifier;
    spec.product_name = context.config.product_name.value_or(context.package.name);
    spec.version = context.config.version.value_or("0.0.0");
    for (const auto& w : context.config.app.windows)
        if (w.create) spec.windows.push_back(window_options(w, context.default_window_icon));
    // The callback captures this pointer by value, not the table, so copying the callback does not
    // copy the assets.
    const platform::AssetTable* table = &context.assets.table();
    spec.assets = [table](std::string_view raw_path) -> core::Result<platform::ServedFile> {
        auto resolved = platform::resolve_asset(*table, raw_path);
        if (!resolved.is_ok()) return resolved.error();
        return platform::ServedFile{std::move(resolved.value().bytes), std::move(resolved.value().mime)};
    };
    spec.automation = automation;
    return spec;
}

}  // namespace app
