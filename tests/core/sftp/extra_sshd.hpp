#pragma once
// Extra test sshds started from the fixture's config with options of their
// own: one that serves a single connection, and a whole listening server.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fixtures/wait_until.hpp"

namespace sftp_test {

namespace fs = std::filesystem;

// An sshd that serves exactly one connection (inetd mode behind a listener
// that closes after its first accept): every further connection is refused.
// `options` are sshd_config lines in -o form, such as "Ciphers=aes128-ctr".
class OneConnectionSshd {
public:
    explicit OneConnectionSshd(const fs::path& config, std::vector<std::string> options = {})
        : m_config(config), m_options(std::move(options)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::abort();
        }
        m_port = ntohs(addr.sin_port);
        m_acceptor = std::thread([this] { serve_one(); });
    }
    ~OneConnectionSshd() {
        ::shutdown(m_listener, SHUT_RDWR);  // wakes an accept that never came
        m_acceptor.join();
        if (m_child > 0) {
            ::kill(m_child, SIGTERM);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    std::uint16_t port() const { return m_port; }
    bool served() const { return m_child > 0; }

private:
    void serve_one() {
        const int conn = ::accept(m_listener, nullptr, nullptr);
        ::close(m_listener);
        if (conn < 0) return;
        const std::string sshd = fs::exists("/usr/sbin/sshd") ? "/usr/sbin/sshd" : "sshd";
        const std::string config = m_config.string();
        const std::string log = (m_config.parent_path() / "one-connection.log").string();
        std::vector<char*> argv{const_cast<char*>(sshd.c_str()), const_cast<char*>("-i"), const_cast<char*>("-f"),
                                const_cast<char*>(config.c_str()), const_cast<char*>("-E"),
                                const_cast<char*>(log.c_str())};
        for (auto& option : m_options) {
            argv.push_back(const_cast<char*>("-o"));
            argv.push_back(option.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, conn, 0);
        posix_spawn_file_actions_adddup2(&actions, conn, 1);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, sshd.c_str(), &actions, nullptr, argv.data(), environ) == 0) m_child = pid;
        posix_spawn_file_actions_destroy(&actions);
        ::close(conn);
    }

    fs::path m_config;
    std::vector<std::string> m_options;  // each passed as -o
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
    pid_t m_child = -1;
};

// A whole sshd (daemon in the foreground) on a free loopback port, with
// `options` in -o form on top of the fixture's config, logging at VERBOSE
// unless they say otherwise; listening once constructed (ready()), stopped
// by PID.
class ListeningSshd {
public:
    ListeningSshd(const fs::path& config, const std::vector<std::string>& options)
        : m_log(config.parent_path() / ("listening-" + std::to_string(::getpid()) + ".log")) {
        m_port = free_port();
        fs::remove(m_log);
        const std::string sshd = fs::exists("/usr/sbin/sshd") ? "/usr/sbin/sshd" : "sshd";
        std::vector<std::string> args{sshd, "-D", "-f", config.string(), "-E", m_log.string(),
                                      "-o", "Port=" + std::to_string(m_port), "-o", "PidFile=none"};
        for (const auto& option : options) {
            args.push_back("-o");
            args.push_back(option);
        }
        // After the caller's options: the first value given for a keyword wins.
        args.insert(args.end(), {"-o", "LogLevel=VERBOSE"});
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, sshd.c_str(), nullptr, nullptr, argv.data(), environ) == 0) m_pid = pid;
        m_ready = m_pid > 0 && tessaron::testing::wait_until([this] { return log_lines_with("Server listening on") > 0; });
    }
    ~ListeningSshd() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ListeningSshd(const ListeningSshd&) = delete;
    ListeningSshd& operator=(const ListeningSshd&) = delete;

    bool ready() const { return m_ready; }
    std::uint16_t port() const { return m_port; }
    // Lines of the log that contain `text`.
    int log_lines_with(const std::string& text) const {
        std::ifstream in(m_log);
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
        return count;
    }

private:
    static std::uint16_t free_port() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::abort();
        }
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    fs::path m_log;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace sftp_test
