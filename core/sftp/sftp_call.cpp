/*
 * Two guards bound the time a libssh2 call can take. Around each invocation sftp_call holds a
 * WatchedCall, which lists the socket in a process-wide table that one detached thread scans for
 * invocations running too long. Between invocations wait_for_server polls the socket within the
 * session's time-out. Threads share the table, the id counter and the start flag, all under one
 * mutex.
 */
#include "core/sftp/sftp_call.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace core::sftp::detail {

namespace {

struct Watchdog {
    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point started;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint64_t, Entry> running;
    std::uint64_t next_id = 0;
    bool is_started = false;

    // Runs for the life of the process; it sleeps while nothing is watched.
    void watch() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !running.empty(); });
            // While calls are listed, a scan follows about every second, so a stuck call is cut
            // off roughly 5 to 6 seconds after it began. An early wake-up only costs an extra
            // scan.
            changed.wait_for(lock, std::chrono::seconds(1));
            const auto now = std::chrono::steady_clock::now();
            for (auto& [id, entry] : running) {
                // Under the lock: the call is still inside libssh2, so the
                // socket is still open and still the call's.
                if (entry.fd >= 0 && now - entry.started >= std::chrono::seconds(kStuckCallSeconds)) {
                    ::shutdown(entry.fd, SHUT_RDWR);
                    // Keeps later scans from shutting the same socket down again; the entry itself
                    // stays until the call's destructor erases it.
                    entry.fd = -1;
                }
            }
        }
    }
};

Watchdog& watchdog() {
    static Watchdog* instance = new Watchdog;  // never destroyed: its thread outlives static destruction
    return *instance;
}

}  // namespace

WatchedCall::WatchedCall(int socket_fd) {
    Watchdog& dog = watchdog();
    std::lock_guard lock(dog.mutex);
    if (!dog.is_started) {
        dog.is_started = true;
        std::thread([&dog] { dog.watch(); }).detach();
    }
    m_id = dog.next_id++;
    const bool was_idle = dog.running.empty();
    dog.running.emplace(m_id, Watchdog::Entry{socket_fd, std::chrono::steady_clock::now()});
    // The thread waits without a limit only while the table is empty, so only the first entry has
    // to wake it.
    if (was_idle) dog.changed.notify_all();
}

WatchedCall::~WatchedCall() {
    Watchdog& dog = watchdog();
    // Waits for a scan in progress. Once the entry is erased the watchdog cannot reach the
    // descriptor, so its owner may close it.
    std::lock_guard lock(dog.mutex);
    dog.running.erase(m_id);
}

int wait_for_server(SftpSession& sftp, std::chrono::steady_clock::time_point started) {
    LIBSSH2_SESSION* session = sftp.session();
    LIBSSH2_CHANNEL* channel = libssh2_sftp_get_channel(sftp.get());
    if (channel != nullptr && libssh2_channel_eof(channel)) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_CHANNEL_CLOSED,
                                       "the server closed the SFTP channel");
        return LIBSSH2_ERROR_CHANNEL_CLOSED;
    }
    const long timeout_ms = libssh2_session_get_timeout(session);
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (timeout_ms > 0 && elapsed_ms >= timeout_ms) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_TIMEOUT, "Timed out waiting for the SFTP server");
        return LIBSSH2_ERROR_TIMEOUT;
    }
    pollfd fd{};
    fd.fd = sftp.socket_fd();
    const int directions = libssh2_session_block_directions(session);
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND) fd.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) fd.events |= POLLOUT;
    if (fd.events == 0) fd.events = POLLIN;
    // Waits only for what is left: with a time-out of 30000 ms and 12000 ms gone, 18000 ms. The
    // check above keeps this positive; without a time-out, -1 lets poll wait indefinitely.
    const int wait_ms = timeout_ms > 0 ? static_cast<int>(timeout_ms - elapsed_ms) : -1;
    // An expired or interrupted poll also ends in 0: the caller repeats its libssh2 call, and if
    // that still cannot go on, the next check of the elapsed time decides.
    if (::poll(&fd, 1, wait_ms) < 0 && errno != EINTR) {
        libssh2_session_set_last_error(session, LIBSSH2_ERROR_SOCKET_RECV, "waiting for the SFTP server failed");
        return LIBSSH2_ERROR_SOCKET_RECV;
    }
    return 0;
}

}  // namespace core::sftp::detail
