/*
 * Checks that blocked tasks don't hold up new ones, that results and exceptions travel back
 * through futures, that idle workers are reused, and that a lane runs its tasks singly and in
 * order. Each test builds its own runtime and reports from inside the tasks through atomics,
 * promises and futures, which the test thread then reads. Where a stuck task is the failure looked
 * for, the wait has a time limit, so it is reported instead of hanging the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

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
    // The timed wait comes before get(), which has no limit and would hang on a starved task.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "short task starved";
    EXPECT_EQ(done.get(), 42);
    // One count releases all 64 tasks. Some may not have started yet, since the short task can
    // overtake them, so the count is polled.
    release.count_down();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (started.load() < kBlocked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(started.load(), kBlocked);
}

TEST(TaskRuntime, SpawnBlockingCarriesExceptionsAndVoid) {
    platform::TaskRuntime runtime;
    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
    ASSERT_EQ(failing.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(failing.get(), std::runtime_error);
    std::atomic<bool> ran{false};
    auto v = runtime.spawn_blocking([&] { ran = true; });
    ASSERT_EQ(v.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ran.load());
}

TEST(TaskRuntime, ReusesIdleWorkers) {
    platform::TaskRuntime runtime;
    // Waiting each time leaves at most one task unfinished; a new thread per task would end near
    // 200 workers.
    for (int i = 0; i < 200; ++i) runtime.spawn_blocking([] {}).wait();
    // A worker that just finished may not be idle yet, so allow a few extra.
    EXPECT_LE(runtime.worker_count(), 16u);
}

TEST(TaskRuntime, ALaneRunsItsTasksOneAtATimeInOrderBesideOtherLanes) {
    platform::TaskRuntime runtime;
    constexpr int kLanes = 4;
    constexpr int kTasks = 3000;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kLanes);
    std::vector<std::atomic<int>> running(kLanes);
    std::atomic<int> overlaps{0};
    // The last task of all ends the wait; a task behind a blocked one says when it ran.
    std::atomic<int> remaining{kLanes * kTasks};
    std::promise<void> all_done;
    std::promise<void> late_ran;
    std::latch release(1);
    // Lets the blocked task go on every way out of the test, failed asserts included.
    struct Unblock {
        std::latch& latch;
        bool done = false;
        // Runs by hand and again from the destructor; the flag keeps the latch from being counted
        // below zero, which is undefined.
        void now() {
            if (!done) latch.count_down();
            done = true;
        }
        ~Unblock() { now(); }
    } unblock{release};
    runtime.spawn_in_lane("blocked", [&] { release.wait(); });
    runtime.spawn_in_lane("blocked", [&] { late_ran.set_value(); });
    for (int i = 0; i < kTasks; ++i) {
        for (int lane = 0; lane < kLanes; ++lane) {
            runtime.spawn_in_lane("lane " + std::to_string(lane), [&, lane, i] {
                // fetch_add returns the earlier value, so anything but 0 means another task of
                // this lane is still running.
                if (running[lane].fetch_add(1) != 0) ++overlaps;
                {
                    std::lock_guard lock(mutex);
                    seen[lane].push_back(i);
                }
                running[lane].fetch_sub(1);
                // Of the 12000 tasks exactly one sees 1 here, so the promise is set once; a second
                // set_value would throw.
                if (remaining.fetch_sub(1) == 1) all_done.set_value();
            });
        }
    }
    // A lane whose first task blocks holds back only its own later tasks.
    ASSERT_EQ(all_done.get_future().wait_for(30s), std::future_status::ready)
        << "the lanes did not finish while another lane was blocked";
    auto late = late_ran.get_future();
    // A zero wait only polls. It has to come before unblock.now(), after which the task may
    // rightly run.
    EXPECT_NE(late.wait_for(0s), std::future_status::ready) << "a task ran before the one ahead of it in its lane ended";
    EXPECT_EQ(overlaps.load(), 0);
    for (int lane = 0; lane < kLanes; ++lane) {
        std::vector<int> expected(kTasks);
        for (int i = 0; i < kTasks; ++i) expected[i] = i;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[lane], expected) << "lane " << lane;
    }
    unblock.now();
    EXPECT_EQ(late.wait_for(30s), std::future_status::ready) << "the task behind the blocking one never ran";
}

TEST(TaskRuntime, ALaneThatEmptiedStartsAgain) {
    platform::TaskRuntime runtime;
    for (int round = 0; round < 100; ++round) {
        std::promise<int> got;
        auto f = got.get_future();
        // The future can be ready before the task has returned, so the next round may meet the
        // lane still finishing or already empty.
        runtime.spawn_in_lane("one", [&, round] { got.set_value(round); });
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(f.get(), round);
    }
}

}  // namespace
