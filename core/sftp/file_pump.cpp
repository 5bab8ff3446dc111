#include "core/sftp/file_pump.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/sftp/sftp_call.hpp"
#include "core/system/os_error.hpp"

namespace core::sftp {

namespace {

// An upload tops its buffer up once this much of it has been acknowledged.
constexpr std::size_t kRefillStepBytes = 512 * 1024;
// Smallest request a range asks for near its end (about one SFTP packet).
constexpr std::uint64_t kMinRangeAskBytes = 32 * 1024;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

ssize_t read_local(int fd, char* buf, std::size_t size, std::optional<std::uint64_t> at) {
    for (;;) {
        const ssize_t n = at ? ::pread(fd, buf, size, static_cast<off_t>(*at)) : ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

core::Result<void> write_local(int fd, const char* data, std::size_t size, std::optional<std::uint64_t>& at) {
    while (size > 0) {
        const ssize_t n = at ? ::pwrite(fd, data, size, static_cast<off_t>(*at)) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return core::make_error(core::system::last_os_error_text());
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (at) *at += static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace

core::Result<void> pump_upload(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* remote, int fd,
                               std::optional<std::uint64_t> start, std::uint64_t end, std::size_t buffer_bytes,
                               const std::atomic<bool>* stop) {
    if (start) libssh2_sftp_seek64(remote, *start);
    std::optional<std::uint64_t> read_at = start;
    // libssh2 returns from a write once the first requests are acknowledged
    // and expects the unacknowledged rest to be handed in again; the buffer
    // is topped up only when half of it is spent, so the pipeline stays full
    // and the move stays cheap.
    // Not zeroed: every byte is read into before it is sent.
    auto buf = std::make_unique_for_overwrite<char[]>(buffer_bytes);
    const std::size_t refill_below = buffer_bytes - std::min(buffer_bytes / 2, kRefillStepBytes);
    std::size_t offset = 0;
    std::size_t pending = 0;
    bool at_eof = false;
    for (;;) {
        if (stopped(stop)) return {};
        if (!at_eof && pending < refill_below) {
            std::memmove(buf.get(), buf.get() + offset, pending);
            offset = 0;
            std::size_t want = buffer_bytes - pending;
            if (read_at && end != kToEndOfFile) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - *read_at));
            const ssize_t n = want == 0 ? 0 : read_local(fd, buf.get() + pending, want, read_at);
            if (n < 0) return core::make_error(core::system::last_os_error_text());
            if (n == 0) at_eof = true;
            pending += static_cast<std::size_t>(n);
            if (read_at) *read_at += static_cast<std::uint64_t>(n);
        }
        if (pending == 0) break;
        const ssize_t written =
            sftp_call(sftp, [&] { return libssh2_sftp_write(remote, buf.get() + offset, pending); });
        if (written < 0) return core::make_error(sftp.failure_text(static_cast<int>(written)));
        offset += static_cast<std::size_t>(written);
        pending -= static_cast<std::size_t>(written);
    }
    return {};
}

core::Result<void> pump_download(SftpSession& sftp, LIBSSH2_SFTP_HANDLE* remote, int fd,
                                 std::optional<std::uint64_t> start, std::uint64_t end, std::size_t read_bytes,
                                 const std::atomic<bool>* stop) {
    if (start) libssh2_sftp_seek64(remote, *start);
    std::optional<std::uint64_t> write_at = start;
    auto buf = std::make_unique_for_overwrite<char[]>(read_bytes);
    for (;;) {
        if (stopped(stop)) return {};
        std::size_t ask = read_bytes;
        if (write_at && end != kToEndOfFile) {
            const std::uint64_t left = end - *write_at;
            if (left == 0) break;
            ask = static_cast<std::size_t>(std::min<std::uint64_t>(ask, std::max(left / 4, kMinRangeAskBytes)));
            ask = static_cast<std::size_t>(std::min<std::uint64_t>(ask, left));
        }
        // A file that grew since its STAT is still read to its end.
        const ssize_t n = sftp_call(sftp, [&] { return libssh2_sftp_read(remote, buf.get(), ask); });
        if (n < 0) return core::make_error(sftp.failure_text(static_cast<int>(n)));
        if (n == 0) break;
        if (auto written = write_local(fd, buf.get(), static_cast<std::size_t>(n), write_at); !written) return written;
    }
    return {};
}

}  // namespace core::sftp
