#pragma once
// An interactive shell: a pty "xterm-256color" shell on a connection of its
// own, driven by one thread. Output goes out as "ssh:terminal-data" events
// ({sessionId, data: {raw, output}}); "ssh:terminal-close" ({sessionId}) is
// emitted once when the loop of a started shell ends.

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "core/common/events.hpp"
#include "core/ssh/connection_config.hpp"
#include "core/ssh/shell_channel.hpp"

namespace core::ssh {

// Bytes of source text per event at most.
inline constexpr std::size_t kShellReadBytes = 8192;
// The start is reported once output has paused this long...
inline constexpr int kFirstOutputPauseMs = 500;
// ...or, for a login that never pauses, at the latest after this long.
inline constexpr int kFirstOutputCapMs = 10000;

// Output that may wait undelivered to the page before the shell stops reading
// its channel: the server is then held back by SSH flow control instead of
// the program's memory growing with a flood (`cat` of a large file, `yes`).
inline constexpr std::size_t kMaxUndeliveredShellBytes = 8u << 20;

// SSH keepalives of a shell's connection: a connection that answers none for
// (max_missed + 1) intervals is taken for dead and the shell ends.
struct ShellKeepalive {
    int interval_s = 15;
    int max_missed = 3;
};

// The start report: nothing on success, else the error text.
using ShellStartReport = std::promise<std::optional<std::string>>;

// Runs on its own (detached) thread until the remote side closes, a read
// fails, the connection stops answering keepalives, Close arrives or the
// last sender is gone. Never throws. With `emit_counted`, output events go
// through it and reading pauses while more than kMaxUndeliveredShellBytes of
// them wait undelivered; other events use `emit`.
void run_shell_session(std::string session_id, ConnectionConfig config, std::uint32_t cols,
                       std::uint32_t rows, ShellReceiver receiver, ShellStartReport report,
                       core::EmitFn emit, core::CountedEmitFn emit_counted = {},
                       ShellKeepalive keepalive = {});

// The "ssh:terminal-data" payload of one chunk (decoded lossily on its own).
core::Json terminal_data_payload(const std::string& session_id, std::string_view bytes);

}  // namespace core::ssh
