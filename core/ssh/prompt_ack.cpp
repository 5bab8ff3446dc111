#include "core/ssh/prompt_ack.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace core::ssh {

namespace {

// libssh2's contract: the byte count, or minus errno; -EAGAIN when nothing
// can be read now.
LIBSSH2_RECV_FUNC(recv_acking_promptly) {
    (void)abstract;
    const ssize_t n = ::recv(socket, buffer, length, flags);
    if (n >= 0) return n;
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        // Turning quick-ack mode on also sends an ACK that is due.
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        return -EAGAIN;
    }
    if (err == EINTR) return -EAGAIN;  // as libssh2's own reader: try again
    return -err;
}

}  // namespace

void send_acks_promptly(LIBSSH2_SESSION* session) {
    libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_RECV,
                                  reinterpret_cast<libssh2_cb_generic*>(&recv_acking_promptly));
}

}  // namespace core::ssh
