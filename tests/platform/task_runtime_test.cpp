/*
 * Checks that a task pool keeps running new work while older tasks block, passes results and
 * exceptions back through futures, and reuses idle workers. Tasks report through atomics, and a
 * latch holds the long ones. The first two tests limit their waits to 10 s, so a stall fails
 * instead of hanging.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

#include "platform/runtime/task_runtime.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, BlockedTasksNeverStarveNewOnes) {
    platform::TaskRuntime runtime;
    constexpr int kBlocked = 64;
    std::latch release(1);
    std::atomic<int> started{0};
    for (int i = 0; i < kBlocked; ++i)
        runtime.spawn([&] { ++started; release.wait(); });
    // A short task must run while all the long ones still block.
    auto done = runtime.spawn_blocking([] { return 42; });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "short task starved";
    EXPECT_EQ(done.get(), 42);
    release.count_down();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The short task may finish before all 64 blocked ones have started, so poll until each has
    // counted itself.
    while (started.load() < kBlocked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(started.load(), kBlocked);
}

TEST(TaskRuntime, SpawnBlockingCarriesExceptionsAndVoid) {
    platform::TaskRuntime runtime;
    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
    ASSERT_EQ(failing.wait_for(10s), std::future_status::ready);
    // Readiness alone does not tell success from failure; get() rethrows what the task threw.
    EXPECT_THROW(failing.get(), std::runtime_error);
    std::atomic<bool> ran{false};
    auto v = runtime.spawn_blocking([&] { ran = true; });
    ASSERT_EQ(v.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ran.load());
}

TEST(TaskRuntime, ReusesIdleWorkers) {
    platform::TaskRuntime runtime;
    // Waiting before the next spawn leaves one unfinished task at a time; a thread per task would
    // reach 200.
    for (int i = 0; i < 200; ++i) runtime.spawn_blocking([] {}).wait();
    // A worker that just finished may not be idle yet, so allow a few extra.
    EXPECT_LE(runtime.worker_count(), 16u);
}

}  // namespace
