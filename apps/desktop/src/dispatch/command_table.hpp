#pragma once
// The table of the program's own commands: each name with the arguments its
// body takes, in the order they are read, and the body itself.

#include <span>
#include <string_view>

#include "apps/desktop/src/app_state.hpp"
#include "apps/desktop/src/commands/commands.hpp"
#include "apps/desktop/src/dispatch/arg_reader.hpp"

namespace app::dispatch {

// What a command body may receive besides its JSON arguments.
struct TaskEnv {
    AppState* state = nullptr;
    commands::AppContextRef app;
};

struct CommandEntry {
    std::string_view name;
    // Reads every argument in order; the first unreadable one is returned as
    // the error and the body does not run. Otherwise runs the body.
    core::Result<core::Json> (*run)(const ArgReader&, const TaskEnv&);
    // Reads the JSON arguments the same way, without running the body.
    core::Result<void> (*check)(const ArgReader&);
    // False for commands that read no JSON argument at all.
    bool reads_arguments;
    // Non-empty for commands whose calls must take effect in the order they
    // arrived: the calls of one lane run one at a time, in that order. With
    // `lane_key`, each value of that text argument is a lane of its own.
    // - "shell" by `sessionId`: opening, typing into, resizing and closing one
    //   interactive shell, so typed bytes reach it in the order typed and a
    //   write sent while it still opens waits for it;
    // - "connections": connecting and dropping every session, so a disconnect
    //   sent before a connect never drops the new session, and one sent after
    //   it never leaves it stored.
    std::string_view lane = {};
    std::string_view lane_key = {};
};

// Every command, in the order of their owning subsystems.
std::span<const CommandEntry> command_table();

// The entry whose name equals `name` byte for byte, or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace app::dispatch
