#pragma once
// A transfer never writes under the target's name: it writes a hidden file
// beside the target and renames it over the target once every byte has
// arrived. A transfer that fails part-way therefore leaves either no file or
// the good copy that was there before, never a torn one.

#include <string>

#include "core/common/result.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// The hidden name beside `target` that a transfer writes first: the folder
// part unchanged, then "." + the target's name (cut so the whole name stays
// within 255 bytes) + "." + 16 random hex digits + ".part".
std::string staging_name_for(const std::string& target);

// Local side. Where the data is written and what `commit` renames.
class LocalStaging {
public:
    // Creates the hidden file beside `target` (mode 0666 less the umask, as
    // the direct write did). A symbolic link is followed, so the file it
    // points to is replaced and the link stays. A target that exists and is
    // not a regular file (a FIFO, a device) is written in place, as before:
    // such a target cannot be renamed over. Errors are the OS error text.
    static core::Result<LocalStaging> open(const std::string& target);

    LocalStaging(LocalStaging&& other) noexcept;
    LocalStaging& operator=(LocalStaging&&) = delete;
    LocalStaging(const LocalStaging&) = delete;
    ~LocalStaging();  // not committed: closes and removes the hidden file

    int fd() const { return m_fd; }
    // Closes (reporting a delayed write error) and renames over the target.
    core::Result<void> commit();

private:
    LocalStaging(int fd, std::string staging, std::string target)
        : m_fd(fd), m_staging(std::move(staging)), m_target(std::move(target)) {}
    int m_fd;
    std::string m_staging;  // empty when writing in place
    std::string m_target;
};

// Server side. `open` creates the hidden file with write|create|exclusive and
// mode 0644; the handle is the caller's.
struct RemoteStaging {
    std::string staging_path;  // as sent to the server
    std::string target_path;   // as sent to the server
};

// Opens a fresh staging file beside `server_target` (a path already in the
// server's form). The error is the SFTP failure text of the OPEN.
core::Result<SftpHandle> open_remote_staging(SftpSession& sftp, const RemoteStaging& staging);

// Renames the staging file over the target: posix-rename@openssh.com where
// the server offers it (replaces in one step), else REMOVE of the target
// followed by RENAME. On failure the staging file is removed.
core::Result<void> commit_remote_staging(SftpSession& sftp, const RemoteStaging& staging);

// Best effort: removes the staging file after a failure. On a connection
// that is already gone this cannot reach the server, and the file stays.
void discard_remote_staging(SftpSession& sftp, const RemoteStaging& staging);

}  // namespace core::sftp
