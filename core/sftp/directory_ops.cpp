/*
 * Sends single SFTP requests through libssh2 and turns their statuses into results. Each request
 * function first converts its path and returns that error before anything is sent, then reports a
 * failed call with text taken from the session. Deleting builds on the stat call and the folder
 * test to choose its request. Listed entries keep their raw attributes, whose flags say which
 * fields hold values, and the JSON step reads them by those flags.
 */
#include "core/sftp/directory_ops.hpp"

#include "core/sftp/remote_path.hpp"
#include "core/ssh/ssh_error.hpp"

namespace core::sftp {

namespace {

// Name buffers start here and double when too small: 4096 bytes reach the 64 MiB cap after 14
// doublings, and a name that still does not fit is then returned as an error.
constexpr std::size_t kFirstNameBufferBytes = 4096;
// Beyond this a name cannot be real: no server sends a 64 MiB file name.
constexpr std::size_t kMaxNameBufferBytes = 64u << 20;

// No attribute block can carry these flags (SFTP v3 defines five bits).
constexpr unsigned long kUntouchedFlags = ~0UL;

// libssh2 takes path lengths as unsigned int, so the cast keeps its value just for texts under 4
// GiB.
unsigned int length_of(const std::string& s) { return static_cast<unsigned int>(s.size()); }

}  // namespace

bool is_folder(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
    // The permissions field means something only when its flag is set, so attributes without it
    // count as no folder. The mask leaves the type bits: octal 040755 becomes 040000, a folder,
    // while 0100644 becomes 0100000, a file.
    return (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 &&
           (attrs.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
}

core::Result<std::vector<RemoteEntry>> read_remote_directory(SftpSession& sftp, std::string_view path) {
    auto server_path = to_server_path(path);
    if (!server_path) return server_path.error();
    SftpHandle dir(libssh2_sftp_open_ex(sftp.get(), server_path->data(), length_of(*server_path), 0, 0,
                                        LIBSSH2_SFTP_OPENDIR));
    // A failed open gives a null handle and no status code, so the text has to come from the
    // session.
    if (!dir) return core::make_error(sftp.failure_text_for_null());

    std::vector<RemoteEntry> entries;
    std::vector<char> name(kFirstNameBufferBytes);
    for (;;) {
        // libssh2 answers 0 both at the end and for an entry with an empty
        // name; only an entry has its attributes written (cleared first).
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        attrs.flags = kUntouchedFlags;
        const int rc = libssh2_sftp_readdir_ex(dir.get(), name.data(), name.size(), nullptr, 0, &attrs);
        // This test and the EAGAIN one must come before the check for negative values, since both
        // codes are negative and would end the listing as errors. The buffer lives outside the
        // loop and keeps its new size for later entries.
        if (rc == LIBSSH2_ERROR_BUFFER_TOO_SMALL && name.size() < kMaxNameBufferBytes) {
            name.resize(name.size() * 2);
            continue;
        }
        if (rc == LIBSSH2_ERROR_EAGAIN) continue;
        if (rc < 0) return core::make_error(sftp.failure_text(rc));
        if (rc == 0 && attrs.flags == kUntouchedFlags) break;  // no more files
        if (rc == 0) continue;  // no file has an empty name: skip it, read on
        // The returned count bounds the name, so bytes left in the buffer by a longer earlier
        // entry stay out of it.
        std::string entry_name(name.data(), static_cast<std::size_t>(rc));
        if (entry_name == "." || entry_name == "..") continue;
        entries.push_back({std::move(entry_name), attrs});
    }
    return entries;
}

core::Result<void> make_remote_directory(SftpSession& sftp, std::string_view path, long mode) {
    auto server_path = to_server_path(path);
    if (!server_path) return server_path.error();
    const int rc = libssh2_sftp_mkdir_ex(sftp.get(), server_path->data(), length_of(*server_path), mode);
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    return {};
}

core::Result<void> rename_remote(SftpSession& sftp, std::string_view old_path, std::string_view new_path) {
    auto from = to_server_path(old_path);
    if (!from) return from.error();
    // Both paths are converted before the request, so a new path that cannot be converted leaves
    // the server unchanged.
    auto to = to_server_path(new_path);
    if (!to) return to.error();
    const long flags = LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC | LIBSSH2_SFTP_RENAME_NATIVE;
    const int rc =
        libssh2_sftp_rename_ex(sftp.get(), from->data(), length_of(*from), to->data(), length_of(*to), flags);
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    return {};
}

core::Result<LIBSSH2_SFTP_ATTRIBUTES> stat_remote(SftpSession& sftp, std::string_view path) {
    auto server_path = to_server_path(path);
    if (!server_path) return server_path.error();
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    const int rc = libssh2_sftp_stat_ex(sftp.get(), server_path->data(), length_of(*server_path),
                                        LIBSSH2_SFTP_STAT, &attrs);
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    // The caller must test attrs.flags before using a field; one the server left out is not marked
    // there.
    return attrs;
}

core::Result<void> delete_remote(SftpSession& sftp, std::string_view path) {
    auto attrs = stat_remote(sftp, path);
    if (!attrs) return attrs.error();
    // Not checked for failure, because stat_remote has just converted the same text successfully.
    // This relies on the conversion giving the same answer for the same input.
    auto server_path = to_server_path(path);
    if (is_folder(*attrs)) {
        const int rc = libssh2_sftp_rmdir_ex(sftp.get(), server_path->data(), length_of(*server_path));
        // A refused RMDIR is reported from the session's error, whatever the status.
        if (rc != 0) return core::make_error(core::ssh::session_error_text(sftp.session()));
        return {};
    }
    // Entries whose attributes carry no permissions also end up here, since is_folder answers
    // false for them.
    const int rc = libssh2_sftp_unlink_ex(sftp.get(), server_path->data(), length_of(*server_path));
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    return {};
}

core::Result<std::string> realpath_remote(SftpSession& sftp, std::string_view path) {
    auto server_path = to_server_path(path);
    if (!server_path) return server_path.error();
    std::vector<char> target(4096);
    for (;;) {
        const int rc = libssh2_sftp_symlink_ex(sftp.get(), server_path->data(), length_of(*server_path),
                                               target.data(), static_cast<unsigned int>(target.size()),
                                               LIBSSH2_SFTP_REALPATH);
        // Grows the buffer as the directory listing does, up to the same cap; at the cap the code
        // falls through to the error return.
        if (rc == LIBSSH2_ERROR_BUFFER_TOO_SMALL && target.size() < kMaxNameBufferBytes) {
            target.resize(target.size() * 2);
            continue;
        }
        if (rc < 0) return core::make_error(sftp.failure_text(rc));
        // A status of zero or more is the length of the resolved path, so the text is cut by count
        // and not by a terminator.
        return std::string(target.data(), static_cast<std::size_t>(rc));
    }
}

core::Json remote_entry_to_json(std::string_view folder, const RemoteEntry& entry) {
    const auto& a = entry.attrs;
    core::Json json = core::Json::object();
    json["name"] = core::lossy_utf8(entry.name);
    // Joined from the raw bytes first and made valid UTF-8 last, so the replacement characters
    // affect the shown text and not the joining.
    json["path"] = core::lossy_utf8(join_listing_path(folder, entry.name));
    json["isDir"] = is_folder(a);
    // A size or time the server did not send becomes 0, so a reader of the JSON cannot tell an
    // unknown size from an empty file.
    json["size"] = static_cast<std::uint64_t>((a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0);
    json["modified"] = static_cast<std::uint64_t>((a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? a.mtime : 0);
    return json;
}

}  // namespace core::sftp
