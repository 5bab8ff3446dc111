/*
 * Each direction opens its source and a staging target, picks a buffer size, copies, closes the
 * remote handle and commits the staging file as the last step. The copy takes one of two roads:
 * ranges over several links when links are offered and the known size is large enough, otherwise a
 * single pump that runs to end of file. An early return before the commit leaves the target as it
 * was. For uploads the remote close is part of the copy's result, so its failure prevents the
 * commit.
 */
#include "core/sftp/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/file_pump.hpp"
#include "core/sftp/ranged_copy.hpp"
#include "core/sftp/remote_path.hpp"
#include "core/sftp/sftp_call.hpp"
#include "core/sftp/staged_target.hpp"
#include "core/system/os_error.hpp"

namespace core::sftp {

namespace {

// Smallest read size: one request's worth of data and a little more.
constexpr std::uint64_t kSmallReadBytes = 16 * 1024;
// Files below this size are sent before a larger buffer could pay off.
constexpr std::uint64_t kLargeFileBytes = 8 << 20;

// Owns one descriptor, so that each return path of upload_file closes it. A negative value is
// accepted, because the caller tests the result of open only after construction. Copying is
// deleted: two owners would close the same number twice, and the second close could hit an
// unrelated file opened in between.
class LocalFile {
public:
    explicit LocalFile(int fd) : m_fd(fd) {}
    ~LocalFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Uses the steady clock, so a change of the wall clock cannot distort a measurement. The cast
// drops fractions: 4999.9 microseconds count as 4999, still below a limit of 5000.
long elapsed_micros(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count());
}

// The size of a regular file; nothing for pipes and the like.
std::optional<std::uint64_t> regular_file_size(int fd) {
    struct stat st {};
    // A failed fstat is treated like a pipe: the size is unknown, and the upload goes on with the
    // default buffer and the single pump.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// The fastest of three round trips, so that one slow answer on a busy
// machine does not pass for distance.
std::size_t upload_buffer_bytes(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* remote, long open_micros) {
    // The OPEN time is the first sample, which leaves at most two probes, and the first sample
    // under the limit ends the loop. An OPEN of 9000 and a probe of 3000 microseconds give the 1
    // MiB buffer after one probe; 9000, 8000 and 7000 give 2 MiB.
    auto fastest = open_micros;
    for (int probe = 0; probe < 2 && fastest >= kDistantRoundTripMicros; ++probe) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const auto started = std::chrono::steady_clock::now();
        // A failed probe ends only the measuring, not the upload; the fastest time so far decides.
        if (sftp_call(sftp, [&] { return libssh2_sftp_fstat_ex(remote, &attrs, 0); }) != 0) break;
        fastest = std::min(fastest, elapsed_micros(started));
    }
    return fastest >= kDistantRoundTripMicros ? kDistantUploadBufferBytes : kTransferBufferBytes;
}

core::Result<void> close_remote(SftpSession& sftp, SftpHandle& remote) {
    const int rc = close_handle(sftp, remote);
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    return {};
}

}  // namespace

core::Result<void> upload_file(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                               const OpenLink* more_links, std::optional<std::size_t> fixed_buffer_bytes) {
    LocalFile local(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (local.get() < 0) return core::make_error(core::system::last_os_error_text());

    auto server_path = to_server_path(remote_path);
    if (!server_path) return server_path.error();
    const RemoteStaging staging{staging_name_for(*server_path), *server_path};
    // The clock starts after the local open and the path check, so that local disk time is not
    // taken for distance.
    const auto open_started = std::chrono::steady_clock::now();
    auto remote = open_remote_staging(sftp, staging);
    if (!remote) return remote.error();
    const long open_micros = elapsed_micros(open_started);

    // Asked of the open descriptor, not the path, so the size belongs to the file being read even
    // if the path is replaced meanwhile.
    const auto size = regular_file_size(local.get());
    std::size_t buffer_bytes = kTransferBufferBytes;
    if (fixed_buffer_bytes) {
        buffer_bytes = *fixed_buffer_bytes;
    } else if (size && *size >= kLargeFileBytes) {
        // Small files skip the probe: their buffer size does not matter,
        // the extra round trips would.
        buffer_bytes = upload_buffer_bytes(sftp, remote->get(), open_micros);
    }

    core::Result<void> copied;
    if (more_links && size && *size >= kParallelFileBytes) {
        copied = upload_ranges(sftp, remote->get(), local.get(), *size, staging.staging_path, *more_links,
                               buffer_bytes);
    } else {
        copied = pump_upload(sftp, remote->get(), local.get(), std::nullopt, kToEndOfFile, buffer_bytes);
    }
    if (copied) copied = close_remote(sftp, *remote);
    if (!copied) {
        // After a failed copy the handle is still open, so it is closed before its staging file is
        // discarded. The results of this cleanup are dropped to keep the first error for the
        // caller.
        close_handle(sftp, *remote);
        discard_remote_staging(sftp, staging);
        return copied;
    }
    return commit_remote_staging(sftp, staging);
}

core::Result<void> download_file(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                 std::optional<std::uint64_t> expected_bytes, const OpenLink* more_links) {
    auto server_path = to_server_path(remote_path);
    if (!server_path) return server_path.error();
    // The remote file is opened before any local staging file exists, so a missing or unreadable
    // source leaves nothing behind on disk. The mode argument has no effect on a read-only open
    // that creates nothing.
    SftpHandle remote(sftp_call(sftp, [&] {
        return libssh2_sftp_open_ex(sftp.get(), server_path->data(), static_cast<unsigned int>(server_path->size()),
                                    LIBSSH2_FXF_READ, kRemoteFileMode, LIBSSH2_SFTP_OPENFILE);
    }));
    if (!remote) return core::make_error(sftp.failure_text_for_null());

    auto local = LocalStaging::open(local_path);
    if (!local) return local.error();

    std::size_t read_bytes = kTransferBufferBytes;
    if (expected_bytes) {
        // Asks for one byte more than the file holds, within 16 KiB and 1 MiB: 100 bytes give
        // 16384, 20000 give 20001, and 5 MiB gives 1 MiB.
        read_bytes = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(*expected_bytes + 1, kSmallReadBytes, kTransferBufferBytes));
    }
    core::Result<void> copied;
    // On this road the expected size is handed on as the amount to copy. In the other branch it
    // has only shaped the read size, and end of file decides where the copy stops.
    if (more_links && expected_bytes && *expected_bytes >= kParallelFileBytes) {
        copied = download_ranges(sftp, remote.get(), local->fd(), *expected_bytes, *server_path, *more_links,
                                 read_bytes);
    } else {
        copied = pump_download(sftp, remote.get(), local->fd(), std::nullopt, kToEndOfFile, read_bytes);
    }
    close_handle(sftp, remote);  // a read-only handle has nothing left to report
    if (!copied) return copied;  // `local` removes its staging file
    return local->commit();
}

}  // namespace core::sftp
