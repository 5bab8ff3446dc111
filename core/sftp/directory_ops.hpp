#pragma once
// One SFTP request (or one listing) on an open SFTP session. Paths are the
// texts the interface sent; each is rewritten with to_server_path before it
// is sent. Blocking; the caller owns the connection.

#include <libssh2_sftp.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// Mode of folders the program creates on a server.
inline constexpr long kRemoteFolderMode = 0755;
// Mode of files the program creates on a server.
inline constexpr long kRemoteFileMode = 0644;

struct RemoteEntry {
    std::string name;  // bytes as the server sent them
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
};

// True when the attributes carry permissions of the folder type.
bool is_folder(const LIBSSH2_SFTP_ATTRIBUTES& attrs);

// OPENDIR and READDIR until the end, without "." and ".." (wherever they
// come), in the server's order. Any error drops what was read.
core::Result<std::vector<RemoteEntry>> read_remote_directory(SftpSession& sftp, std::string_view path);

// MKDIR with `mode` (not recursive).
core::Result<void> make_remote_directory(SftpSession& sftp, std::string_view path, long mode);

// RENAME (the overwrite/atomic/native flags never reach a version 3 server).
core::Result<void> rename_remote(SftpSession& sftp, std::string_view old_path, std::string_view new_path);

// STAT (following links), then RMDIR for a folder or REMOVE for anything else.
// A refused RMDIR reads as the session's error ("[Session(-31)] SFTP Protocol Error").
core::Result<void> delete_remote(SftpSession& sftp, std::string_view path);

// STAT, following symbolic links.
core::Result<LIBSSH2_SFTP_ATTRIBUTES> stat_remote(SftpSession& sftp, std::string_view path);

// The canonical absolute form of `path` (REALPATH).
core::Result<std::string> realpath_remote(SftpSession& sftp, std::string_view path);

// {name, path, isDir, size, modified} for one listed entry; `folder` is the
// listed folder's text as received. An invalid UTF-8 name shows U+FFFD.
core::Json remote_entry_to_json(std::string_view folder, const RemoteEntry& entry);

}  // namespace core::sftp
