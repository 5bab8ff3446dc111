#include "core/ssh/shell_session.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

#include "core/ssh/connection.hpp"
#include "core/ssh/ssh_error.hpp"
#include "core/ssh/utf8.hpp"

namespace core::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteChunkBytes = 32700;  // libssh2 sends at most this per call
// How long an idle loop sleeps when nothing can wake it earlier.
constexpr int kIdleWaitMs = 1000;
constexpr long kFreeTimeoutMs = 5000;
// While output waits for the page, how often the loop looks whether it has gone.
constexpr int kBacklogWaitMs = 10;

// True when a small write to the socket would not block right now.
bool socket_has_room(int fd) {
    pollfd pfd{fd, POLLOUT, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLOUT) != 0;
}

// Where output events go: counted against the backlog when the application
// can report delivery, else straight out.
struct Outlet {
    const core::EmitFn& emit;
    const core::CountedEmitFn& emit_counted;
    std::shared_ptr<core::DeliveryBacklog> backlog;

    bool is_held_back() const { return backlog && backlog->bytes() > kMaxUndeliveredShellBytes; }
};

// Frees the channel in blocking mode (a non-blocking free may give up with
// EAGAIN and leak), with a short bound in case the server is gone.
class ChannelHolder {
public:
    ChannelHolder(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) : m_session(session), m_channel(channel) {}
    ~ChannelHolder() {
        if (!m_channel) return;
        libssh2_session_set_blocking(m_session, 1);
        libssh2_session_set_timeout(m_session, kFreeTimeoutMs);
        libssh2_channel_free(m_channel);
    }
    ChannelHolder(const ChannelHolder&) = delete;
    ChannelHolder& operator=(const ChannelHolder&) = delete;
    LIBSSH2_CHANNEL* get() const { return m_channel; }

private:
    LIBSSH2_SESSION* m_session;
    LIBSSH2_CHANNEL* m_channel;
};

void emit_chunk(const Outlet& outlet, const std::string& id, const char* data, std::size_t size) {
    if (size == 0) return;
    try {
        if (outlet.emit_counted) {
            outlet.emit_counted("ssh:terminal-data", terminal_data_payload(id, std::string_view(data, size)),
                                outlet.backlog, size);
        } else if (outlet.emit) {
            outlet.emit("ssh:terminal-data", terminal_data_payload(id, std::string_view(data, size)));
        }
    } catch (...) {
        // The outcome of an emit is not examined.
    }
}

