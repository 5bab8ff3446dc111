#pragma once
// Copies a file or a whole folder tree in either direction over one SFTP
// session. The first error ends the walk; what was copied before it stays.

#include <string>

#include "core/common/result.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// Deepest remote folder nesting a download follows; a guard for servers
// whose REALPATH cannot tell two folders apart.
inline constexpr int kMaxRemoteDepth = 128;

// A local folder (symbolic links followed) becomes a remote folder: created
// with 0755 unless R can be stat-ed (then nothing is created, whatever R is),
// its entries copied in the order the file system gives them. Anything else
// is copied as a file. A folder that contains itself through a symbolic
// link is refused.
core::Result<void> upload_recursive(SftpSession& sftp, const std::string& local_path, const std::string& remote_path);

// A remote folder (links followed) becomes a local folder (made with its
// parents); its whole listing is read before descending, and each entry is
// stat-ed again. Entry names that could leave the folder (empty, ".", "..",
// holding "/" or NUL) and folders that contain themselves are refused.
core::Result<void> download_recursive(SftpSession& sftp, const std::string& remote_path, const std::string& local_path);

}  // namespace core::sftp
