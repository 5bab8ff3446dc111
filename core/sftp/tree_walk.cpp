#include "core/sftp/tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/file_workers.hpp"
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

// The walk of one transfer: its first session, and the links that copy
// files for it once it is inside a folder.
struct Walk {
    SftpSession& sftp;
    const OpenLink* open_link;
    std::optional<FileWorkers> workers;

    // A file at the top is the whole transfer and may use links of its own
    // (big files); a file inside a folder goes to the workers.
    core::Result<void> copy_file(FileWorkers::Job job, bool is_top) {
        if (is_top || open_link == nullptr) return job(sftp);
        if (!workers) workers.emplace(sftp, *open_link);  // the workers keep their own copy
        return workers->submit(std::move(job));
    }
    core::Result<void> finish() { return workers ? workers->finish() : core::Result<void>(); }
};

core::Result<void> upload_walk(Walk& walk, const std::string& local_path, const std::string& remote_path,
                               LocalAncestors& ancestors, bool is_top) {
    SftpSession& sftp = walk.sftp;
    struct stat st {};
    if (::stat(local_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const OpenLink* links = walk.open_link;
        return walk.copy_file(
            [local_path, remote_path, links, is_top](SftpSession& s) {
                return upload_file(s, local_path, remote_path, is_top ? links : nullptr);
            },
            is_top);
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
        auto copied = upload_walk(walk, local_path + "/" + name, remote_path + "/" + name, ancestors, false);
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

core::Result<void> download_walk(Walk& walk, const std::string& remote_path, const std::string& local_path,
                                 RemoteAncestors& ancestors, int depth);

// What the listing says is a plain file is stat-ed and copied by a worker, so
// that its STAT round trip overlaps the others. Should the STAT find a folder
// after all (replaced since the listing), that worker walks it itself.
core::Result<void> download_listed_file(Walk& walk, const std::string& remote_path, const std::string& local_path,
                                        const RemoteAncestors& ancestors, int depth) {
    return walk.copy_file(
        [remote_path, local_path, ancestors, depth](SftpSession& s) {
            Walk inner{s, nullptr, std::nullopt};
            RemoteAncestors mine = ancestors;
            return download_walk(inner, remote_path, local_path, mine, depth);
        },
        false);
}

// Folders and links (which may lead to folders) stay with the walk.
bool is_listed_as_file(const RemoteEntry& entry) {
    if (!(entry.attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)) return false;
    const auto type = entry.attrs.permissions & LIBSSH2_SFTP_S_IFMT;
    return type != LIBSSH2_SFTP_S_IFDIR && type != LIBSSH2_SFTP_S_IFLNK;
}

core::Result<void> download_walk(Walk& walk, const std::string& remote_path, const std::string& local_path,
                                 RemoteAncestors& ancestors, int depth) {
    SftpSession& sftp = walk.sftp;
    auto attrs = stat_remote(sftp, remote_path);
    if (!attrs) return attrs.error();
    if (!is_folder(*attrs)) {
        std::optional<std::uint64_t> size;
        if (attrs->flags & LIBSSH2_SFTP_ATTR_SIZE) size = attrs->filesize;
        return download_file(sftp, remote_path, local_path, size, depth == 0 ? walk.open_link : nullptr);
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
        const std::string entry_remote = remote_path + "/" + entry.name;
        const std::string entry_local = local_path + "/" + entry.name;
        auto copied = walk.open_link != nullptr && is_listed_as_file(entry)
                          ? download_listed_file(walk, entry_remote, entry_local, ancestors, depth + 1)
                          : download_walk(walk, entry_remote, entry_local, ancestors, depth + 1);
        if (!copied) return copied;
    }
    if (real) ancestors.erase(key);
    return {};
}

}  // namespace

core::Result<void> upload_recursive(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                                    const OpenLink* more_links) {
    LocalAncestors ancestors;
    Walk walk{sftp, more_links, std::nullopt};
    auto walked = upload_walk(walk, local_path, remote_path, ancestors, true);
    auto finished = walk.finish();  // files still in flight end before the reply, failed or not
    return walked ? finished : walked;
}

core::Result<void> download_recursive(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                      const OpenLink* more_links) {
    RemoteAncestors ancestors;
    Walk walk{sftp, more_links, std::nullopt};
    auto walked = download_walk(walk, remote_path, local_path, ancestors, 0);
    auto finished = walk.finish();
    return walked ? finished : walked;
}

}  // namespace core::sftp
