// A server whose packets are dropped: the TCP connect gives up after
// kConnectTimeoutSeconds with the system's time-out text, instead of the
// system's own two minutes (slow: it waits the whole time-out).
//
// The connect runs in a network namespace of this test's own, with only a
// loopback interface, where a firewall rule drops every packet to one port:
// no packet can reach any other machine.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ssh/connection.hpp"

namespace {

constexpr std::uint16_t kDroppedPort = 2222;
constexpr std::uint16_t kClosedPort = 2223;

core::Result<core::ssh::AuthenticatedConnection> connect_to(std::uint16_t port) {
    core::ssh::ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.username = "nobody";
    return core::ssh::connect_and_authenticate(config);
}

TEST(ConnectTimeout, ADroppingServerFailsAfterTheConnectTimeout) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    // Only this thread, and the commands it starts, move into the namespace.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    const std::string setup =
        "ip link set lo up && nft -f - <<'RULES'\n"
        "table inet tessaron_test {\n"
        "  chain input {\n"
        "    type filter hook input priority 0;\n"
        "    tcp dport " + std::to_string(kDroppedPort) + " drop\n"
        "  }\n"
        "}\n"
        "RULES\n";
    ASSERT_EQ(std::system(setup.c_str()), 0) << "needs ip (iproute2) and nft (nftables)";

    // Refusals still come at once through the time-limited connect.
    const auto refused_at = std::chrono::steady_clock::now();
    auto refused = connect_to(kClosedPort);
    ASSERT_FALSE(refused.is_ok());
    EXPECT_EQ(refused.message(), "TCP Connection failed: Connection refused (os error 111)");
    EXPECT_LT(std::chrono::steady_clock::now() - refused_at, std::chrono::seconds(5));

    const auto start = std::chrono::steady_clock::now();
    auto dropped = connect_to(kDroppedPort);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(dropped.is_ok());
    EXPECT_EQ(dropped.message(), "TCP Connection failed: Connection timed out (os error 110)");
    EXPECT_GE(waited, std::chrono::seconds(core::ssh::kConnectTimeoutSeconds) - std::chrono::milliseconds(50));
    // The system's own limit is over two minutes.
    EXPECT_LT(waited, std::chrono::seconds(core::ssh::kConnectTimeoutSeconds + 15));
}

}  // namespace
