#pragma once
// The file operations that run on a stored connection. Each job holds the
// entry's lock from start to end (so it waits while a remote command runs on
// the same connection), opens an SFTP session of its own, and shuts it down
// again, also after a failure. A failure never removes the entry or closes
// the connection. Blocking: run them on the pool for blocking work.

#include <string>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/sessions/session_manager.hpp"

namespace core::sftp {

using core::sessions::EntryHandle;

// The folder's entries as RemoteFileEntry objects (a JSON array).
core::Result<core::Json> list_remote_directory(const EntryHandle& entry, const std::string& path);

core::Result<void> create_remote_directory(const EntryHandle& entry, const std::string& path);

core::Result<void> rename_remote_path(const EntryHandle& entry, const std::string& old_path,
                                      const std::string& new_path);

// Removes a file or an empty folder, as the server's STAT decides.
core::Result<void> delete_remote_path(const EntryHandle& entry, const std::string& path);

// The file-session lookup of `id` ("{id}_sftp", then `id`) and
// delete_remote_path on the pool for blocking work, awaited.
core::Result<void> delete_path(core::sessions::SessionManager& sessions, const std::string& id,
                               const std::string& path);

}  // namespace core::sftp
