#include "core/ssh/known_hosts.hpp"

#include <cctype>
#include <fstream>

#include "core/ssh/home_dir.hpp"

namespace core::ssh {

namespace {

constexpr HostKeyType kHostKeyTypes[] = {
    {LIBSSH2_KNOWNHOST_KEY_ED25519, LIBSSH2_HOSTKEY_TYPE_ED25519, "ssh-ed25519"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_256, LIBSSH2_HOSTKEY_TYPE_ECDSA_256, "ecdsa-sha2-nistp256"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_384, LIBSSH2_HOSTKEY_TYPE_ECDSA_384, "ecdsa-sha2-nistp384"},
    {LIBSSH2_KNOWNHOST_KEY_ECDSA_521, LIBSSH2_HOSTKEY_TYPE_ECDSA_521, "ecdsa-sha2-nistp521"},
    // One RSA key signs under three algorithm names.
    {LIBSSH2_KNOWNHOST_KEY_SSHRSA, LIBSSH2_HOSTKEY_TYPE_RSA, "rsa-sha2-512,rsa-sha2-256,ssh-rsa"},
};

constexpr const char* kBlanks = " \t\r";

int check_in(LIBSSH2_KNOWNHOSTS* hosts, const std::string& name, const char* key, std::size_t key_len,
             const HostKeyType& type) {
    return libssh2_knownhost_check(
        hosts, name.c_str(), key, key_len,
        LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | type.knownhost_mask, nullptr);
}

// OpenSSH's wildcard match: '*' any run of characters, '?' any one.
// Host names compare without regard to case.
bool glob_matches(const char* text, const char* pattern) {
    for (;; ++text, ++pattern) {
        if (*pattern == '\0') return *text == '\0';
        if (*pattern == '*') {
            while (*pattern == '*') ++pattern;
            if (*pattern == '\0') return true;
            for (; *text; ++text)
                if (glob_matches(text, pattern)) return true;
            return false;
        }
        if (*text == '\0') return false;
        if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                                   std::tolower(static_cast<unsigned char>(*text)))
            return false;
    }
}

bool is_hashed(const std::string& pattern) { return pattern.rfind("|1|", 0) == 0; }

// OpenSSH's host pattern list: 1 when a pattern covers `name`, -1 when a
// negated one does (which overrides every other), 0 otherwise. Hashed
// patterns are left to libssh2.
int match_plain_patterns(const std::string& name, const std::string& list) {
    int result = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string pattern = list.substr(start, comma - start);
        start = comma + 1;
        if (pattern.empty() || is_hashed(pattern)) continue;
        const bool is_negated = pattern.front() == '!';
        if (is_negated) pattern.erase(0, 1);
        if (!glob_matches(name.c_str(), pattern.c_str())) continue;
        if (is_negated) return -1;
        result = 1;
    }
    return result;
}

}  // namespace

KnownHostsFiles known_hosts_files() { return {known_hosts_path(), system_known_hosts_path()}; }

std::span<const HostKeyType> host_key_types() { return kHostKeyTypes; }

const HostKeyType* host_key_type_of(int hostkey_type) {
    for (const HostKeyType& type : kHostKeyTypes)
        if (type.hostkey_type == hostkey_type) return &type;
    return nullptr;
}

KnownHostsFile::KnownHostsFile(LIBSSH2_SESSION* session, std::filesystem::path path)
    : m_session(session), m_path(std::move(path)), m_hosts(libssh2_knownhost_init(session)) {
    if (!m_hosts) return;
    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(kBlanks);
        if (start == std::string::npos || line[start] == '#') continue;
        if (line[start] != '@') {
            libssh2_knownhost_readline(m_hosts, line.data() + start, line.size() - start,
                                       LIBSSH2_KNOWNHOST_FILE_OPENSSH);
            continue;
        }
        // "@marker patterns type base64 [comment]": only @revoked is read.
        const auto marker_end = line.find_first_of(kBlanks, start);
        if (marker_end == std::string::npos || line.compare(start, marker_end - start, "@revoked") != 0) continue;
        const auto patterns_start = line.find_first_not_of(kBlanks, marker_end);
        if (patterns_start == std::string::npos) continue;
        const auto patterns_end = line.find_first_of(kBlanks, patterns_start);
        if (patterns_end == std::string::npos) continue;
        const auto key_start = line.find_first_not_of(kBlanks, patterns_end);
        if (key_start == std::string::npos) continue;
        const auto key_end = line.find_last_not_of(kBlanks);
        m_revoked.push_back({line.substr(patterns_start, patterns_end - patterns_start),
                             line.substr(key_start, key_end + 1 - key_start)});
    }
}

KnownHostsFile::~KnownHostsFile() {
    if (m_hosts) libssh2_knownhost_free(m_hosts);
}

int KnownHostsFile::check(const std::string& name, const char* key, std::size_t key_len,
                          const HostKeyType& type) const {
    if (!m_hosts) return LIBSSH2_KNOWNHOST_CHECK_FAILURE;
    return check_in(m_hosts, name, key, key_len, type);
}

bool KnownHostsFile::records_type(const std::string& name, const HostKeyType& type) const {
    // A key that cannot be anyone's: an entry of this type for the name then
    // answers MISMATCH, and that is how we learn the type is recorded.
    static const char kProbeKey[] = "tessaron-host-key-type-probe";
    return m_hosts && check_in(m_hosts, name, kProbeKey, sizeof kProbeKey - 1, type) ==
                          LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
}

bool KnownHostsFile::is_revoked(const std::string& name, const char* key, std::size_t key_len,
                                const HostKeyType& type) const {
    if (m_revoked.empty()) return false;
    // The revoked keys that apply to this name, as entries libssh2 can
    // compare keys with: a plain pattern list that covers the name is
    // written as the name itself, a hashed pattern stays as it is.
    LIBSSH2_KNOWNHOSTS* revoked = libssh2_knownhost_init(m_session);
    // Without memory for the comparison no key can be cleared: refuse it.
    if (!revoked) return true;
    for (const RevokedLine& line : m_revoked) {
        const int plain = match_plain_patterns(name, line.patterns);
        if (plain < 0) continue;
        std::vector<std::string> entries;
        if (plain > 0) entries.push_back(name + " " + line.key);
        std::size_t start = 0;
        while (start <= line.patterns.size()) {
            const std::size_t comma = std::min(line.patterns.find(',', start), line.patterns.size());
            const std::string pattern = line.patterns.substr(start, comma - start);
            start = comma + 1;
            if (is_hashed(pattern)) entries.push_back(pattern + " " + line.key);
        }
        for (const std::string& entry : entries)
            libssh2_knownhost_readline(revoked, entry.data(), entry.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
    const bool is_listed = check_in(revoked, name, key, key_len, type) == LIBSSH2_KNOWNHOST_CHECK_MATCH;
    libssh2_knownhost_free(revoked);
    return is_listed;
}

}  // namespace core::ssh
