#pragma once
// Shared set-up of the SFTP tests: one loopback sshd per test process, the
// client's known_hosts and home inside the fixture, and helpers that build
// remote trees through the local file system (the server runs here) and
// hand them to the fixture's user.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/common/events.hpp"
#include "core/common/json.hpp"
#include "core/ssh/connection_config.hpp"
#include "core/ssh/home_dir.hpp"
#include "tests/fixtures/sshd/sshd_fixture.hpp"

namespace sftp_test {

namespace fs = std::filesystem;
using core::Json;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// `size` bytes of a fixed pseudo-random sequence (seeded per file).
inline std::string random_bytes(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(x >> (8 * k));
    }
    return out;
}

inline tessaron::testing::SshdFixture* s_sshd = nullptr;

class SftpFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_sshd = tessaron::testing::SshdFixture::start().release();
        if (!s_sshd) return;
        const fs::path home = s_sshd->client_home();
        core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
        core::ssh::set_known_hosts_provider([home] { return std::optional<fs::path>(home / ".ssh/known_hosts"); });
    }
    static void TearDownTestSuite() {
        core::ssh::set_home_dir_provider(nullptr);
        core::ssh::set_known_hosts_provider(nullptr);
        delete s_sshd;
        s_sshd = nullptr;
    }
    void SetUp() override {
        if (!s_sshd) GTEST_SKIP() << tessaron::testing::SshdFixture::last_error();
    }

    static tessaron::testing::SshdFixture& sshd() { return *s_sshd; }

    static core::ssh::ConnectionConfig config() {
        core::ssh::ConnectionConfig c;
        c.host = "127.0.0.1";
        c.port = sshd().port();
        c.username = sshd().user();
        c.private_key = sshd().key_ed25519().string();
        return c;
    }
    static Json json_config() {
        return Json{{"host", "127.0.0.1"},
                    {"port", sshd().port()},
                    {"username", sshd().user()},
                    {"privateKey", sshd().key_ed25519().string()}};
    }

    // A fresh folder in the remote user's home, owned by that user.
    static fs::path remote_dir(const std::string& name) {
        const fs::path dir = sshd().remote_home() / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        give_to_user(dir);
        return dir;
    }

    // Hands everything under `path` (links themselves) to the fixture's user.
    static void give_to_user(const fs::path& path) {
        const passwd* pw = ::getpwnam(sshd().user().c_str());
        ASSERT_NE(pw, nullptr);
        ::lchown(path.c_str(), pw->pw_uid, pw->pw_gid);
        if (!fs::is_directory(fs::symlink_status(path))) return;
        for (const auto& e : fs::recursive_directory_iterator(path)) {
            ::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
        }
    }
};

// A local scratch folder, removed with its content.
class LocalDir {
public:
    LocalDir() {
        std::string pattern = (fs::temp_directory_path() / "tessaron-sftp-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~LocalDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    LocalDir(const LocalDir&) = delete;
    LocalDir& operator=(const LocalDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Relative path -> content ("<dir>" for a folder) of a whole tree, links followed.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? std::string("<dir>") : read_file(e.path());
    }
    return out;
}

// Collects the events a transfer announces.
class EventLog {
public:
    core::EmitFn emitter() {
        return [this](const std::string& event, const Json& payload) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event, payload);
        };
    }
    std::vector<std::pair<std::string, Json>> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

}  // namespace sftp_test
