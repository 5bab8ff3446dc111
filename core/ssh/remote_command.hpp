#pragma once
// One remote command on an exec channel of an open connection.

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/ssh/connection.hpp"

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

// Opens a "session" channel (2 MiB window, 32 KiB packets), executes
// `command` unchanged, writes `stdin_text` (if any) and sends end-of-input,
// reads stdout and stderr alternately to their ends, waits for the close and
// takes the exit status. The connection must be in blocking mode with its
// 30,000 ms time-out; it is left that way. Caller holds the entry lock.
core::Result<RemoteCommandResult> execute_remote_command(SshConnection& connection,
                                                         const std::string& command,
                                                         const std::optional<std::string>& stdin_text,
                                                         const ExecOptions& options = {});

// Linux number of a signal name as SSH reports it ("KILL" -> 9); 0 if unknown.
int signal_number(const std::string& name);

}  // namespace core::ssh
