/*
 * Gives SSH tests a real server to talk to and keeps the client side away from the tester's own
 * account. SshTest starts the shared sshd on first use, then points the home, known_hosts and
 * agent settings at a new folder for the running test; TearDown waits for background jobs and then
 * clears those settings. The settings and the console sink are global to the process, so tests
 * that use them must not run at the same time in one process. The config builders differ only in
 * the credentials they offer.
 */
#pragma once
// Shared helpers for the SSH tests: one loopback sshd per test process, a
// fresh client home per test (known_hosts and default keys), console capture
// and small process helpers.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/sessions/session_manager.hpp"
#include "core/ssh/connection.hpp"
#include "core/ssh/console.hpp"
#include "core/ssh/home_dir.hpp"
#include "tests/fixtures/sshd/sshd_fixture.hpp"
#include "tests/fixtures/wait_until.hpp"

namespace sshtest {

namespace fs = std::filesystem;
using tessaron::testing::SshdFixture;

// Collects console lines while alive.
class ConsoleCapture {
public:
    // The sink holds a pointer to this object and may be called from other threads, hence the
    // mutex around the list. The sink that was active before is kept for the destructor.
    ConsoleCapture() {
        m_previous = core::ssh::set_console_sink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    // Restores the earlier sink, so nested captures work as long as they end in reverse order, as
    // scopes do.
    ~ConsoleCapture() { core::ssh::set_console_sink(std::move(m_previous)); }
    // Returns a copy made under the lock, so callers can walk it while new lines still arrive.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::size_t count_containing(const std::string& needle) {
        std::size_t n = 0;
        // Counts lines, not hits: a line that contains the needle twice adds 1.
        for (const auto& l : lines()) n += l.find(needle) != std::string::npos;
        return n;
    }
    std::string joined() {
        std::string all;
        // The lock is taken inside lines(); taking it here as well would deadlock, because
        // std::mutex is not recursive.
        for (const auto& l : lines()) all += l + "\n";
        return all;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    core::ssh::ConsoleSink m_previous;
};

// Returns what the command wrote to standard output. The result is empty both when the pipe can't
// be opened and when nothing was printed.
inline std::string run_shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A loopback port with nothing listening on it.
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind pick a free one; getsockname reads it back before the
    // socket is closed.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Makes a key pair that no server knows.
inline fs::path make_stray_key(const fs::path& dir, const std::string& type = "ed25519") {
    fs::create_directories(dir);
    const fs::path key = dir / ("stray_" + type);
    // The empty passphrase and the redirected input keep ssh-keygen from stopping at a prompt. The
    // public half lands beside the key with .pub added.
    run_shell("ssh-keygen -q -t " + type + " -N '' -f '" + key.string() + "' </dev/null >/dev/null 2>&1");
    return key;
}

// The process-wide server, started on first use.
class SshTest : public ::testing::Test {
protected:
    static SshdFixture* server() {
        // Initialised once per process. A failed start leaves a null pointer that is not retried,
        // which is why SetUp checks it before use.
        static std::unique_ptr<SshdFixture> fixture = SshdFixture::start();
        return fixture.get();
    }

    void SetUp() override {
        // Checked before server() is called, so sshd is not started without root. Both macros
        // return from SetUp, and the test body is then not run.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to start sshd";
        if (!server()) GTEST_FAIL() << SshdFixture::last_error();
        static std::atomic<int> counter{0};
        // The rising number gives client-0, client-1 and so on, so a host key remembered by one
        // test is unknown to the next.
        m_home = server()->dir() / ("client-" + std::to_string(counter++));
        fs::create_directories(m_home);
        use_home(m_home);
        ::setenv("SSH_AUTH_SOCK", server()->agent_sock().c_str(), 1);
    }

    void TearDown() override {
        // Detached disconnect jobs and shells must not outlive the test.
        EXPECT_TRUE(core::sessions::wait_for_background_jobs(std::chrono::seconds(20)));
        // Cleared after the wait, so jobs finishing during it still see the test's home.
        core::ssh::set_home_dir_provider(nullptr);
        core::ssh::set_known_hosts_provider(nullptr);
        core::ssh::set_system_known_hosts_provider(nullptr);
    }

    // The client's home, and in it the system-wide known_hosts file, so the
    // tester's /etc/ssh never takes part.
    static void use_home(const fs::path& home) {
        // The path is captured by value because the provider is called long after the argument is
        // gone.
        core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
        core::ssh::set_known_hosts_provider(nullptr);
        core::ssh::set_system_known_hosts_provider(
            [home] { return std::optional<fs::path>(home / "etc-ssh" / "ssh_known_hosts"); });
    }

    core::ssh::ConnectionConfig key_config(const fs::path& key) const {
        core::ssh::ConnectionConfig c;
        c.host = "127.0.0.1";
        c.port = server()->port();
        c.username = server()->user();
        c.private_key = key.string();
        return c;
    }
    core::ssh::ConnectionConfig password_config(const std::string& password) const {
        auto c = key_config({});
        // The empty path has to be removed, not left in place: a key that is present but empty
        // still counts as a key.
        c.private_key.reset();
        c.password = password;
        return c;
    }
    // Offers neither key nor password, which leaves sources such as the agent that SetUp named in
    // SSH_AUTH_SOCK.
    core::ssh::ConnectionConfig agent_config() const {
        auto c = key_config({});
        c.private_key.reset();
        return c;
    }

    fs::path home() const { return m_home; }
    fs::path known_hosts() const { return m_home / ".ssh" / "known_hosts"; }
    // Must stay the same path as the one use_home gives to the provider.
    fs::path system_known_hosts() const { return m_home / "etc-ssh" / "ssh_known_hosts"; }

private:
    fs::path m_home;
};

using tessaron::testing::wait_until;

}  // namespace sshtest
