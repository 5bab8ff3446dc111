// A server that accepts the connection and never speaks: the handshake fails
// after the 30,000 ms session time-out (slow: it waits the whole time-out).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "core/ssh/connection.hpp"

namespace {

TEST(HandshakeTimeout, SilentServerFailsTheHandshakeAfterTheSessionTimeout) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // the kernel accepts; nobody ever writes
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    core::ssh::ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = ntohs(addr.sin_port);
    config.username = "nobody";
    const auto start = std::chrono::steady_clock::now();
    auto result = core::ssh::connect_and_authenticate(config);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(listener);
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.message(), "SSH Handshake failed: [Session(-9)] Timed out waiting on socket");
    EXPECT_GE(waited, std::chrono::seconds(29));
}

}  // namespace
