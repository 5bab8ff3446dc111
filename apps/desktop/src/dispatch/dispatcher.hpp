#pragma once
// The program's command dispatcher: routes a page call whose name has no
// "plugin:" prefix to one of the program's own commands.

#include "apps/desktop/src/app_state.hpp"
#include "apps/desktop/src/commands/commands.hpp"
#include "platform/ipc/reply_handle.hpp"
#include "platform/runtime/task_runtime.hpp"

namespace app {

// What every command task may use. `state` and `runtime` must outlive every
// task started through this context (both live until the process ends);
// `app` is copied into each task.
struct DispatchContext {
    AppState& state;
    commands::AppContextRef app;
    platform::TaskRuntime& runtime;
};

// Matches `call.name` exactly against the program's commands.
// - A match starts one task on `ctx.runtime`, which takes `call` over, reads
//   its arguments, runs the command and answers `call.reply` exactly once
//   (a JSON value, or the error text). Returns true at once. A command with
//   a lane (CommandEntry::lane) starts once the earlier calls of its lane
//   have been answered.
// - No match returns false and leaves `call` untouched and unanswered: the
//   channel then rejects it with "command {name} not found".
// Never blocks (it takes only the runtime's short queue locks); callable from
// any thread.
bool dispatch_command(platform::CallRecord&& call, const DispatchContext& ctx);

}  // namespace app
