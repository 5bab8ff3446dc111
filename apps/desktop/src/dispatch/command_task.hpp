#pragma once
// The task that runs one matched command. dispatch_command uses it after the
// name lookup; tests use it to run an entry of their own through the same path.

#include "apps/desktop/src/dispatch/command_table.hpp"
#include "apps/desktop/src/dispatch/dispatcher.hpp"

namespace app::dispatch {

// Spawns one task on ctx.runtime that takes `call` over, reads the arguments
// of `entry`, runs its body and answers `call.reply` exactly once: the body's
// value as JSON, its error text, or the text of any exception it throws.
// `entry` must outlive the task (table entries are static). Never blocks.
void start_command_task(const CommandEntry& entry, platform::CallRecord&& call, const DispatchContext& ctx);

}  // namespace app::dispatch
