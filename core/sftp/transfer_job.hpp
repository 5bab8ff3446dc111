#pragma once
// A whole upload or download on a connection of its own: connect and
// authenticate (host key checked), start SFTP, copy the tree, announce the
// end. The job shares nothing with the session manager, so it holds no lock
// while it copies. Blocking; run it on the runtime's pool for blocking work.

#include <string>

#include "core/common/events.hpp"
#include "core/common/result.hpp"
#include "core/ssh/connection_config.hpp"

namespace core::sftp {

inline constexpr const char* kUploadProgressEvent = "upload-progress";
inline constexpr const char* kDownloadProgressEvent = "download-progress";

// Emits "upload-progress" {progress: 100} once, after success only; a failing
// emit is ignored. The connection closes without an SSH disconnect message.
core::Result<void> upload_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& local_path,
                                        const std::string& remote_path, const core::EmitFn& emit);

// As upload_file_blocking, the other way, with "download-progress".
core::Result<void> download_file_blocking(const core::ssh::ConnectionConfig& config, const std::string& remote_path,
                                          const std::string& local_path, const core::EmitFn& emit);

}  // namespace core::sftp
