#pragma once
// One authenticated SSH connection: a TCP socket and the libssh2 session on
// it. This is the only way the program opens SSH connections; stored
// sessions, shells and file transfers all go through connect_and_authenticate.

#include <libssh2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/common/result.hpp"
#include "core/ssh/connection_config.hpp"

namespace core::ssh {

// Every blocking libssh2 call on a connection fails after this long.
inline constexpr long kSessionTimeoutMs = 30000;
// Read and write time-outs of the TCP socket.
inline constexpr int kSocketTimeoutSeconds = 30;
// A TCP connect attempt gives up after this long: a server whose packets are
// dropped would otherwise keep the caller waiting for the system's
// default of over two minutes.
inline constexpr int kConnectTimeoutSeconds = 20;

// Owns the socket and the session. The destructor frees the session and
// closes the socket without sending an SSH disconnect message. Not
// thread-safe: one thread at a time (the session entry's lock, or the shell
// thread that owns it).
class SshConnection {
public:
    SshConnection(int socket_fd, LIBSSH2_SESSION* session);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    LIBSSH2_SESSION* session() const { return m_session; }
    int socket_fd() const { return m_socket_fd; }

    // Sends SSH_MSG_DISCONNECT (reason 11, by application) with `description`;
    // the outcome is ignored.
    void send_disconnect(const char* description);

private:
    int m_socket_fd;
    LIBSSH2_SESSION* m_session;
};

struct AuthenticatedConnection {
    std::unique_ptr<SshConnection> connection;
    // The key file that authenticated: the given privateKey, or the full path
    // of the default key that worked; absent for password and agent.
    std::optional<std::string> key_path;
};

// Resolves and connects (each address given up after kConnectTimeoutSeconds),
// sets 30 s socket time-outs, handshakes with a 30,000 ms session time-out,
// checks the host key against known_hosts (trust on first use; a changed or
// revoked key is refused before any authentication), then authenticates by
// key file, password, or agent then default keys. Blocks the calling thread;
// any thread.
core::Result<AuthenticatedConnection> connect_and_authenticate(const ConnectionConfig& config);

// Points in a connect that a caller coordinating several connections to
// one server may act on.
struct ConnectSteps {
    // Called once the TCP connection stands (the server has accepted it).
    std::function<void()> tcp_connected;
    // Asked once the host key has passed, before any authentication: it may
    // wait, and false gives up (the connect fails without trying to log in).
    std::function<bool()> may_authenticate;
};

// The same, with `steps` called on the way.
core::Result<AuthenticatedConnection> connect_and_authenticate(const ConnectionConfig& config,
                                                               const ConnectSteps& steps);

// libssh2_init, once per process. connect_and_authenticate calls it; start-up
// may call it earlier, before other threads exist.
void ensure_libssh2_initialized();

}  // namespace core::ssh
