#include "core/ssh/remote_command.hpp"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/ssh/ssh_error.hpp"
#include "core/ssh/utf8.hpp"

namespace core::ssh {

namespace {

// True when a small write to the socket would not block right now.
bool socket_has_room(int fd) {
    pollfd pfd{fd, POLLOUT, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLOUT) != 0;
}

constexpr unsigned int kExecWindowBytes = 2097152;
constexpr unsigned int kExecPacketBytes = 32768;
constexpr std::size_t kReadChunkBytes = 65536;
constexpr std::size_t kWriteChunkBytes = 32700;  // libssh2 sends at most this per call
constexpr long kFreeTimeoutMs = 2000;
// Bound on each step of ending a command early (half-sent packet, signal,
// close): a server that no longer answers must not hold the caller.
constexpr long kEndTimeoutMs = 2000;
// Sent to the command's process group when it is ended early: what a closed
// terminal sends, so `tail -f`, `ping` and `sleep` end while a process that
// chose to outlive its session (nohup) keeps running.
constexpr char kEndSignal[] = "HUP";

// Frees the channel on every path, in blocking mode with the time-out back.
class ChannelGuard {
public:
    ChannelGuard(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) : m_session(session), m_channel(channel) {}
    ~ChannelGuard() {
        libssh2_session_set_blocking(m_session, 1);
        // After a failure the server may be gone: freeing waits for its close
        // only briefly. After success the channel is closed already.
        libssh2_session_set_timeout(m_session, kFreeTimeoutMs);
        if (m_channel) libssh2_channel_free(m_channel);
        libssh2_session_set_timeout(m_session, kSessionTimeoutMs);
        libssh2_keepalive_config(m_session, 1, 0);  // keepalives only while a command waits
    }
    ChannelGuard(const ChannelGuard&) = delete;
    ChannelGuard& operator=(const ChannelGuard&) = delete;

private:
    LIBSSH2_SESSION* m_session;
    LIBSSH2_CHANNEL* m_channel;
};

using Clock = std::chrono::steady_clock;

}  // namespace

core::Json RemoteCommandResult::to_json() const {
    core::Json out = core::Json::object();
    out["success"] = success;
    out["output"] = output;
    out["stderr"] = stderr_text;
    out["exitCode"] = exit_code;
    return out;
}

int signal_number(const std::string& name) {
    static constexpr const char* kNames[] = {
        "HUP",  "INT",  "QUIT", "ILL",  "TRAP", "ABRT", "BUS",  "FPE",    "KILL", "USR1", "SEGV",
        "USR2", "PIPE", "ALRM", "TERM", "STKFLT", "CHLD", "CONT", "STOP", "TSTP", "TTIN", "TTOU",
        "URG",  "XCPU", "XFSZ", "VTALRM", "PROF", "WINCH", "IO", "PWR", "SYS"};
    std::string bare = name;
    if (bare.rfind("SIG", 0) == 0) bare = bare.substr(3);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (bare == kNames[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

core::Result<RemoteCommandResult> execute_remote_command(SshConnection& connection,
                                                         const std::string& command,
                                                         const std::optional<std::string>& stdin_text,
                                                         const ExecOptions& options,
                                                         const StopSignal* stop) {
    LIBSSH2_SESSION* session = connection.session();
    if (stop && stop->is_raised()) return core::make_error(kCommandCancelled);
    libssh2_session_set_blocking(session, 1);
    LIBSSH2_CHANNEL* channel =
        libssh2_channel_open_ex(session, "session", 7, kExecWindowBytes, kExecPacketBytes, nullptr, 0);
    if (!channel) return core::make_error(session_error_text(session));
    ChannelGuard guard(session, channel);

    if (libssh2_channel_process_startup(channel, "exec", 4, command.data(),
                                        static_cast<unsigned int>(command.size())) != 0) {
        return core::make_error(session_error_text(session));
    }

    // Both streams are read in alternation without blocking: a command that
    // fills the 2 MiB window of one stream while we wait on the other would
    // otherwise stall until the time-out. Silence is not a failure while the
    // server answers keepalives.
    libssh2_session_set_blocking(session, 0);
    libssh2_keepalive_config(session, 1, static_cast<unsigned int>(options.keepalive_interval_s));
    const auto outbound_blocked = [&] {
        return (libssh2_session_block_directions(session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
    };

    std::string out, err;
    std::string input = stdin_text.value_or(std::string());
    std::size_t input_done = 0;
    bool eof_sent = false;
    // A call that returned EAGAIN with a packet half sent must be repeated
    // with the same arguments before anything else may send.
    enum class Pending { None, Read, Write, Eof } pending = Pending::None;
    std::size_t pending_len = 0;
    std::vector<char> buffer(kReadChunkBytes);
    auto last_inbound = Clock::now();
    const auto dead_after = std::chrono::seconds(options.keepalive_interval_s) *
                            (options.keepalive_max_missed + 1);

    // Ends the command early: a half-sent packet goes out first (libssh2
    // refuses any other send until it has), then SIGHUP to its process group
    // and the channel's close. Each step is bounded; a failure only means the
    // server is gone, which ends the command as well.
    const auto end_early = [&](const char* reason) -> core::Result<RemoteCommandResult> {
        libssh2_session_set_blocking(session, 1);
        libssh2_session_set_timeout(session, kEndTimeoutMs);
        if (pending == Pending::Write) {
            libssh2_channel_write(channel, input.data() + input_done, pending_len);
        } else if (pending == Pending::Eof) {
            libssh2_channel_send_eof(channel);
        } else if (pending == Pending::Read) {
            libssh2_channel_read_ex(channel, 0, buffer.data(), buffer.size());
        }
        libssh2_channel_signal_ex(channel, kEndSignal, sizeof kEndSignal - 1);
        libssh2_channel_close(channel);
        return core::make_error(reason);
    };

    for (;;) {
        if (stop && stop->is_raised()) return end_early(kCommandCancelled);
        bool progressed = false;
        // 1. Finish a half-sent packet first.
        if (pending == Pending::Write) {
            const ssize_t n = libssh2_channel_write(channel, input.data() + input_done, pending_len);
            if (n >= 0) {
                input_done += static_cast<std::size_t>(n);
                pending = Pending::None;
            } else if (n != LIBSSH2_ERROR_EAGAIN) {
                return core::make_error(session_error_text(session));
            }
        } else if (pending == Pending::Eof) {
            const int rc = libssh2_channel_send_eof(channel);
            if (rc == 0) {
                eof_sent = true;
                pending = Pending::None;
            } else if (rc != LIBSSH2_ERROR_EAGAIN) {
                return core::make_error(session_error_text(session));
            }
        }

        // 2. Drain both streams until neither has anything (a read of one may
        //    queue packets of the other).
        if (pending == Pending::None || pending == Pending::Read) {
            bool blocked_on_send = false;
            // Bounded, in case data of a stream we never read were queued.
            for (int round = 0; round < 64; ++round) {
                bool got = false;
                for (int stream = 0; stream < 2; ++stream) {
                    for (;;) {
                        const ssize_t n = libssh2_channel_read_ex(channel, stream, buffer.data(), buffer.size());
                        if (n > 0) {
                            (stream == 0 ? out : err).append(buffer.data(), static_cast<std::size_t>(n));
                            if (out.size() + err.size() > kMaxCommandOutputBytes) {
                                out.clear();
                                err.clear();
                                return end_early(kCommandOutputTooLarge);
                            }
                            got = true;
                            progressed = true;
                            last_inbound = Clock::now();
                            continue;
                        }
                        if (n == LIBSSH2_ERROR_EAGAIN) {
                            if (outbound_blocked()) blocked_on_send = true;
                            break;
                        }
                        if (n < 0) return core::make_error(session_error_message(session));
                        break;  // 0: nothing more on this stream for now
                    }
                    if (blocked_on_send) break;
                }
                unsigned long queued = 0;
                libssh2_channel_window_read_ex(channel, &queued, nullptr);
                if (blocked_on_send || (!got && queued == 0)) break;
            }
            pending = blocked_on_send ? Pending::Read : Pending::None;
            if (pending == Pending::None && libssh2_channel_eof(channel) == 1) break;
        }

        // 3. Feed standard input, then end it.
        if (pending == Pending::None && input_done < input.size()) {
            const std::size_t len = std::min(kWriteChunkBytes, input.size() - input_done);
            const ssize_t n = libssh2_channel_write(channel, input.data() + input_done, len);
            if (n >= 0) {
                input_done += static_cast<std::size_t>(n);
                progressed = n > 0;
            } else if (n == LIBSSH2_ERROR_EAGAIN) {
                if (outbound_blocked()) {
                    pending = Pending::Write;
                    pending_len = len;
                }  // else: the remote window is full; wait for an adjust
            } else {
                return core::make_error(session_error_text(session));
            }
        }
        if (pending == Pending::None && input_done == input.size() && !eof_sent) {
            const int rc = libssh2_channel_send_eof(channel);
            if (rc == 0) {
                eof_sent = true;
                progressed = true;
            } else if (rc == LIBSSH2_ERROR_EAGAIN) {
                if (outbound_blocked()) pending = Pending::Eof;
            } else {
                return core::make_error(session_error_text(session));
            }
        }

        // 4. Keepalive while nothing else is being sent, and only when the
        //    socket has room: libssh2 keeps a half-sent keepalive pending until
        //    a later keepalive call with the same buffer finishes it, and until
        //    then every other send stalls while the socket stays writable.
        int next_keepalive_s = options.keepalive_interval_s;
        if (pending == Pending::None && !outbound_blocked() && socket_has_room(connection.socket_fd())) {
            libssh2_keepalive_send(session, &next_keepalive_s);
        }
        if (Clock::now() - last_inbound > dead_after) {
            // Recorded as the session's error so that the store drops it.
            libssh2_session_set_last_error(session, LIBSSH2_ERROR_SOCKET_TIMEOUT,
                                           "Timed out waiting on socket: the server stopped answering keepalives");
            return core::make_error("Timed out waiting on socket: the server stopped answering keepalives");
        }

        // 5. Wait for the socket.
        if (progressed) continue;
        pollfd fds[2] = {{connection.socket_fd(), 0, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        pollfd& pfd = fds[0];
        if (pending == Pending::Write || pending == Pending::Eof || pending == Pending::Read) {
            pfd.events = POLLOUT;
        } else {
            pfd.events = POLLIN;
            if (outbound_blocked()) pfd.events |= POLLOUT;
        }
        const int wait_ms = std::max(1, std::min(next_keepalive_s, 1) * 1000);
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) last_inbound = Clock::now();
    }

    libssh2_session_set_blocking(session, 1);
    if (libssh2_channel_close(channel) != 0 || libssh2_channel_wait_closed(channel) != 0) {
        return core::make_error(session_error_text(session));
    }
    RemoteCommandResult result;
    result.exit_code = libssh2_channel_get_exit_status(channel);
    char* signal = nullptr;
    std::size_t signal_len = 0;
    if (libssh2_channel_get_exit_signal(channel, &signal, &signal_len, nullptr, nullptr, nullptr, nullptr) == 0 &&
        signal) {
        // Killed by a signal: report it the way shells do, 128 + n.
        result.exit_code = 128 + signal_number(std::string(signal, signal_len));
        libssh2_free(session, signal);
    }
    if (!is_valid_utf8(out) || !is_valid_utf8(err)) {
        return core::make_error("stream did not contain valid UTF-8");
    }
    result.success = result.exit_code == 0;
    result.output = std::move(out);
    result.stderr_text = std::move(err);
    return result;
}

}  // namespace core::ssh
