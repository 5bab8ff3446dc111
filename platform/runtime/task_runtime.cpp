#include "platform/runtime/task_runtime.hpp"

#include <cstdio>
#include <exception>
#include <thread>
#include <unordered_map>

namespace platform {

struct TaskRuntime::Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;

    // A lane is listed while one of its tasks runs or waits; what is queued
    // here runs after it, on the same worker.
    std::mutex lanes_mutex;
    std::unordered_map<std::string, std::deque<std::function<void()>>> lanes;
};

namespace {

void run_guarded(std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Runtime] task ended with an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Runtime] task ended with an unknown exception\n");
    }
}

}  // namespace

TaskRuntime::TaskRuntime() : m_shared(std::make_shared<Shared>()) {}

// Nothing is joined. Workers look at the queue before `stopping`, so tasks already queued still
// run.
TaskRuntime::~TaskRuntime() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->wake.notify_all();
}

void TaskRuntime::spawn(std::function<void()> task) {
    std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock lock(shared->mutex);
    shared->queue.push_back(std::move(task));
    // Idle workers that were already woken but have not yet taken a task are
    // counted in `idle` until they take one, so this never under-counts.
    if (shared->idle >= shared->queue.size()) {
        shared->wake.notify_one();
        return;
    }
    ++shared->workers;
    lock.unlock();
    std::thread([shared] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            if (!shared->queue.empty()) {
                auto next = std::move(shared->queue.front());
                shared->queue.pop_front();
                lock.unlock();
                run_guarded(next);
                next = nullptr;  // destroy captures outside the lock
                lock.lock();
                continue;
            }
            if (shared->stopping) break;
            ++shared->idle;
            const bool woke = shared->wake.wait_for(lock, kIdleTimeout, [&] {
                return !shared->queue.empty() || shared->stopping;
            });
            --shared->idle;
            // The predicate is rechecked under the lock, so a timeout means the queue is empty and
            // no task is left behind.
            if (!woke) break;
        }
        --shared->workers;
    }).detach();
}

void TaskRuntime::spawn_in_lane(const std::string& lane, std::function<void()> task) {
    std::shared_ptr<Shared> shared = m_shared;
    {
        std::lock_guard lock(shared->lanes_mutex);
        auto [it, fresh] = shared->lanes.try_emplace(lane);
        if (!fresh) {
            it->second.push_back(std::move(task));  // the lane's worker takes it in turn
            return;
        }
    }
    spawn([shared, lane, first = std::move(task)]() mutable {
        std::function<void()> next = std::move(first);
        for (;;) {
            run_guarded(next);
            next = nullptr;  // destroy captures outside the lock
            std::lock_guard lock(shared->lanes_mutex);
            auto it = shared->lanes.find(lane);
            if (it->second.empty()) {
                shared->lanes.erase(it);
                return;
            }
            next = std::move(it->second.front());
            it->second.pop_front();
        }
    });
}

std::size_t TaskRuntime::worker_count() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->workers;
}

TaskRuntime& TaskRuntime::global() {
    static TaskRuntime* runtime = new TaskRuntime();
    return *runtime;
}

}  // namespace platform
