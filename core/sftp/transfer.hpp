#pragma once
// Copies one file between the local disk and an SFTP server. Large buffers
// keep many SFTP requests in flight (libssh2 pipelines a large write into
// 30,000-byte requests and reads ahead by the size asked for), which is
// what makes a transfer fast on a link with round-trip time.
//
// The bytes go to a hidden staging file beside the target, which replaces
// the target only once every byte has arrived (staged_target.hpp); a failed
// transfer removes it where it still can, and never touches the target.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/common/result.hpp"
#include "core/sftp/sftp_link.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// 1 MiB moved measurably faster than both 256 KiB and 4 MiB on loopback;
// larger buffers make libssh2 spend its time on its list of outstanding
// requests. On a link with round-trip time an upload needs more data in
// flight: 2 MiB (the server's channel window) more than doubled the rate at
// 25 ms, so uploads switch to it when the OPEN round trip is slow.
inline constexpr std::size_t kTransferBufferBytes = 1u << 20;
inline constexpr std::size_t kDistantUploadBufferBytes = 2u << 20;
inline constexpr long kDistantRoundTripMicros = 5000;

// Opens `local_path` (OS error text on failure), then a staging file beside
// `remote_path` with write|create|exclusive and mode 0644, copies until end
// of file and renames the staging file over `remote_path`. With
// `more_links`, a big regular file moves over several connections
// (ranged_copy.hpp). `buffer_bytes` fixes the buffer (benchmarks compare
// sizes); by default it follows the OPEN round trip as described above.
core::Result<void> upload_file(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                               const OpenLink* more_links = nullptr,
                               std::optional<std::size_t> buffer_bytes = std::nullopt);

// Opens `remote_path` read-only, creates a staging file beside `local_path`,
// copies until end of file and renames it over `local_path`.
// `expected_bytes` (from a STAT, when known) sizes the read: libssh2 reads
// ahead four times the size asked for, which for a small file would be over
// a hundred requests the server answers for nothing. With `more_links` and
// a known size, a big file moves over several connections.
core::Result<void> download_file(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                 std::optional<std::uint64_t> expected_bytes = std::nullopt,
                                 const OpenLink* more_links = nullptr);

}  // namespace core::sftp
