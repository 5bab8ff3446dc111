#pragma once
// Many files in flight during a folder transfer. Each file costs a few
// round trips (open, write or read, close, rename) that a single session
// has to wait out one after the other, so a folder of small files is bound
// by round trips; workers on links of their own overlap them. The walk
// stays on the transfer's first session, so folders are still created in
// the walk's order, before any file inside them is handed out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "core/common/result.hpp"
#include "core/sftp/sftp_link.hpp"
#include "core/sftp/sftp_session.hpp"

namespace core::sftp {

// Links that copy files while the walk goes on; with the walk's own session
// this keeps up to nine files in flight.
inline constexpr int kFolderLinks = 8;
// Connections a transfer opens at the same time. An unauthenticated
// connection counts against the server's MaxStartups (OpenSSH: 10, after
// which it drops new ones at random), and a drop there could hit the first
// connection of another transfer started at the same moment.
inline constexpr int kConcurrentConnects = 3;
// Files handed out but not yet started: enough to keep every link busy,
// few enough that a huge folder does not queue all its paths.
inline constexpr std::size_t kQueuedFiles = 2 * kFolderLinks;

class FileWorkers {
public:
    using Job = std::function<core::Result<void>(SftpSession&)>;

    // `own` is the walk's session; it runs jobs itself when no link could be
    // opened or the queue is full. Links are opened as files come, one per
    // file up to kFolderLinks, so a folder of two files opens two.
    FileWorkers(SftpSession& own, const OpenLink& open_link) : m_own(own), m_open_link(open_link) {}
    ~FileWorkers();  // stops and joins the workers (their links close)
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    // Hands one file's copy to a link. Fails with the first error of any
    // job so far: the walk then stops, as it did on its first failed file.
    core::Result<void> submit(Job job);

    // Waits until every handed-out file is done; the first error, if any.
    core::Result<void> finish();

private:
    void start_worker();
    void work();
    void record(const core::Result<void>& result);

    SftpSession& m_own;
    const OpenLink& m_open_link;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    std::vector<std::thread> m_threads;
    std::counting_semaphore<kFolderLinks> m_connect_gate{kConcurrentConnects};
    int m_workers_alive = 0;  // connecting or connected
    int m_running = 0;        // jobs being copied by workers
    bool m_closing = false;
    std::optional<core::Error> m_error;
};

}  // namespace core::sftp
