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

// The start report: nothing on success, else the error text.
using ShellStartReport = std::promise<std::optional<std::string>>;

// Runs on its own (detached) thread until the remote side closes, a read
// fails, Close arrives or the last sender is gone. Never throws.
void run_shell_session(std::string session_id, ConnectionConfig config, std::uint32_t cols,
                       std::uint32_t rows, ShellReceiver receiver, ShellStartReport report,
                       core::EmitFn emit);

// The "ssh:terminal-data" payload of one chunk (decoded lossily on its own).
core::Json terminal_data_payload(const std::string& session_id, std::string_view bytes);

}  // namespace core::ssh
