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
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "short task starved";
    EXPECT_EQ(done.get(), 42);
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
    std::latch done(kLanes * kTasks);
    // A lane whose first task blocks must hold back only its own later tasks.
    std::latch release(1);
    std::atomic<bool> blocked_ran_late{false};
    runtime.spawn_in_lane("blocked", [&] { release.wait(); });
    runtime.spawn_in_lane("blocked", [&] { blocked_ran_late = true; });
    for (int i = 0; i < kTasks; ++i) {
        for (int lane = 0; lane < kLanes; ++lane) {
            runtime.spawn_in_lane("lane " + std::to_string(lane), [&, lane, i] {
                if (running[lane].fetch_add(1) != 0) ++overlaps;
                {
                    std::lock_guard lock(mutex);
                    seen[lane].push_back(i);
                }
                running[lane].fetch_sub(1);
                done.count_down();
            });
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done.try_wait() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done.try_wait()) << "the lanes did not finish while another lane was blocked";
    EXPECT_FALSE(blocked_ran_late.load());
    EXPECT_EQ(overlaps.load(), 0);
    for (int lane = 0; lane < kLanes; ++lane) {
        std::vector<int> expected(kTasks);
        for (int i = 0; i < kTasks; ++i) expected[i] = i;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen[lane], expected) << "lane " << lane;
    }
    release.count_down();
    auto after = runtime.spawn_blocking([] {});
    ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!blocked_ran_late.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(blocked_ran_late.load()) << "the task behind the blocking one never ran";
}

TEST(TaskRuntime, ALaneThatEmptiedStartsAgain) {
    platform::TaskRuntime runtime;
    for (int round = 0; round < 100; ++round) {
        std::promise<int> got;
        auto f = got.get_future();
        runtime.spawn_in_lane("one", [&, round] { got.set_value(round); });
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << "round " << round;
        EXPECT_EQ(f.get(), round);
    }
}

}  // namespace
