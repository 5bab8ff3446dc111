#pragma once
// Runs one libssh2 SFTP call to its end as blocking mode would, but gives up
// at once when the server has closed the SFTP channel. libssh2's own
// blocking wait does not look at the channel: when the server's sftp process
// dies (killed, crashed, out of memory) while the connection stays up, every
// call would sit out the whole session time-out (30 s) for an answer that
// cannot come, and so would the clean-up calls after it.
//
// libssh2 1.11.1 also has a loop that never ends: when the channel reaches
// end of file in the middle of an SFTP packet (the server process died while
// writing it), the packet reader retries the channel read forever without
// giving the caller control. With the socket in non-blocking mode no single
// libssh2 invocation should take long, so a watchdog shuts the socket down
// under an invocation that has run for kStuckCallSeconds; the call then
// fails as on a lost connection.

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <chrono>
#include <cstdint>
#include <type_traits>

#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// Far longer than any non-blocking libssh2 invocation takes (it never waits
// for the network), far shorter than a user would wait for an error.
inline constexpr int kStuckCallSeconds = 5;

namespace detail {

// Registers one running libssh2 invocation on `socket_fd` with the watchdog.
class WatchedCall {
public:
    explicit WatchedCall(int socket_fd);
    ~WatchedCall();
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;

private:
    std::uint64_t m_id;
};

class NonBlockingScope {
public:
    explicit NonBlockingScope(LIBSSH2_SESSION* session) : m_session(session) {
        libssh2_session_set_blocking(m_session, 0);
    }
    ~NonBlockingScope() { libssh2_session_set_blocking(m_session, 1); }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    LIBSSH2_SESSION* m_session;
};

// Waits until libssh2 can go on. 0, or an error code with the session's last
// error set: the channel was closed by the server, or the session time-out
// passed since `started`.
int wait_for_server(SftpSession& sftp, std::chrono::steady_clock::time_point started);

}  // namespace detail

// `call` is one libssh2 SFTP call (an int, ssize_t or handle result), made
// again with the same arguments until it no longer asks to be repeated, as
// libssh2 requires. A failure reads like the blocking call's: a negative
// code or a NULL handle, with the session's last error set.
template <class Call>
auto sftp_call(SftpSession& sftp, Call&& call) -> decltype(call()) {
    using R = decltype(call());
    if (sftp.socket_fd() < 0) return call();
    detail::NonBlockingScope scope(sftp.session());
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        R rc = [&] {
            detail::WatchedCall watched(sftp.socket_fd());
            return call();
        }();
        bool again = false;
        if constexpr (std::is_pointer_v<R>) {
            again = rc == nullptr && libssh2_session_last_errno(sftp.session()) == LIBSSH2_ERROR_EAGAIN;
        } else {
            again = rc == LIBSSH2_ERROR_EAGAIN;
        }
        if (!again) return rc;
        if (const int failed = detail::wait_for_server(sftp, started); failed != 0) {
            if constexpr (std::is_pointer_v<R>) {
                return nullptr;
            } else {
                return static_cast<R>(failed);
            }
        }
    }
}

}  // namespace core::sftp
