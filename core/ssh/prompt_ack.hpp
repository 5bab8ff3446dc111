#pragma once
// Reads for libssh2 that never leave the server waiting on our ACK.

#include <libssh2.h>

namespace core::ssh {

// sshd keeps Nagle's algorithm on for sessions without a terminal (SFTP,
// commands), so when it answers in two writes the second waits until we
// acknowledge the first, and Linux may hold that acknowledgement back for
// 40 ms. Installed on `session`, every read that finds no data left (the
// moment before libssh2 waits for more) sends any pending ACK at once.
void send_acks_promptly(LIBSSH2_SESSION* session);

}  // namespace core::ssh