// The loop after a successful start. Returns when the shell ends.
void shell_loop(const std::string& id, SshConnection& connection, LIBSSH2_CHANNEL* channel,
                ShellReceiver& receiver, const Outlet& outlet, std::vector<char>& buffer,
                const ShellKeepalive& keepalive) {
    LIBSSH2_SESSION* session = connection.session();
    libssh2_session_set_blocking(session, 0);
    libssh2_session_set_timeout(session, 0);
    // Without keepalives a silently dropped link looks alive for ever: the
    // console and the tools would never see their shell end.
    libssh2_keepalive_config(session, 1, static_cast<unsigned int>(keepalive.interval_s));
    auto last_inbound = Clock::now();
    const auto dead_after = std::chrono::seconds(keepalive.interval_s) * (keepalive.max_missed + 1);
    const auto outbound_blocked = [&] {
        return (libssh2_session_block_directions(session) & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0;
    };

    // Bytes of a Data message not yet accepted by the channel.
    std::string pending;
    std::size_t pending_done = 0;
    // A send that returned EAGAIN with its packet half out must be repeated
    // with the same arguments before any other call may send.
    enum class Owner { None, Read, Write, Resize } owner = Owner::None;
    std::size_t owner_len = 0;
    std::uint32_t resize_cols = 0, resize_rows = 0;

    for (;;) {
        // 1. Finish a half-sent packet.
        if (owner == Owner::Write) {
            const ssize_t n = libssh2_channel_write(channel, pending.data() + pending_done, owner_len);
            if (n >= 0) {
                pending_done += static_cast<std::size_t>(n);
                owner = Owner::None;
            } else if (n != LIBSSH2_ERROR_EAGAIN) {
                pending.clear();
                pending_done = 0;
                owner = Owner::None;
            }
        } else if (owner == Owner::Resize) {
            const int rc = libssh2_channel_request_pty_size(channel, static_cast<int>(resize_cols),
                                                            static_cast<int>(resize_rows));
            if (rc != LIBSSH2_ERROR_EAGAIN) owner = Owner::None;
        }
        if (pending_done >= pending.size()) {
            pending.clear();
            pending_done = 0;
        }

        // 2. At most one message: unwritten bytes of the last Data go first.
        bool window_full = false;
        if (owner == Owner::None) {
            if (pending.empty()) {
                ShellMessage message;
                switch (receiver.try_recv(message)) {
                case ShellReceiver::Status::Disconnected:
                    return;
                case ShellReceiver::Status::Empty:
                    break;
                case ShellReceiver::Status::Message:
                    if (message.kind == ShellMessage::Kind::Close) return;
                    if (message.kind == ShellMessage::Kind::Resize) {
                        resize_cols = message.cols;
                        resize_rows = message.rows;
                        const int rc = libssh2_channel_request_pty_size(
                            channel, static_cast<int>(resize_cols), static_cast<int>(resize_rows));
                        if (rc == LIBSSH2_ERROR_EAGAIN && outbound_blocked()) owner = Owner::Resize;
                    } else {
                        pending = std::move(message.data);
                        pending_done = 0;
                    }
                    break;
                }
            }
            if (owner == Owner::None && pending_done < pending.size()) {
                const std::size_t len = std::min(kWriteChunkBytes, pending.size() - pending_done);
                const ssize_t n = libssh2_channel_write(channel, pending.data() + pending_done, len);
                if (n > 0) {
                    pending_done += static_cast<std::size_t>(n);
                } else if (n == 0) {
                    window_full = true;
                } else if (n == LIBSSH2_ERROR_EAGAIN) {
                    if (outbound_blocked()) {
                        owner = Owner::Write;
                        owner_len = len;
                    } else {
                        window_full = true;  // wait for the server's window adjust
                    }
                } else {
                    pending.clear();  // any other error drops the rest
                    pending_done = 0;
                }
            }
        }

        // 3. One read: gather what is there now into one event of at most
        //    kShellReadBytes, so a stream of small pty reads becomes fewer
        //    events while a lone keystroke echo still goes out at once.
        bool got = false;
        // A half-sent window adjust belongs to a read and only a read finishes it.
        const bool held_back = owner != Owner::Read && outlet.is_held_back();
        if (held_back) last_inbound = Clock::now();  // unread input cannot be judged
        if (!held_back && (owner == Owner::None || owner == Owner::Read)) {
            std::size_t filled = 0;
            bool ended = false;
            owner = Owner::None;
            while (filled < buffer.size()) {
                const ssize_t n = libssh2_channel_read(channel, buffer.data() + filled, buffer.size() - filled);
                if (n > 0) {
                    filled += static_cast<std::size_t>(n);
                    continue;
                }
                if (n == LIBSSH2_ERROR_EAGAIN) {
                    if (outbound_blocked()) owner = Owner::Read;
                } else {
                    ended = true;  // 0 bytes: the channel closed; < 0: read error
                }
                break;
            }
            if (filled > 0) {
                emit_chunk(outlet, id, buffer.data(), filled);
                got = true;
                last_inbound = Clock::now();
            }
            if (ended) return;
        }
        if (got) continue;

        // Keepalive, only while nothing else is half sent and the socket has
        // room: libssh2 keeps a half-sent keepalive pending until a later
        // keepalive call finishes it, and every other send stalls until then.
        int next_keepalive_s = keepalive.interval_s;
        if (owner == Owner::None && !outbound_blocked() && socket_has_room(connection.socket_fd())) {
            libssh2_keepalive_send(session, &next_keepalive_s);
        }
        if (Clock::now() - last_inbound > dead_after) {
            // The connection stopped answering: freeing the channel and the
            // session politely would wait for it twice more.
            ::shutdown(connection.socket_fd(), SHUT_RDWR);
            return;
        }

        // 4. Nothing to read: wait for the socket or a message.
        const bool can_write_now = owner == Owner::None && !window_full && pending_done < pending.size();
        if (can_write_now) continue;
        if (owner == Owner::None && pending.empty() && receiver.has_queued()) continue;
        pollfd fds[2] = {{connection.socket_fd(), 0, 0}, {receiver.wait_fd(), POLLIN, 0}};
        if (owner != Owner::None) {
            fds[0].events = POLLOUT;
        } else {
            // Held back, the socket's input stays unread: waking on it would spin.
            fds[0].events = held_back ? 0 : POLLIN;
            if (outbound_blocked()) fds[0].events |= POLLOUT;
        }
        // Unwritten input waits for the channel; a new message cannot be taken
        // before it is out, so only the socket can wake us then.
        const nfds_t count = pending.empty() ? 2 : 1;
        const int wait_ms = held_back ? kBacklogWaitMs : std::min(kIdleWaitMs, next_keepalive_s * 1000);
        const int ready = ::poll(fds, count, std::max(1, wait_ms));
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) last_inbound = Clock::now();
        if (ready > 0 && count == 2 && (fds[1].revents & POLLIN)) {
            receiver.wait_fd_clear();
        }
    }
}

}  // namespace

