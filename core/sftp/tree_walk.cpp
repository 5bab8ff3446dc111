#include "core/sftp/tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/remote_path.hpp"
#include "core/sftp/transfer.hpp"
#include "core/system/os_error.hpp"

namespace core::sftp {

namespace {

using core::system::last_os_error_text;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string quoted(const std::string& text) { return "\"" + core::lossy_utf8(text) + "\""; }

// The folders on the path from the transfer's root to the current one,
// which is exactly where a symbolic-link loop shows up again.
using LocalAncestors = std::set<std::pair<dev_t, ino_t>>;
using RemoteAncestors = std::set<std::string>;

core::Result<void> upload_walk(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                               LocalAncestors& ancestors) {
    struct stat st {};
    if (::stat(local_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return upload_file(sftp, local_path, remote_path);
    }
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    if (ancestors.count(id) != 0) {
        return core::make_error("upload local folder " + quoted(local_path) + ": symbolic link loop");
    }
    if (!stat_remote(sftp, remote_path)) {
        if (auto made = make_remote_directory(sftp, remote_path, kRemoteFolderMode); !made) return made;
    }
    std::unique_ptr<DIR, DirClose> dir(::opendir(local_path.c_str()));
    if (!dir) return core::make_error(last_os_error_text());
    ancestors.insert(id);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return core::make_error(last_os_error_text());
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto copied = upload_walk(sftp, local_path + "/" + name, remote_path + "/" + name, ancestors);
        if (!copied) return copied;
    }
    ancestors.erase(id);
    return {};
}

core::Result<void> make_local_folders(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return core::make_error(core::system::os_error_text(EEXIST));
    }
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = make_local_folders(path.substr(0, slash)); !parent) return parent;
    }
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return core::make_error(last_os_error_text());
    return {};
}

core::Result<void> download_walk(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                 RemoteAncestors& ancestors, int depth) {
    auto attrs = stat_remote(sftp, remote_path);
    if (!attrs) return attrs.error();
    if (!is_folder(*attrs)) {
        std::optional<std::uint64_t> size;
        if (attrs->flags & LIBSSH2_SFTP_ATTR_SIZE) size = attrs->filesize;
        return download_file(sftp, remote_path, local_path, size);
    }

    if (depth >= kMaxRemoteDepth) {
        return core::make_error("download remote folder " + quoted(remote_path) + ": folders nested deeper than " +
                                std::to_string(kMaxRemoteDepth) + " levels (symbolic link loop?)");
    }
    auto real = realpath_remote(sftp, remote_path);
    const std::string key = real ? *real : std::string();
    if (real && ancestors.count(key) != 0) {
        return core::make_error("download remote folder " + quoted(remote_path) + ": symbolic link loop");
    }
    if (auto made = make_local_folders(local_path); !made) return made;
    auto entries = read_remote_directory(sftp, remote_path);
    if (!entries) return entries.error();
    for (const auto& entry : *entries) {
        if (!is_safe_entry_name(entry.name)) {
            return core::make_error("download remote folder " + quoted(remote_path) + ": refused entry name " +
                                    quoted(entry.name) + " (it would leave the target folder)");
        }
    }
    if (real) ancestors.insert(key);
    for (const auto& entry : *entries) {
        auto copied = download_walk(sftp, remote_path + "/" + entry.name, local_path + "/" + entry.name, ancestors,
                                    depth + 1);
        if (!copied) return copied;
    }
    if (real) ancestors.erase(key);
    return {};
}

}  // namespace

core::Result<void> upload_recursive(SftpSession& sftp, const std::string& local_path, const std::string& remote_path) {
    LocalAncestors ancestors;
    return upload_walk(sftp, local_path, remote_path, ancestors);
}

core::Result<void> download_recursive(SftpSession& sftp, const std::string& remote_path, const std::string& local_path) {
    RemoteAncestors ancestors;
    return download_walk(sftp, remote_path, local_path, ancestors, 0);
}

}  // namespace core::sftp
