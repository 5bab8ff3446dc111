#include "core/ssh/connection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "core/ssh/authenticate.hpp"
#include "core/ssh/host_key.hpp"
#include "core/ssh/prompt_ack.hpp"
#include "core/ssh/ssh_error.hpp"

namespace core::ssh {

namespace {

// TCP keepalive timing: first probe after 15 s of silence, then every 15 s,
// the connection fails after 4 unanswered probes.
constexpr int kTcpKeepaliveIdleSeconds = 15;
constexpr int kTcpKeepaliveIntervalSeconds = 15;
constexpr int kTcpKeepaliveProbes = 4;

// Closes the socket unless released to a session.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : m_fd(fd) {}
    ~SocketGuard() {
        if (m_fd >= 0) ::close(m_fd);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Connects a blocking socket, giving up after `timeout_seconds` with
// ETIMEDOUT (the system's own limit is over two minutes). The socket is
// blocking again afterwards. Returns 0 or the errno of the failure.
int connect_within(int fd, const sockaddr* address, socklen_t address_len, int timeout_seconds) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    int err = 0;
    if (::connect(fd, address, address_len) != 0) err = errno;
    if (err == EINPROGRESS || err == EINTR) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
        pollfd waiting{fd, POLLOUT, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                err = ETIMEDOUT;
                break;
            }
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                err = errno;
                break;
            }
            if (ready == 0) continue;  // the deadline is checked above
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            break;
        }
    }
    if (err == 0 && ::fcntl(fd, F_SETFL, flags) != 0) err = errno;
    return err;
}

// Resolves "host:port" (split at the last colon; a bracketed IPv6 literal
// loses its brackets) and connects to each address in turn, each attempt
// given up after kConnectTimeoutSeconds.
core::Result<int> tcp_connect(const std::string& host, std::uint16_t port) {
    const std::string address = host + ":" + std::to_string(port);
    const auto colon = address.rfind(':');
    std::string node = address.substr(0, colon);
    const std::string service = address.substr(colon + 1);
    if (node.size() >= 2 && node.front() == '[' && node.back() == ']') node = node.substr(1, node.size() - 2);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int gai = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) {
        const std::string text = gai == EAI_SYSTEM ? os_error_text(errno) : ::gai_strerror(gai);
        return core::make_error("TCP Connection failed: " + text);
    }
    std::string last_error = "could not resolve to any addresses";
    int connected = -1;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_error = os_error_text(errno);
            continue;
        }
        const int err = connect_within(fd, ai->ai_addr, ai->ai_addrlen, kConnectTimeoutSeconds);
        if (err == 0) {
            connected = fd;
            break;
        }
        last_error = os_error_text(err);
        ::close(fd);
    }
    ::freeaddrinfo(list);
    if (connected < 0) return core::make_error("TCP Connection failed: " + last_error);
    return connected;
}

}  // namespace

void ensure_libssh2_initialized() {
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

SshConnection::SshConnection(int socket_fd, LIBSSH2_SESSION* session)
    : m_socket_fd(socket_fd), m_session(session) {}

SshConnection::~SshConnection() {
    if (m_session) {
        // In non-blocking mode libssh2_session_free may stop at EAGAIN and
        // leak; bound the wait for channels still to be closed.
        libssh2_session_set_blocking(m_session, 1);
        libssh2_session_set_timeout(m_session, 5000);
        libssh2_session_free(m_session);
    }
    if (m_socket_fd >= 0) ::close(m_socket_fd);
}

void SshConnection::send_disconnect(const char* description) {
    libssh2_session_set_blocking(m_session, 1);
    libssh2_session_disconnect_ex(m_session, SSH_DISCONNECT_BY_APPLICATION, description, "");
}

core::Result<AuthenticatedConnection> connect_and_authenticate(const ConnectionConfig& config) {
    return connect_and_authenticate(config, ConnectSteps{});
}

core::Result<AuthenticatedConnection> connect_and_authenticate(const ConnectionConfig& config,
                                                               const ConnectSteps& steps) {
    ensure_libssh2_initialized();
    auto fd = tcp_connect(config.host, config.port);
    if (!fd) return fd.error();
    SocketGuard socket(fd.value());
    if (steps.tcp_connected) steps.tcp_connected();

    const timeval timeout{kSocketTimeoutSeconds, 0};
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        return core::make_error(os_error_text(errno));
    }
    // libssh2 does not set TCP_NODELAY; without it every exec round trip waits
    // on Nagle's algorithm (about 4x slower on loopback).
    const int one = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // TCP keepalive: an idle connection whose peer vanished (a dropped link,
    // a rebooted server) fails instead of looking alive for ever. The
    // system's default of two hours idle would never matter.
    const int idle_s = kTcpKeepaliveIdleSeconds, interval_s = kTcpKeepaliveIntervalSeconds,
              probes = kTcpKeepaliveProbes;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);

    LIBSSH2_SESSION* raw = libssh2_session_init();
    if (!raw) return core::make_error("Unable to create the SSH session");
    auto connection = std::make_unique<SshConnection>(socket.release(), raw);
    LIBSSH2_SESSION* session = connection->session();
    libssh2_session_set_timeout(session, kSessionTimeoutMs);
    send_acks_promptly(session);

    // libssh2 would pick chacha20-poly1305, which it implements in portable
    // C; AES-GCM/CTR go through OpenSSL (AES-NI) and move shell output and
    // file data several times faster. Every choice here is also on
    // OpenSSH's default list, so no server is lost.
    static const char kCiphers[] =
        "aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr,"
        "chacha20-poly1305@openssh.com";
    libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_CS, kCiphers);
    libssh2_session_method_pref(session, LIBSSH2_METHOD_CRYPT_SC, kCiphers);

    const KnownHostsFiles known_hosts = known_hosts_files();
    offer_known_host_key_types(session, known_hosts, config.host, config.port);
    if (libssh2_session_handshake(session, connection->socket_fd()) != 0) {
        const std::string cause = session_error_text(session);
        if (auto refused = unrecorded_host_key_type_error(session, known_hosts, config.host, config.port)) {
            return *refused;
        }
        return core::make_error("SSH Handshake failed: " + cause);
    }
    if (auto checked = verify_host_key(session, known_hosts, config.host, config.port); !checked) {
        return checked.error();
    }
    if (steps.may_authenticate && !steps.may_authenticate()) return core::make_error("The connection is no longer needed");
    auto key_path = authenticate(session, config);
    if (!key_path) return key_path.error();
    return AuthenticatedConnection{std::move(connection), std::move(key_path.value())};
}

}  // namespace core::ssh
