#pragma once
// One remote command on an exec channel of an open connection.

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/ssh/connection.hpp"
#include "core/ssh/stop_signal.hpp"

namespace core::ssh {

struct RemoteCommandResult {
    bool success = false;        // exit_code == 0
    std::string output;          // all of stdout (valid UTF-8)
    std::string stderr_text;     // all of stderr (valid UTF-8)
    std::int32_t exit_code = 0;  // the status; 128 + n for signal n; 0 when none reported

    // {"success","output","stderr","exitCode"}
    core::Json to_json() const;
};

struct ExecOptions {
    // While a command is silent the connection is probed with SSH keepalives
    // this often; the command fails only when the server stops answering
    // them (keepalive_max_missed intervals without a byte from the server).
    int keepalive_interval_s = 15;
    int keepalive_max_missed = 3;
};

// Output kept of one command, stdout and stderr together. A command that
// prints more (a `cat` of a large log, `yes`) is ended: the reply is held in
// memory whole and goes to the page as one JSON text.
inline constexpr std::size_t kMaxCommandOutputBytes = 64u << 20;
inline constexpr const char* kCommandOutputTooLarge = "Command output exceeded 64 MiB";
inline constexpr const char* kCommandCancelled = "Command cancelled: the session was closed";

// Opens a "session" channel (2 MiB window, 32 KiB packets), executes
// `command` unchanged, writes `stdin_text` (if any) and sends end-of-input,
// reads stdout and stderr alternately to their ends, waits for the close and
// takes the exit status. The connection must be in blocking mode with its
// 30,000 ms time-out; it is left that way. Caller holds the entry lock.
// When `stop` is raised (from any thread) the command's process group gets
// SIGHUP, its channel is closed and the call fails with kCommandCancelled;
// past kMaxCommandOutputBytes the same happens with kCommandOutputTooLarge.
core::Result<RemoteCommandResult> execute_remote_command(SshConnection& connection,
                                                         const std::string& command,
                                                         const std::optional<std::string>& stdin_text,
                                                         const ExecOptions& options = {},
                                                         const StopSignal* stop = nullptr);


// Linux number of a signal name as SSH reports it ("KILL" -> 9); 0 if unknown.
int signal_number(const std::string& name);

}  // namespace core::ssh
