#pragma once
// The compiled context of the Tessaron executable: its configuration, package
// information, window icon and embedded interface, put together from
// constants. Reads no file, argument or environment variable.

#include "platform/assets/asset_table.hpp"
#include "platform/config/app_config.hpp"

namespace app {

// Builds the AppContext around `assets` (kept unchanged as the asset
// provider). Meant to run once, on the context thread; has no side effect and
// touches no shared state, so two calls give equal values. A step that fails
// (impossible with the compiled values) throws std::runtime_error whose text
// begins "called `Result::unwrap()` on an `Err` value".
platform::AppContext build_app_context(const platform::AssetTable& assets);

// The 16 x 16 RGBA window icon (1,024 bytes, rows top to bottom), decoded
// from the first image of apps/desktop/icons/icon.ico when the program was
// built. Constant data; any thread.
platform::RgbaImage default_window_icon();

}  // namespace app
