#include "core/ssh/ssh_error.hpp"

#include <poll.h>

#include <cstring>

namespace core::ssh {

std::string session_error_message(LIBSSH2_SESSION* session) {
    char* message = nullptr;
    int length = 0;
    libssh2_session_last_error(session, &message, &length, 0);
    return message ? std::string(message, static_cast<std::size_t>(length)) : std::string();
}

int session_error_code(LIBSSH2_SESSION* session) { return libssh2_session_last_errno(session); }

std::string session_error_text(LIBSSH2_SESSION* session) {
    std::string message = session_error_message(session);
    // libssh2 fails some calls without recording why: say that much.
    if (message.empty()) message = "the SSH library failed without giving a cause";
    return "[Session(" + std::to_string(session_error_code(session)) + ")] " + message;
}

bool has_failed_transport(LIBSSH2_SESSION* session, int socket_fd) {
    switch (libssh2_session_last_errno(session)) {
        case LIBSSH2_ERROR_SOCKET_NONE:
        case LIBSSH2_ERROR_BANNER_RECV:
        case LIBSSH2_ERROR_BANNER_SEND:
        case LIBSSH2_ERROR_INVALID_MAC:
        case LIBSSH2_ERROR_KEX_FAILURE:
        case LIBSSH2_ERROR_SOCKET_SEND:
        case LIBSSH2_ERROR_DECRYPT:
        case LIBSSH2_ERROR_SOCKET_DISCONNECT:
        case LIBSSH2_ERROR_SOCKET_TIMEOUT:
        case LIBSSH2_ERROR_SOCKET_RECV:
        case LIBSSH2_ERROR_ENCRYPT:
        case LIBSSH2_ERROR_BAD_SOCKET:
            return true;
        default:
            break;
    }
    // libssh2 reports some sends on a dead socket as channel failures: ask
    // the socket whether the peer has hung up or it has failed.
    pollfd pfd{socket_fd, POLLRDHUP, 0};
    return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the text, which may not be `buffer`.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace core::ssh
