#pragma once
// RAII wrappers for an SFTP session on an open SSH connection and for the
// file and folder handles it opens. The connection must outlive them, and
// only the thread that owns the connection may use them.

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

#include "core/common/result.hpp"

namespace core::sftp {

class SftpSession {
public:
    // Starts the "sftp" subsystem (INIT, protocol version 3). A failure is the
    // session's error, "[Session(<code>)] <message>". `socket_fd`, when
    // given, lets sftp_call.hpp wait on the socket itself.
    static core::Result<SftpSession> open(LIBSSH2_SESSION* session, int socket_fd = -1);

    SftpSession(SftpSession&&) noexcept = default;
    SftpSession& operator=(SftpSession&&) noexcept = default;
    ~SftpSession() = default;  // shuts the subsystem down, also after a failure

    LIBSSH2_SFTP* get() const { return m_sftp.get(); }
    LIBSSH2_SESSION* session() const { return m_session; }
    int socket_fd() const { return m_socket_fd; }  // -1 when not known

    // The error text for a call on this session that returned `rc`.
    std::string failure_text(int rc) const;
    // The same for a call that returned a NULL handle.
    std::string failure_text_for_null() const;

private:
    struct Shutdown {
        void operator()(LIBSSH2_SFTP* sftp) const { libssh2_sftp_shutdown(sftp); }
    };
    SftpSession(LIBSSH2_SESSION* session, LIBSSH2_SFTP* sftp, int socket_fd)
        : m_session(session), m_socket_fd(socket_fd), m_sftp(sftp) {}

    LIBSSH2_SESSION* m_session;
    int m_socket_fd;
    std::unique_ptr<LIBSSH2_SFTP, Shutdown> m_sftp;
};

// An open file or folder handle; closed when dropped.
struct SftpHandleClose {
    void operator()(LIBSSH2_SFTP_HANDLE* handle) const { libssh2_sftp_close_handle(handle); }
};
using SftpHandle = std::unique_ptr<LIBSSH2_SFTP_HANDLE, SftpHandleClose>;

// Closes `handle` (CLOSE) through sftp_call.hpp, so a dead server cannot
// hold the caller for the session time-out; 0 or the libssh2 code.
int close_handle(SftpSession& sftp, SftpHandle& handle);

}  // namespace core::sftp
