#pragma once
// A big file moves as ranges over several links at once: libssh2 does all
// crypto and protocol work of a connection on one thread, so one connection
// is bound to one core. Links that cannot be opened (the server refuses
// more connections) simply do not help; the first link then moves every
// range itself.

#include <libssh2_sftp.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/common/result.hpp"
#include "core/sftp/sftp_link.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// Files from this size on are worth the extra connections.
inline constexpr std::uint64_t kParallelFileBytes = 64ull << 20;
// Connections per big file, the transfer's first included; more gained
// little on loopback and every one is a server process.
inline constexpr int kMaxFileLinks = 4;
// The unit the links take turns on: small enough that a link that comes up
// late still gets work, large enough that restarting a pipeline is rare.
// Near the end the ranges shrink (an eighth of what is left, down to
// kMinRangeBytes), so the links finish together instead of three waiting
// for the fourth's last 16 MiB.
inline constexpr std::uint64_t kRangeBytes = 16ull << 20;
inline constexpr std::uint64_t kMinRangeBytes = 2ull << 20;

// Uploads local `fd` (a regular file of `size` bytes) into the open remote
// file `first` (a staging file at `server_path`, which helpers open for
// writing). Bytes past `size` (the file grew) are sent at the end by the
// first link.
core::Result<void> upload_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, int fd, std::uint64_t size,
                                 const std::string& server_path, const OpenLink& open_link, std::size_t buffer_bytes);

// Downloads the open remote file `first` (`size` bytes at its STAT, path
// `server_path`, which helpers open for reading) into local `fd`; bytes
// past `size` are read at the end by the first link.
core::Result<void> download_ranges(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* first, int fd, std::uint64_t size,
                                   const std::string& server_path, const OpenLink& open_link, std::size_t read_bytes);

}  // namespace core::sftp
