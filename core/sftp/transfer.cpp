#include "core/sftp/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/remote_path.hpp"
#include "core/system/os_error.hpp"

namespace core::sftp {

namespace {

// Smallest read size: one request's worth of data and a little more.
constexpr std::uint64_t kSmallReadBytes = 16 * 1024;
// An upload tops its buffer up once this much of it has been acknowledged.
constexpr std::size_t kRefillStepBytes = 512 * 1024;

class LocalFile {
public:
    explicit LocalFile(int fd) : m_fd(fd) {}
    ~LocalFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports a delayed write error.
    core::Result<void> close() {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return core::make_error(core::system::last_os_error_text());
        return {};
    }

private:
    int m_fd;
};

long elapsed_micros(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count());
}

// Files below this size are sent before a larger buffer could pay off.
constexpr off_t kLargeFileBytes = 8 << 20;

bool is_large_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargeFileBytes;
}

ssize_t read_some(int fd, char* buf, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

core::Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return core::make_error(core::system::last_os_error_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

core::Result<void> upload_file(SftpSession& sftp, const std::string& local_path, const std::string& remote_path,
                               std::optional<std::size_t> fixed_buffer_bytes) {
    LocalFile local(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (local.get() < 0) return core::make_error(core::system::last_os_error_text());

    auto server_path = to_server_path(remote_path);
    if (!server_path) return server_path.error();
    const auto open_started = std::chrono::steady_clock::now();
    SftpHandle remote(libssh2_sftp_open_ex(sftp.get(), server_path->data(),
                                           static_cast<unsigned int>(server_path->size()),
                                           LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
                                           kRemoteFileMode, LIBSSH2_SFTP_OPENFILE));
    if (!remote) return core::make_error(sftp.failure_text_for_null());
    std::size_t buffer_bytes = kTransferBufferBytes;
    if (fixed_buffer_bytes) {
        buffer_bytes = *fixed_buffer_bytes;
    } else if (is_large_file(local.get())) {
        // The fastest of three round trips, so that one slow answer on a busy
        // machine does not pass for distance. Small files skip the probe:
        // their buffer size does not matter, the extra round trips would.
        auto fastest = elapsed_micros(open_started);
        for (int probe = 0; probe < 2 && fastest >= kDistantRoundTripMicros; ++probe) {
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            const auto started = std::chrono::steady_clock::now();
            if (libssh2_sftp_fstat_ex(remote.get(), &attrs, 0) != 0) break;
            fastest = std::min(fastest, elapsed_micros(started));
        }
        if (fastest >= kDistantRoundTripMicros) buffer_bytes = kDistantUploadBufferBytes;
    }

    // libssh2 returns from a write once the first requests are acknowledged
    // and expects the unacknowledged rest to be handed in again; the buffer
    // is topped up only when half of it is spent, so the pipeline stays full
    // and the move stays cheap.
    auto buf = std::make_unique<char[]>(buffer_bytes);
    const std::size_t refill_below = buffer_bytes - std::min(buffer_bytes / 2, kRefillStepBytes);
    std::size_t offset = 0;
    std::size_t pending = 0;
    bool at_eof = false;
    for (;;) {
        if (!at_eof && pending < refill_below) {
            std::memmove(buf.get(), buf.get() + offset, pending);
            offset = 0;
            const ssize_t n = read_some(local.get(), buf.get() + pending, buffer_bytes - pending);
            if (n < 0) return core::make_error(core::system::last_os_error_text());
            if (n == 0) at_eof = true;
            pending += static_cast<std::size_t>(n);
        }
        if (pending == 0) break;
        const ssize_t written = libssh2_sftp_write(remote.get(), buf.get() + offset, pending);
        if (written < 0) return core::make_error(sftp.failure_text(static_cast<int>(written)));
        offset += static_cast<std::size_t>(written);
        pending -= static_cast<std::size_t>(written);
    }
    const int rc = libssh2_sftp_close_handle(remote.release());
    if (rc != 0) return core::make_error(sftp.failure_text(rc));
    return {};
}

core::Result<void> download_file(SftpSession& sftp, const std::string& remote_path, const std::string& local_path,
                                 std::optional<std::uint64_t> expected_bytes) {
    auto server_path = to_server_path(remote_path);
    if (!server_path) return server_path.error();
    SftpHandle remote(libssh2_sftp_open_ex(sftp.get(), server_path->data(),
                                           static_cast<unsigned int>(server_path->size()), LIBSSH2_FXF_READ,
                                           kRemoteFileMode, LIBSSH2_SFTP_OPENFILE));
    if (!remote) return core::make_error(sftp.failure_text_for_null());

    LocalFile local(::open(local_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (local.get() < 0) return core::make_error(core::system::last_os_error_text());

    std::size_t read_bytes = kTransferBufferBytes;
    if (expected_bytes) {
        read_bytes = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(*expected_bytes + 1, kSmallReadBytes, kTransferBufferBytes));
    }
    auto buf = std::make_unique<char[]>(read_bytes);
    for (;;) {
        // A file that grew since its STAT is still read to its end.
        const ssize_t n = libssh2_sftp_read(remote.get(), buf.get(), read_bytes);
        if (n < 0) return core::make_error(sftp.failure_text(static_cast<int>(n)));
        if (n == 0) break;
        if (auto written = write_all(local.get(), buf.get(), static_cast<std::size_t>(n)); !written) return written;
    }
    if (auto closed = local.close(); !closed) return closed;
    return {};
}

}  // namespace core::sftp
