#pragma once
// Error texts of SFTP operations: "[SFTP(<status>)] <status text>" when the
// server refused a request, "[Session(<code>)] <library message>" for every
// other libssh2 failure.

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <string>

namespace core::sftp {

// The lower-case text of an SFTP status ("no such file"); "unknown error"
// for a status outside the protocol's list.
const char* sftp_status_text(unsigned long status);

// "[SFTP(<status>)] <text>".
std::string sftp_status_error(unsigned long status);

// The text for an SFTP call that failed with `rc` (for a NULL handle, the
// session's last error code): the server's status when the library reports
// LIBSSH2_ERROR_SFTP_PROTOCOL, else the session's last error.
std::string sftp_failure_text(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp, int rc);

}  // namespace core::sftp
