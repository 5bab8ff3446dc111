/*
 * Moves whole files between disk and memory through raw descriptors, looping because one call may
 * transfer only part of the data. The text reader builds on the byte reader and adds a UTF-8
 * check.
 */
#include "core/system/data_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system/os_error.hpp"
#include "core/system/text.hpp"

namespace core::system {

Result<void> write_file_bytes(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return make_error(last_os_error_text());
    std::size_t done = 0;
    // Empty data skips the loop, and the file is left empty by O_TRUNC.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return make_error(os_error_text(err));
        }
        // After a short write of 60 bytes out of 100, the next call gets the remaining 40.
        done += static_cast<std::size_t>(n);
    }
    // A delayed write error (full disk, NFS) surfaces at close.
    if (::close(fd) != 0 && errno != EINTR) return make_error(last_os_error_text());
    return {};
}

Result<std::string> read_file_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(last_os_error_text());
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal arrived before any byte was read, so nothing is lost by trying again.
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return make_error(os_error_text(err));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<std::string> read_utf8_text_file(const std::string& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes.error();
    if (!is_valid_utf8(*bytes)) return make_error(kInvalidUtf8Text);
    return std::move(bytes).value();
}

}  // namespace core::system
