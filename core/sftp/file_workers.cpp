#include "core/sftp/file_workers.hpp"

#include <utility>

namespace core::sftp {

FileWorkers::~FileWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (auto& thread : m_threads) thread.join();
}

void FileWorkers::start_worker() {
    ++m_workers_alive;
    m_threads.emplace_back([this] { work(); });
}

void FileWorkers::record(const core::Result<void>& result) {
    if (!result && !m_error) m_error = result.error();
}

core::Result<void> FileWorkers::submit(Job job) {
    {
        std::unique_lock lock(m_mutex);
        if (m_error) return *m_error;
        if (m_threads.size() < static_cast<std::size_t>(kFolderLinks)) start_worker();
        if (m_workers_alive > 0 && m_queue.size() < kQueuedFiles) {
            m_queue.push_back(std::move(job));
            m_changed.notify_one();
            return {};
        }
    }
    // Every link is busy (or none could be opened): the walk's own session
    // copies this one, which also keeps it from queueing without bound.
    auto copied = job(m_own);
    std::lock_guard lock(m_mutex);
    record(copied);
    if (m_error) return *m_error;
    return {};
}

core::Result<void> FileWorkers::finish() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] {
                return m_error || (m_queue.empty() && m_running == 0) || (!m_queue.empty() && m_workers_alive == 0);
            });
            if (m_error) break;
            if (m_queue.empty()) return {};
            // The links went away with files still queued: copy them here.
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        auto copied = job(m_own);
        std::lock_guard lock(m_mutex);
        record(copied);
    }
    // Let the files in flight end before the caller reports, so no worker
    // still writes when the transfer's reply goes out.
    std::unique_lock lock(m_mutex);
    m_queue.clear();
    m_changed.wait(lock, [this] { return m_running == 0; });
    return *m_error;
}

void FileWorkers::work() {
    m_connect_gate.acquire();
    bool is_needed = false;
    {
        std::lock_guard lock(m_mutex);
        is_needed = !m_closing && !m_error;
    }
    auto link = is_needed ? m_open_link() : core::Result<SftpLink>(core::make_error("no longer needed"));
    m_connect_gate.release();
    std::unique_lock lock(m_mutex);
    if (!link) {
        // The server refused another connection; the others carry the load.
        --m_workers_alive;
        m_changed.notify_all();
        return;
    }
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || m_error || !m_queue.empty(); });
        if (m_closing || m_error) break;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        auto copied = job(*link->sftp);
        lock.lock();
        --m_running;
        record(copied);
        m_changed.notify_all();
    }
    --m_workers_alive;
    m_changed.notify_all();
    lock.unlock();
    // `link` closes here, on the thread that used it.
}

}  // namespace core::sftp
