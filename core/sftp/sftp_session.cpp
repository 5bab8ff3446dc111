/*
 * Starts SFTP on an existing session, closes handles with a result the caller can check, and words
 * failures from the session's state.
 */
#include "core/sftp/sftp_session.hpp"

#include "core/sftp/sftp_call.hpp"
#include "core/sftp/sftp_error.hpp"
#include "core/ssh/ssh_error.hpp"

namespace core::sftp {

core::Result<SftpSession> SftpSession::open(LIBSSH2_SESSION* session, int socket_fd) {
    LIBSSH2_SFTP* sftp = libssh2_sftp_init(session);
    if (sftp == nullptr) return core::make_error(core::ssh::session_error_text(session));
    return SftpSession(session, sftp, socket_fd);
}

int close_handle(SftpSession& sftp, SftpHandle& handle) {
    if (!handle) return 0;
    // Ownership is given up first, so the deleter cannot close the handle a second time, even when
    // this close fails.
    LIBSSH2_SFTP_HANDLE* raw = handle.release();
    return sftp_call(sftp, [raw] { return libssh2_sftp_close_handle(raw); });
}

std::string SftpSession::failure_text(int rc) const { return sftp_failure_text(m_session, get(), rc); }

std::string SftpSession::failure_text_for_null() const {
    // A NULL handle carries no code, so the session's last error supplies it.
    return sftp_failure_text(m_session, get(), libssh2_session_last_errno(m_session));
}

}  // namespace core::sftp
