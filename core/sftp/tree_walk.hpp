#pragma once
// Copies a file or a whole folder tree in either direction. The walk runs on
// the transfer's first SFTP session; with `more_links`, the files of a folder
// are copied by workers on further connections (file_workers.hpp) and a big
// single file is spread over several (ranged_copy.hpp). The first error ends
// the walk; files already in flight finish, and what was copied stays.

#include <string>

#include "core/common/result.hpp"
#include "core/sftp/sftp_link.hpp"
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
core::Result<void> upload_recursive(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                                    const OpenLink* more_links = nullptr);

// A remote folder (links followed) becomes a local folder (made with its
// parents); its whole listing is read before descending, and each entry is
// stat-ed again. Entry names that could leave the folder (empty, ".", "..",
// holding "/" or NUL) and folders that contain themselves are refused.
core::Result<void> download_recursive(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                      const OpenLink* more_links = nullptr);

}  // namespace core::sftp
