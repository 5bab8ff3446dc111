/*
 * Answers where the user's home and the known_hosts files are, working the path out again on each
 * call. Each public lookup asks its replaceable provider first and uses the default only when none
 * is set; a provider that returns nothing is final. The providers are plain globals without a
 * lock.
 */
#include "core/ssh/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace core::ssh {

namespace {

PathProvider g_home_provider;
PathProvider g_known_hosts_provider;
PathProvider g_system_known_hosts_provider;

std::optional<std::filesystem::path> passwd_home() {
#ifdef TESSARON_TEST_HOME_ENV
    // Automation builds only: end-to-end tests run the real program against a
    // throw-away home so they never touch the tester's own known_hosts.
    if (const char* test_home = std::getenv("TESSARON_TEST_HOME"); test_home && *test_home) {
        return std::filesystem::path(test_home);
    }
#endif
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry's strings did not fit, so the buffer doubles, from 16384 to 32768 for
    // instance, and the call repeats. Other failures leave found null.
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    // Copies the text, because pw_dir points into buffer, which is gone after the return.
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> user_home_dir() {
    return g_home_provider ? g_home_provider() : passwd_home();
}

std::optional<std::filesystem::path> known_hosts_path() {
    if (g_known_hosts_provider) return g_known_hosts_provider();
    // Goes through user_home_dir, so a home provider moves known_hosts too, unless that has a
    // provider of its own.
    const auto home = user_home_dir();
    if (!home) return std::nullopt;
    return *home / ".ssh" / "known_hosts";
}

std::optional<std::filesystem::path> system_known_hosts_path() {
    if (g_system_known_hosts_provider) return g_system_known_hosts_provider();
    return std::filesystem::path("/etc/ssh/ssh_known_hosts");
}

void set_home_dir_provider(PathProvider provider) { g_home_provider = std::move(provider); }
void set_known_hosts_provider(PathProvider provider) { g_known_hosts_provider = std::move(provider); }
void set_system_known_hosts_provider(PathProvider provider) {
    g_system_known_hosts_provider = std::move(provider);
}

}  // namespace core::ssh
