#pragma once
// Many files in flight during a folder transfer. Each file costs a few
// round trips (open, write or read, close, rename) that a single session
// has to wait out one after the other, so a folder of small files is bound
// by round trips; workers on links of their own overlap them. The walk
// stays on the transfer's first session, so folders are still created in
// the walk's order, before any file inside them is handed out.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>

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

    // `own` is the walk's session; it copies files itself when the queue is
    // full, and takes the queued ones while it waits at the end, so a small
    // folder is done before the links are up. Links are opened as files
    // come, one per file up to kFolderLinks.
    FileWorkers(SftpSession& own, OpenLink open_link);
    // Tells the workers to stop. A worker still connecting is left to end on
    // its own (its link then closes unused), so a small folder does not wait
    // for handshakes it no longer needs.
    ~FileWorkers();
    FileWorkers(const FileWorkers&) = delete;
    FileWorkers& operator=(const FileWorkers&) = delete;

    // Hands one file's copy to a link. Fails with the first error of any
    // job so far: the walk then stops, as it did on its first failed file.
    core::Result<void> submit(Job job);

    // Waits until every handed-out file is done; the first error, if any.
    core::Result<void> finish();

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);
    void run_here(Job& job);

    SftpSession& m_own;
    std::shared_ptr<State> m_state;
    int m_started = 0;
};

}  // namespace core::sftp
