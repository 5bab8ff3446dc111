/*
 * Both halves of writing under a temporary name and renaming at the end. LocalStaging owns its
 * descriptor and temporary file and cleans up in its destructor unless commit succeeded. The
 * remote half has no such owner: the caller keeps the RemoteStaging, passes it to
 * open_remote_staging, and finishes with commit_remote_staging or discard_remote_staging.
 */
#include "core/sftp/staged_target.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/sftp/directory_ops.hpp"
#include "core/sftp/sftp_call.hpp"
#include "core/system/os_error.hpp"

namespace core::sftp {

namespace {

// The longest file name Linux and OpenSSH servers accept.
constexpr std::size_t kMaxNameBytes = 255;
constexpr const char kStagingSuffix[] = ".part";
constexpr std::size_t kRandomHexDigits = 16;

std::string random_hex() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        // No entropy this early is not worth failing a transfer for: the
        // staging file is opened exclusively, so a clash fails cleanly.
        value = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                reinterpret_cast<std::uintptr_t>(&value);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string out(kRandomHexDigits, '0');
    // Takes the lowest four bits first, so the digits run backwards: 0x1f becomes "f1" followed by
    // fourteen zeros.
    for (std::size_t i = 0; i < kRandomHexDigits; ++i) out[i] = kDigits[(value >> (4 * i)) & 0xF];
    return out;
}

// A symbolic link is replaced through: the file it names gets the new bytes.
std::string resolve_link(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    // realpath allocates its result with malloc, hence the free deleter. If it fails, the path is
    // used as given.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : target;
}

}  // namespace

std::string staging_name_for(const std::string& target) {
    // "/data/a.txt" splits into "/data/" and "a.txt" and gives "/data/.a.txt.<16 digits>.part".
    // Staying in the same folder matters because rename cannot cross file systems.
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // 255 less two dots, 16 digits and the 5 bytes of ".part" leaves 232 bytes for the name; the
    // extra -1 drops the terminator that sizeof counts.
    const std::size_t room = kMaxNameBytes - 2 - kRandomHexDigits - (sizeof kStagingSuffix - 1);
    if (name.size() > room) name.resize(room);
    return folder + "." + name + "." + random_hex() + kStagingSuffix;
}

core::Result<LocalStaging> LocalStaging::open(const std::string& requested) {
    // Resolved before the staging name is built, so the hidden file lies beside the real file and
    // the rename replaces that file, not the link.
    const std::string target = resolve_link(requested);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A folder fails here with the same error the direct write gave.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return core::make_error(core::system::last_os_error_text());
        // The empty staging name marks writing in place: commit then skips the rename and the
        // destructor removes nothing.
        return LocalStaging(fd, std::string(), target);
    }
    for (;;) {
        std::string staging = staging_name_for(target);
        const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return LocalStaging(fd, std::move(staging), target);
        // EEXIST means the name is taken, so the loop draws another; other errors end it.
        if (errno != EEXIST) return core::make_error(core::system::last_os_error_text());
    }
}

LocalStaging::LocalStaging(LocalStaging&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_staging(std::move(other.m_staging)),
      m_target(std::move(other.m_target)) {
    // A moved-from string need not be empty, and a name left here would make the old object's
    // destructor delete the file the new one is writing.
    other.m_staging.clear();
}

LocalStaging::~LocalStaging() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_staging.empty()) ::unlink(m_staging.c_str());
}

core::Result<void> LocalStaging::commit() {
    // Given up before the close, so the destructor cannot close the number again after it may have
    // been reused. A second commit would therefore try to close -1 and return an error.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) return core::make_error(core::system::last_os_error_text());
    if (m_staging.empty()) return {};
    if (::rename(m_staging.c_str(), m_target.c_str()) != 0) {
        return core::make_error(core::system::last_os_error_text());  // the destructor removes the staging file
    }
    // The staging name no longer exists after the rename, so the destructor must not try to remove
    // it.
    m_staging.clear();
    return {};
}

core::Result<SftpHandle> open_remote_staging(SftpSession& sftp, const RemoteStaging& staging) {
    const auto& path = staging.staging_path;
    // EXCL makes the server refuse a name that exists. Unlike the local side, no second name is
    // tried; the refusal goes back to the caller.
    SftpHandle handle(sftp_call(sftp, [&] {
        return libssh2_sftp_open_ex(sftp.get(), path.data(), static_cast<unsigned int>(path.size()),
                                    LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL, kRemoteFileMode,
                                    LIBSSH2_SFTP_OPENFILE);
    }));
    if (!handle) return core::make_error(sftp.failure_text_for_null());
    return handle;
}

core::Result<void> commit_remote_staging(SftpSession& sftp, const RemoteStaging& staging) {
    const auto& from = staging.staging_path;
    const auto& to = staging.target_path;
    int rc = sftp_call(sftp, [&] {
        return libssh2_sftp_posix_rename_ex(sftp.get(), from.data(), from.size(), to.data(), to.size());
    });
    // Only "operation unsupported" leads to the two-step way. After another refusal, such as
    // permission denied, the old target is not removed.
    if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL && libssh2_sftp_last_error(sftp.get()) == LIBSSH2_FX_OP_UNSUPPORTED) {
        // A version 3 RENAME refuses an existing target, so the old file
        // goes first; between the two requests the target is briefly absent.
        sftp_call(sftp, [&] { return libssh2_sftp_unlink_ex(sftp.get(), to.data(), static_cast<unsigned int>(to.size())); });
        // The result of the removal is ignored because the target may not exist; if it is still in
        // the way, this rename reports the failure.
        rc = sftp_call(sftp, [&] {
            return libssh2_sftp_rename_ex(sftp.get(), from.data(), static_cast<unsigned int>(from.size()), to.data(),
                                          static_cast<unsigned int>(to.size()), 0);
        });
    }
    if (rc != 0) {
        // Read before the clean-up, whose own request would overwrite the error.
        auto text = sftp.failure_text(rc);
        discard_remote_staging(sftp, staging);
        return core::make_error(std::move(text));
    }
    return {};
}

void discard_remote_staging(SftpSession& sftp, const RemoteStaging& staging) {
    const auto& path = staging.staging_path;
    // The result is dropped, so callers keep reporting the failure that brought them here.
    sftp_call(sftp, [&] { return libssh2_sftp_unlink_ex(sftp.get(), path.data(), static_cast<unsigned int>(path.size())); });
}

}  // namespace core::sftp
