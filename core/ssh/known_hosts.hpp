#pragma once
// Reading OpenSSH known_hosts files: host entries (plain, hashed and
// "[host]:port", matched by libssh2) and the @revoked lines, which libssh2
// does not understand. @cert-authority lines are not supported and skipped.

#include <libssh2.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::ssh {

// The files a host key is checked against, in this order: the user's own
// (the only one ever written) and OpenSSH's system-wide one (read only).
struct KnownHostsFiles {
    std::optional<std::filesystem::path> user;
    std::optional<std::filesystem::path> system;
};

// Where the files are for this user (home_dir.hpp's seams apply).
KnownHostsFiles known_hosts_files();

// One host-key type under its three names.
struct HostKeyType {
    int knownhost_mask;   // LIBSSH2_KNOWNHOST_KEY_*
    int hostkey_type;     // LIBSSH2_HOSTKEY_TYPE_*
    const char* methods;  // every host-key algorithm that presents such a key
};

// The supported types, Ed25519 first (OpenSSH's order of preference).
std::span<const HostKeyType> host_key_types();
// The type of a key the handshake presented, or nullptr when unsupported.
const HostKeyType* host_key_type_of(int hostkey_type);

// One file, read whole at construction; a missing file is an empty one.
// Lines are fed to libssh2 one by one, because its own reader stops at the
// first line it cannot parse (or one over 4 KiB) and would hide every entry
// after it. Uses the session only for its allocator; one thread at a time.
class KnownHostsFile {
public:
    KnownHostsFile(LIBSSH2_SESSION* session, std::filesystem::path path);
    ~KnownHostsFile();
    KnownHostsFile(const KnownHostsFile&) = delete;
    KnownHostsFile& operator=(const KnownHostsFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The host entries; nullptr when libssh2 could not allocate them.
    LIBSSH2_KNOWNHOSTS* hosts() const { return m_hosts; }

    // libssh2's verdict (LIBSSH2_KNOWNHOST_CHECK_*) for a raw key of `type`
    // under `name` ("host" or "[host]:port").
    int check(const std::string& name, const char* key, std::size_t key_len, const HostKeyType& type) const;
    // Whether a host entry records a key of `type` for `name`.
    bool records_type(const std::string& name, const HostKeyType& type) const;
    // Whether an @revoked line whose host patterns cover `name` holds this key.
    bool is_revoked(const std::string& name, const char* key, std::size_t key_len, const HostKeyType& type) const;

private:
    struct RevokedLine {
        std::string patterns;  // the comma list of host patterns
        std::string key;       // "type base64 [comment]"
    };

    LIBSSH2_SESSION* m_session;
    std::filesystem::path m_path;
    LIBSSH2_KNOWNHOSTS* m_hosts;
    std::vector<RevokedLine> m_revoked;
};

}  // namespace core::ssh
