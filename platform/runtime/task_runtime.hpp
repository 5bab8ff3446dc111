#pragma once
// The task runtime: an elastic pool of worker threads. A task never waits for
// a free worker: when every worker is busy a new one is started, and a worker
// that stays idle for a while ends. Long blocking jobs (120-second AI calls,
// large transfers, an entry lock held across a remote command) therefore never
// starve short ones such as a terminal keystroke.
//
// Tasks given for one lane (spawn_in_lane) run one at a time, in the order
// they were given: calls that must reach their target in the order they were
// made (the bytes typed into one shell) share a lane.
//
// Thread-safe: spawn() and spawn_in_lane() may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace platform {

class TaskRuntime {
public:
    // How long an idle worker waits for work before it ends.
    static constexpr std::chrono::seconds kIdleTimeout{10};

    TaskRuntime();
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Runs `task` on a worker. Exceptions escaping the task are swallowed
    // after being reported on stderr: a task must answer its own caller.
    void spawn(std::function<void()> task);

    // Runs `task` on a worker once every task given earlier for `lane` has
    // ended. Lanes run beside each other and beside plain tasks; a lane holds
    // no worker while it has nothing to run.
    void spawn_in_lane(const std::string& lane, std::function<void()> task);

    // Runs `job` on a worker and hands back its result (or exception).
    template <class F>
    auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        spawn([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    promise->set_value();
                } else {
                    promise->set_value(job());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future;
    }

    // The number of live worker threads (for tests and benchmarks).
    std::size_t worker_count() const;

    // The process-wide runtime. Never destroyed: workers may still run when
    // the process exits with _exit().
    static TaskRuntime& global();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace platform
