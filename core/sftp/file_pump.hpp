#pragma once
// The byte-moving loops of one file transfer, for the whole file or for one
// range of it. A range reads and writes at offsets (pread/pwrite locally,
// seek + read/write on the server), so several links can fill one file.

#include <libssh2_sftp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/common/result.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// An `end` that means "until the local (upload) or remote (download) end of file".
inline constexpr std::uint64_t kToEndOfFile = std::numeric_limits<std::uint64_t>::max();

// Copies local `fd` to `remote`. Without `start`, reads `fd` sequentially
// (pipes work too) until end of file; with it, reads [start, end) with
// pread and writes at the same offsets. Stops early, without error, once
// `stop` is set (another range failed).
core::Result<void> pump_upload(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* remote, int fd,
                               std::optional<std::uint64_t> start, std::uint64_t end, std::size_t buffer_bytes,
                               const std::atomic<bool>* stop = nullptr);

// Copies `remote` to local `fd`, the same way round. A range asks for less
// as it nears its end, so libssh2's read-ahead (four times the size asked
// for) does not fetch much beyond it.
core::Result<void> pump_download(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* remote, int fd,
                                 std::optional<std::uint64_t> start, std::uint64_t end, std::size_t read_bytes,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace core::sftp
