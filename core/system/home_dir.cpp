/*
 * Finds the home folder through a replaceable function guarded by a mutex, or through the passwd
 * entry when none is set.
 */
#include "core/system/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace core::system {

namespace {

std::mutex g_provider_mutex;
HomeDirProvider g_provider;

}  // namespace

std::optional<std::string> passwd_home_dir() {
    std::vector<char> buf(16384);
    for (;;) {
        passwd pw{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
        // The buffer doubles from 16384 bytes to at most 1048576; ERANGE at that size ends as no
        // home folder.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        // pw_dir points into buf, so the text is copied out.
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> home_dir() {
    HomeDirProvider provider;
    {
        std::lock_guard lock(g_provider_mutex);
        // Copied under the lock but called after its release, so a provider may itself call
        // set_home_dir_provider without deadlock.
        provider = g_provider;
    }
    return provider ? provider() : passwd_home_dir();
}

void set_home_dir_provider(HomeDirProvider provider) {
    std::lock_guard lock(g_provider_mutex);
    g_provider = std::move(provider);
}

}  // namespace core::system