core::Json terminal_data_payload(const std::string& session_id, std::string_view bytes) {
    std::string text = to_lossy_utf8(bytes);
    core::Json data = core::Json::object();
    data["raw"] = text;
    data["output"] = std::move(text);
    core::Json payload = core::Json::object();
    payload["sessionId"] = session_id;
    payload["data"] = std::move(data);
    return payload;
}

void run_shell_session(std::string session_id, ConnectionConfig config, std::uint32_t cols,
                       std::uint32_t rows, ShellReceiver receiver, ShellStartReport report,
                       core::EmitFn emit, core::CountedEmitFn emit_counted, ShellKeepalive keepalive) {
    const Outlet outlet{emit, emit_counted,
                        emit_counted ? std::make_shared<core::DeliveryBacklog>() : nullptr};
    bool reported = false;
    const auto report_once = [&](std::optional<std::string> outcome) {
        if (reported) return;
        reported = true;
        try {
            report.set_value(std::move(outcome));
        } catch (...) {
            // Nobody waits any more; the shell goes on.
        }
    };
    try {
        auto connected = connect_and_authenticate(config);
        if (!connected) {
            report_once(connected.message());
            return;
        }
        SshConnection& connection = *connected.value().connection;
        LIBSSH2_SESSION* session = connection.session();
        ChannelHolder channel(session, libssh2_channel_open_session(session));
        if (!channel.get()) {
            report_once(session_error_text(session));
            return;
        }
        static const char kTerm[] = "xterm-256color";
        if (libssh2_channel_request_pty_ex(channel.get(), kTerm, sizeof kTerm - 1, nullptr, 0,
                                           static_cast<int>(cols), static_cast<int>(rows), 0, 0) != 0 ||
            libssh2_channel_shell(channel.get()) != 0) {
            report_once(session_error_text(session));
            return;
        }

        // First output: emit every read at once; the start counts as done
        // when output pauses for 500 ms (capped, for logins that never pause).
        std::vector<char> buffer(kShellReadBytes, 0);
        libssh2_session_set_timeout(session, kFirstOutputPauseMs);
        const auto first_phase_end = Clock::now() + std::chrono::milliseconds(kFirstOutputCapMs);
        bool ended_early = false;
        while (Clock::now() < first_phase_end && !outlet.is_held_back()) {
            const ssize_t n = libssh2_channel_read(channel.get(), buffer.data(), buffer.size());
            if (n <= 0) {
                ended_early = n == 0 && libssh2_channel_eof(channel.get()) == 1;
                break;
            }
            emit_chunk(outlet, session_id, buffer.data(), static_cast<std::size_t>(n));
        }
        report_once(std::nullopt);
        if (!ended_early) shell_loop(session_id, connection, channel.get(), receiver, outlet, buffer, keepalive);
    } catch (const std::exception& e) {
        if (!reported) {
            report_once(std::string("task failed: ") + e.what());
            return;
        }
    } catch (...) {
        if (!reported) {
            report_once(std::string("task failed: unknown error"));
            return;
        }
    }
    // Channel and connection are freed (no disconnect message) by now. The
    // receiver goes before the close event, so a write that follows the
    // event reliably fails.
    { ShellReceiver gone = std::move(receiver); }
    if (emit) {
        try {
            core::Json payload = core::Json::object();
            payload["sessionId"] = session_id;
            emit("ssh:terminal-close", payload);
        } catch (...) {
        }
    }
}

}  // namespace core::ssh
