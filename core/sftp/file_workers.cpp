#include "core/sftp/file_workers.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>

namespace core::sftp {

// Shared with the worker threads, which may outlive the FileWorkers object
// while they finish a handshake.
struct FileWorkers::State {
    explicit State(OpenLink open) : open_link(std::move(open)) {}

    void record(const core::Result<void>& result) {
        if (!result && !error) error = result.error();
    }

    const OpenLink open_link;
    std::counting_semaphore<kFolderLinks> connect_gate{kConcurrentConnects};
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    int workers_alive = 0;  // connecting or connected
    int running = 0;        // jobs being copied by workers
    bool closing = false;
    std::optional<core::Error> error;
};

FileWorkers::FileWorkers(SftpSession& own, OpenLink open_link)
    : m_own(own), m_state(std::make_shared<State>(std::move(open_link))) {}

FileWorkers::~FileWorkers() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
        m_state->queue.clear();
    }
    m_state->changed.notify_all();
}

void FileWorkers::run_here(Job& job) {
    auto copied = job(m_own);
    std::lock_guard lock(m_state->mutex);
    m_state->record(copied);
}

core::Result<void> FileWorkers::submit(Job job) {
    State& st = *m_state;
    {
        std::unique_lock lock(st.mutex);
        if (st.error) return *st.error;
        if (m_started < kFolderLinks) {
            ++m_started;
            ++st.workers_alive;
            std::thread(work, m_state).detach();
        }
        if (st.workers_alive > 0 && st.queue.size() < kQueuedFiles) {
            st.queue.push_back(std::move(job));
            st.changed.notify_one();
            return {};
        }
    }
    // Every link is busy (or none could be opened): the walk's own session
    // copies this one, which also keeps the queue from growing without bound.
    run_here(job);
    std::lock_guard lock(st.mutex);
    if (st.error) return *st.error;
    return {};
}

core::Result<void> FileWorkers::finish() {
    State& st = *m_state;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(st.mutex);
            if (st.error || st.queue.empty()) break;
            job = std::move(st.queue.front());
            st.queue.pop_front();
        }
        run_here(job);
    }
    // Files in flight end before the caller reports, so no worker still
    // writes when the transfer's reply goes out.
    std::unique_lock lock(st.mutex);
    st.queue.clear();
    st.changed.wait(lock, [&st] { return st.running == 0; });
    if (st.error) return *st.error;
    return {};
}

void FileWorkers::work(const std::shared_ptr<State>& state) {
    State& st = *state;
    st.connect_gate.acquire();
    bool is_needed = false;
    {
        std::lock_guard lock(st.mutex);
        is_needed = !st.closing && !st.error;
    }
    auto link = is_needed ? st.open_link() : core::Result<SftpLink>(core::make_error("no longer needed"));
    st.connect_gate.release();
    std::unique_lock lock(st.mutex);
    if (link) {
        for (;;) {
            st.changed.wait(lock, [&st] { return st.closing || st.error || !st.queue.empty(); });
            if (st.closing || st.error) break;
            Job job = std::move(st.queue.front());
            st.queue.pop_front();
            ++st.running;
            lock.unlock();
            auto copied = job(*link->sftp);
            lock.lock();
            --st.running;
            st.record(copied);
            st.changed.notify_all();
        }
    }
    // A refused link only means one worker fewer; the others, or the walk's
    // own session, carry the load.
    --st.workers_alive;
    st.changed.notify_all();
    lock.unlock();
    // `link` closes here, on the thread that used it.
}

}  // namespace core::sftp
