#pragma once
// Builds the compiled context on a thread of its own with a large stack.

#include <functional>

#include "platform/assets/asset_table.hpp"
#include "platform/config/app_config.hpp"

namespace app {

// The context thread's name (Linux allows at most 15 bytes).
inline constexpr const char* kContextThreadName = "gen-context";
// 8 MiB: the context is built on a stack this size, not the main thread's.
inline constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024;

using ContextBuilder = std::function<platform::AppContext(const platform::AssetTable&)>;

// Runs `build` with `assets` on a new thread named kContextThreadName with a
// kContextStackBytes stack and waits for it (unbounded join). Main thread.
// Never returns on failure: a thread that cannot be created, or a `build`
// that throws, ends the process with status 101 after the fatal lines on
// stderr.
platform::AppContext context_thread_main(const platform::AssetTable& assets, const ContextBuilder& build);

}  // namespace app
