#include "core/ssh/ssh_error.hpp"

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

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the text, which may not be `buffer`.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace core::ssh
