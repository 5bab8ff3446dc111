/*
 * Decides whether a server's host key is accepted, in steps around one handshake.
 * offer_known_host_key_types narrows the key types before it, verify_host_key judges the agreed
 * key after it, and unrecorded_host_key_type_error explains a handshake that failed because of
 * that narrowing. Each step loads the known_hosts files afresh into libssh2 stores under one
 * mutex, so it sees keys another connect has just appended. Errors handed to the caller name the
 * host and port through refusal.
 */
#include "core/ssh/host_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ssh/ssh_error.hpp"

namespace core::ssh {

namespace {

// Not recursive: the public functions that read the files take it, and the helpers rely on it
// being held. verify_host_key keeps it until the new line is written, so two first connects to one
// host in this process cannot both append.
std::mutex g_known_hosts_mutex;

// The files that exist in `files`, the user's first. Call under the lock.
std::vector<std::unique_ptr<KnownHostsFile>> load(LIBSSH2_SESSION* session, const KnownHostsFiles& files) {
    // Unset paths are skipped, so front() is the user's file only when files.user is set.
    std::vector<std::unique_ptr<KnownHostsFile>> loaded;
    for (const auto& path : {files.user, files.system}) {
        if (path) loaded.push_back(std::make_unique<KnownHostsFile>(session, *path));
    }
    return loaded;
}

// The first file that records any key for `name`, or nullptr.
const KnownHostsFile* file_with_records(const std::vector<std::unique_ptr<KnownHostsFile>>& loaded,
                                        const std::string& name) {
    for (const auto& file : loaded) {
        for (const HostKeyType& type : host_key_types())
            if (file->records_type(name, type)) return file.get();
    }
    return nullptr;
}

std::string changed_key_text(const std::filesystem::path& file) {
    return "the host key has changed (it differs from the key in " + file.string() + ")";
}

core::Error refusal(const std::string& host, std::uint16_t port, const std::string& why) {
    return core::make_error("Host key verification failed for " + host + ":" + std::to_string(port) + ": " + why);
}

// Appends one line; creates ~/.ssh (0700) and the file (0600) when missing.
core::Result<void> append_line(const std::filesystem::path& file, const std::string& line) {
    std::error_code ec;
    const auto dir = file.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
        // Makes one directory level only; EEXIST is fine, as the folder may have appeared since
        // the test above.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return core::make_error(os_error_text(errno));
        }
    }
    // O_RDWR because the last byte is read back below; O_APPEND puts each write at the file's
    // current end.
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
    // write may take only part of the text, so the loop goes on from done until the whole line is
    // out.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so it is saved first.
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

void offer_known_host_key_types(LIBSSH2_SESSION* session, const KnownHostsFiles& files, const std::string& host,
                                std::uint16_t port) {
    std::string recorded;
    std::string all;
    {
        std::lock_guard lock(g_known_hosts_mutex);
        const auto loaded = load(session, files);
        const std::string name = known_hosts_name(host, port);
        for (const HostKeyType& type : host_key_types()) {
            bool is_recorded = false;
            for (const auto& file : loaded) is_recorded = is_recorded || file->records_type(name, type);
            // Methods keep the order of host_key_types(): with Ed25519 and RSA recorded this gives
            // "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa".
            if (is_recorded) recorded += (recorded.empty() ? "" : ",") + std::string(type.methods);
            all += (all.empty() ? "" : ",") + std::string(type.methods);
        }
    }
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, recorded.empty() ? all.c_str() : recorded.c_str());
}

std::optional<core::Error> unrecorded_host_key_type_error(LIBSSH2_SESSION* session, const KnownHostsFiles& files,
                                                          const std::string& host, std::uint16_t port) {
    // A failed agreement leaves the session without a host-key method; any
    // later failure (a bad signature, a dropped connection) has one.
    if (session_error_code(session) != LIBSSH2_ERROR_KEX_FAILURE) return std::nullopt;
    if (libssh2_session_methods(session, LIBSSH2_METHOD_HOSTKEY) != nullptr) return std::nullopt;
    std::lock_guard lock(g_known_hosts_mutex);
    const auto loaded = load(session, files);
    const KnownHostsFile* recorded = file_with_records(loaded, known_hosts_name(host, port));
    // With no record there is nothing the key could differ from, so the failure is not a changed
    // key.
    if (!recorded) return std::nullopt;
    return refusal(host, port, changed_key_text(recorded->path()));
}

core::Result<void> verify_host_key(LIBSSH2_SESSION* session, const KnownHostsFiles& files, const std::string& host,
                                   std::uint16_t port) {
    std::size_t key_len = 0;
    int key_type = 0;
    const char* key = libssh2_session_hostkey(session, &key_len, &key_type);
    if (!key || key_len == 0) return refusal(host, port, "the server presented no host key");
    const HostKeyType* type = host_key_type_of(key_type);
    if (!type) return refusal(host, port, "unsupported host key type");

    std::lock_guard lock(g_known_hosts_mutex);
    // Read inside the lock: a parallel connect may just have recorded it.
    const auto loaded = load(session, files);
    const std::string name = known_hosts_name(host, port);
    // Revocation is checked in every loaded file before any match counts. In a single pass, a
    // match in the user's file would return before an @revoked line in the system file was seen.
    for (const auto& file : loaded) {
        if (!file->hosts()) return refusal(host, port, session_error_text(session));
        if (file->is_revoked(name, key, key_len, *type)) {
            return refusal(host, port, "the host key is revoked (marked @revoked in " + file->path().string() + ")");
        }
    }
    const KnownHostsFile* differs = nullptr;
    for (const auto& file : loaded) {
        switch (file->check(name, key, key_len, *type)) {
        case LIBSSH2_KNOWNHOST_CHECK_MATCH:
            return {};
        case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
            // Not final: an outdated key in the user's file still passes when the system file
            // holds the current one. The first differing file is kept for the message.
            if (!differs) differs = file.get();
            break;
        case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
            break;
        default:
            return refusal(host, port, session_error_text(session));
        }
    }
    if (differs) return refusal(host, port, changed_key_text(differs->path()));
    // A key of a type nothing records, while another type is recorded: the
    // handshake offered only recorded types, so this is not the host we know.
    if (const KnownHostsFile* recorded = file_with_records(loaded, name)) {
        return refusal(host, port, changed_key_text(recorded->path()));
    }

    // Trust on first use: record the key in the user's file.
    if (!files.user) return refusal(host, port, "no home folder to keep known_hosts in");
    // load puts the user's file first, and files.user was tested above, so this is not the system
    // store.
    LIBSSH2_KNOWNHOSTS* user_hosts = loaded.front()->hosts();
    libssh2_knownhost* added = nullptr;
    // Adds the key to the in-memory store only, so that writeline can format it; the file itself
    // changes in append_line.
    if (libssh2_knownhost_addc(user_hosts, name.c_str(), nullptr, key, key_len, nullptr, 0,
                               LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | type->knownhost_mask,
                               &added) != 0) {
        return refusal(host, port, session_error_text(session));
    }
    // A line that does not fit makes writeline fail, and the key is refused with nothing written.
    std::vector<char> line(8192);
    std::size_t line_len = 0;
    if (libssh2_knownhost_writeline(user_hosts, added, line.data(), line.size(), &line_len,
                                    LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
        return refusal(host, port, session_error_text(session));
    }
    auto appended = append_line(*files.user, std::string(line.data(), line_len));
    // Accepting an unrecorded key would make the next connect a first use again, so a failed
    // append refuses.
    if (!appended) return refusal(host, port, "cannot record the key: " + appended.message());
    return {};
}

}  // namespace core::ssh
