#include "core/ssh/host_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/ssh/ssh_error.hpp"

namespace core::ssh {

namespace {

std::mutex g_known_hosts_mutex;

struct KeyType {
    int knownhost_mask;      // LIBSSH2_KNOWNHOST_KEY_*
    int hostkey_type;        // LIBSSH2_HOSTKEY_TYPE_*
    const char* methods;     // host-key algorithms that present this key
};

constexpr KeyType kKeyTypes[] = {
    {LIBSSH2_KNOWNHOST_KEY_ED25519, LIBSSH2_HOSTKEY_TYPE_ED25519, "ssh-ed25519"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_256, LIBSSH2_HOSTKEY_TYPE_ECDSA_256, "ecdsa-sha2-nistp256"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_384, LIBSSH2_HOSTKEY_TYPE_ECDSA_384, "ecdsa-sha2-nistp384"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_521, LIBSSH2_HOSTKEY_TYPE_ECDSA_521, "ecdsa-sha2-nistp521"},
    {LIBSSH2_KNOWNHOST_KEY_SSHRSA, LIBSSH2_HOSTKEY_TYPE_RSA, "rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
};

// RAII for a knownhost collection loaded from the file (missing file = empty).
class KnownHosts {
public:
    KnownHosts(LIBSSH2_SESSION* session, const std::optional<std::filesystem::path>& file)
        : m_hosts(libssh2_knownhost_init(session)) {
        if (!m_hosts || !file) return;
        // A missing file is an empty store. Lines go to libssh2 one by one:
        // its own readfile stops at the first line it cannot parse (or one
        // longer than 4 KiB), which would hide every entry after it, so a
        // changed key recorded further down would pass as unknown. Marker
        // lines (@cert-authority, @revoked) are not host entries and are
        // skipped rather than misread as a host named "@...".
        std::ifstream in(*file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#' || line[start] == '@') continue;
            libssh2_knownhost_readline(m_hosts, line.data() + start, line.size() - start,
                                       LIBSSH2_KNOWNHOST_FILE_OPENSSH);
        }
    }
    ~KnownHosts() {
        if (m_hosts) libssh2_knownhost_free(m_hosts);
    }
    KnownHosts(const KnownHosts&) = delete;
    KnownHosts& operator=(const KnownHosts&) = delete;
    LIBSSH2_KNOWNHOSTS* get() const { return m_hosts; }

private:
    LIBSSH2_KNOWNHOSTS* m_hosts;
};

int check(LIBSSH2_KNOWNHOSTS* hosts, const std::string& name, const char* key, std::size_t key_len,
          int key_mask) {
    return libssh2_knownhost_check(hosts, name.c_str(), key, key_len,
                                   LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | key_mask,
                                   nullptr);
}

// Appends one line; creates ~/.ssh (0700) and the file (0600) when missing.
core::Result<void> append_line(const std::filesystem::path& file, const std::string& line) {
    std::error_code ec;
    const auto dir = file.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return core::make_error(os_error_text(errno));
        }
    }
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return core::make_error(os_error_text(errno));
    std::string text = line;
    // Keep an existing last line intact when it lacks its line feed.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text.insert(0, "\n");
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return core::make_error(os_error_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

std::string known_hosts_name(const std::string& host, std::uint16_t port) {
    if (port == 22) return host;
    return "[" + host + "]:" + std::to_string(port);
}

void prefer_known_host_key_types(LIBSSH2_SESSION* session,
                                 const std::optional<std::filesystem::path>& known_hosts,
                                 const std::string& host, std::uint16_t port) {
    std::string recorded;
    std::string rest;
    {
        std::lock_guard lock(g_known_hosts_mutex);
        KnownHosts hosts(session, known_hosts);
        const std::string name = known_hosts_name(host, port);
        // A key that cannot be anyone's: an entry of the same type for this
        // host then reports MISMATCH, which tells us that type is recorded.
        static const char kProbeKey[] = "tessaron-host-key-type-probe";
        for (const KeyType& type : kKeyTypes) {
            const bool is_recorded =
                hosts.get() && check(hosts.get(), name, kProbeKey, sizeof kProbeKey - 1,
                                     type.knownhost_mask) == LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
            std::string& list = is_recorded ? recorded : rest;
            if (!list.empty()) list += ',';
            list += type.methods;
        }
    }
    const std::string preference = recorded.empty() ? rest : rest.empty() ? recorded : recorded + "," + rest;
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, preference.c_str());
}

core::Result<void> verify_host_key(LIBSSH2_SESSION* session,
                                   const std::optional<std::filesystem::path>& known_hosts,
                                   const std::string& host, std::uint16_t port) {
    const std::string where = host + ":" + std::to_string(port);
    const auto fail = [&](const std::string& why) {
        return core::make_error("Host key verification failed for " + where + ": " + why);
    };
    std::size_t key_len = 0;
    int key_type = 0;
    const char* key = libssh2_session_hostkey(session, &key_len, &key_type);
    if (!key || key_len == 0) return fail("the server presented no host key");
    int mask = 0;
    for (const KeyType& type : kKeyTypes) {
        if (type.hostkey_type == key_type) mask = type.knownhost_mask;
    }
    if (mask == 0) return fail("unsupported host key type");
    if (!known_hosts) return fail("no home folder to keep known_hosts in");

    std::lock_guard lock(g_known_hosts_mutex);
    // Re-read inside the lock: a parallel connect may just have recorded it.
    KnownHosts hosts(session, known_hosts);
    if (!hosts.get()) return fail(session_error_text(session));
    const std::string name = known_hosts_name(host, port);
    switch (check(hosts.get(), name, key, key_len, mask)) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return {};
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return fail("the host key has changed (it differs from the key in " + known_hosts->string() + ")");
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
        break;
    default:
        return fail(session_error_text(session));
    }
    // Trust on first use: record the key.
    libssh2_knownhost* added = nullptr;
    if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, key_len, nullptr, 0,
                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | mask,
                               &added) != 0) {
        return fail(session_error_text(session));
    }
    std::vector<char> line(8192);
    std::size_t line_len = 0;
    if (libssh2_knownhost_writeline(hosts.get(), added, line.data(), line.size(), &line_len,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
        return fail(session_error_text(session));
    }
    auto appended = append_line(*known_hosts, std::string(line.data(), line_len));
    if (!appended) return fail("cannot record the key: " + appended.message());
    return {};
}

}  // namespace core::ssh
