/*
 * Turns failure codes into message text: a refusal by the server gets its status number and a text
 * from the table, anything else the session's own error. Both sources hold only the latest error,
 * so the text must be fetched before another request is made.
 */
#include "core/sftp/sftp_error.hpp"

#include "core/ssh/ssh_error.hpp"

namespace core::sftp {

const char* sftp_status_text(unsigned long status) {
    // Indexed by status number, so the order must not change: 2 is "no such file" and 21, the
    // last, is "link loop".
    static const char* const kTexts[] = {
        "ok",
        "end of file",
        "no such file",
        "permission denied",
        "failure",
        "bad message",
        "no connection",
        "connection lost",
        "operation unsupported",
        "invalid handle",
        "no such path",
        "file already exists",
        "file is write protected",
        "no media available",
        "no space on filesystem",
        "quota exceeded",
        "unknown principal",
        "lock conflict",
        "directory not empty",
        "not a directory",
        "invalid filename",
        "link loop",
    };
    // 0 is turned away too, so a failure never reads "ok".
    if (status == 0 || status >= sizeof kTexts / sizeof kTexts[0]) return "unknown error";
    return kTexts[status];
}

std::string sftp_status_error(unsigned long status) {
    return "[SFTP(" + std::to_string(status) + ")] " + sftp_status_text(status);
}

std::string sftp_failure_text(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp, int rc) {
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp != nullptr) {
        return sftp_status_error(libssh2_sftp_last_error(sftp));
    }
    return core::ssh::session_error_text(session);
}

}  // namespace core::sftp
