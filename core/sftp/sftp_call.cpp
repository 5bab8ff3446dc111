#include "core/sftp/sftp_call.hpp"

#include <poll.h>

#include <cerrno>

namespace core::sftp::detail {

int wait_for_server(SftpSession& sftp, std::chrono::steady_clock::time_point started) {
    LIBSSH2_SESSION* session = sftp.session();
    LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(sftp.get());
    if (channel != nullptr && libssh2_channel_eof(channel)) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_CHANNEL_CLOSED,
                                       "the server closed the SFTP channel");
        return LIBSSH2_ERROR_CHANNEL_CLOSED;
    }
    const long timeout_ms = libssh2_session_get_timeout(session);
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (timeout_ms > 0 && elapsed_ms >= timeout_ms) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_TIMEOUT, "Timed out waiting for the SFTP server");
        return LIBSSH2_ERROR_TIMEOUT;
    }
    pollfd fd{};
    fd.fd = sftp.socket_fd();
    const int directions = libssh2_session_block_directions(session);
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) fd.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) fd.events |= POLLOUT;
    if (fd.events == 0) fd.events = POLLIN;
    const int wait_ms = timeout_ms > 0 ? static_cast<int>(timeout_ms - elapsed_ms) : -1;
    if (::poll(&fd, 1, wait_ms) < 0 && errno != EINTR) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_SOCKET_RECV, "waiting for the SFTP server failed");
        return LIBSSH2_ERROR_SOCKET_RECV;
    }
    return 0;
}

}  // namespace core::sftp::detail
