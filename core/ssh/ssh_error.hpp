#pragma once
// Error texts from below, in the one form every SSH operation uses:
// "[Session(-N)] message" for a libssh2 error, "text (os error N)" for errno.

#include <libssh2.h>

#include <string>

namespace core::ssh {

// "[Session(<code>)] <message>" from the session's last error.
std::string session_error_text(LIBSSH2_SESSION* session);
// The last error's message alone (failed channel reads use this form).
std::string session_error_message(LIBSSH2_SESSION* session);
// The last error's code (negative), 0 when none.
int session_error_code(LIBSSH2_SESSION* session);
// True when the session's last failure was its transport (socket closed or
// failing, keepalives unanswered, a corrupt packet) or its socket shows the
// peer gone: nothing more can run on it. Same thread rules as every call on
// the session.
bool has_failed_transport(LIBSSH2_SESSION* session, int socket_fd);
// "<strerror> (os error <n>)".
std::string os_error_text(int errnum);

}  // namespace core::ssh
