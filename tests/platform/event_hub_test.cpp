// Events cross from worker threads to the main context: they must keep the
// order of each thread, come in bounded batches, survive invalid UTF-8, and
// reach the page as data, never as script text.

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/gtk/event_hub.hpp"

namespace {

using platform::EventHub;
using platform::QueuedEvent;

// Runs the default main context until `done` or a deadline (fails loudly).
template <class Pred>
void run_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for events";
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

TEST(EventHub, KeepsPerThreadOrderAcrossBatches) {
    auto hub = std::make_shared<EventHub>();
    std::map<std::string, long> next;  // per thread: the next expected index
    std::size_t received = 0, batches = 0;
    bool is_ordered = true;
    hub->set_flush([&](std::vector<QueuedEvent>&& batch) {
        ++batches;
        for (auto& e : batch) {
            auto payload = core::Json::parse(e.payload_json);
            long& expected = next[e.name];
            if (payload["i"].get<long>() != expected) is_ordered = false;
            expected = payload["i"].get<long>() + 1;
            ++received;
        }
    });
    constexpr int kThreads = 4;
    constexpr long kPerThread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (long i = 0; i < kPerThread; ++i) hub->emit("t" + std::to_string(t), core::Json{{"i", i}});
        });
    run_until([&] { return received == kThreads * kPerThread; });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(is_ordered);
    // Batching: far fewer flushes than events.
    EXPECT_LT(batches, received / 10);
}

// A counted event weighs on its producer's backlog from emit until its batch
// has been handed over, and no longer; plain events never count.
TEST(EventHub, CountedEventsLeaveTheBacklogOnceHandedOver) {
    auto hub = std::make_shared<EventHub>();
    auto backlog = std::make_shared<core::DeliveryBacklog>();
    std::size_t seen_during_flush = 0, flushed = 0;
    hub->set_flush([&](std::vector<QueuedEvent>&& batch) {
        seen_during_flush = backlog->bytes();  // still counted while being handed over
        flushed += batch.size();
    });
    hub->emit_counted("ssh:terminal-data", core::Json{{"x", 1}}, backlog, 1000);
    hub->emit_counted("ssh:terminal-data", core::Json{{"x", 2}}, backlog, 24);
    hub->emit("other", core::Json{{"x", 3}});
    EXPECT_EQ(backlog->bytes(), 1024u) << "counted from emit on";
    run_until([&] { return flushed == 3; });
    EXPECT_EQ(seen_during_flush, 1024u);
    EXPECT_EQ(backlog->bytes(), 0u);

    // Events dropped for want of a flush function are released too.
    hub->set_flush(nullptr);
    hub->emit_counted("ssh:terminal-data", core::Json{{"x", 4}}, backlog, 7);
    run_until([&] { return backlog->bytes() == 0; });
}

TEST(EventHub, CapsTheBytesOfOneFlush) {
    auto hub = std::make_shared<EventHub>();
    std::vector<std::size_t> batch_bytes;
    std::size_t received = 0;
    hub->set_flush([&](std::vector<QueuedEvent>&& batch) {
        std::size_t bytes = 0;
        for (auto& e : batch) bytes += e.payload_json.size() + e.name.size();
        batch_bytes.push_back(bytes);
        received += batch.size();
    });
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 200; ++i) hub->emit("big", core::Json{{"p", chunk}});  // ~12.8 MiB
    // One event larger than the cap still goes, alone.
    hub->emit("huge", core::Json{{"p", std::string(EventHub::kMaxBatchBytes + 10, 'y')}});
    run_until([&] { return received == 201; });
    ASSERT_GE(batch_bytes.size(), 4u);
    for (std::size_t i = 0; i + 1 < batch_bytes.size(); ++i) EXPECT_LE(batch_bytes[i], EventHub::kMaxBatchBytes);
    EXPECT_GT(batch_bytes.back(), EventHub::kMaxBatchBytes);
}

TEST(EventHub, ReplacesInvalidUtf8InPayloads) {
    auto hub = std::make_shared<EventHub>();
    std::string seen;
    hub->set_flush([&](std::vector<QueuedEvent>&& batch) { seen = batch.front().payload_json; });
    hub->emit("ssh:terminal-data", core::Json{{"data", std::string("ok\xFF\xFE", 4)}});
    run_until([&] { return !seen.empty(); });
    EXPECT_EQ(seen, "{\"data\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(EventDelivery, BatchParsesBackToEveryNameAndPayload) {
    // Hostile text (quotes, a closing call, a backslash, U+2028, a script end
    // tag, invalid UTF-8) must come back as the same data, never as syntax.
    const std::string hostile = "\"); alert(1); (\"\\ \xE2\x80\xA8 </script>";
    std::vector<QueuedEvent> events = {
        {"e\"v", core::dump_json(core::Json{{"data", hostile}})},
        {"e\"v", core::dump_json(core::Json{{"n", 2}})},
        {"ssh:terminal-data", core::dump_json(core::Json{{"raw", std::string("a\xFF", 2)}})},
        {"empty", core::dump_json(nullptr)},
    };
    auto parsed = core::Json::parse(platform::encode_event_batch(events));
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0]["e"], "e\"v");
    EXPECT_EQ(parsed[0]["p"]["data"], hostile);
    EXPECT_EQ(parsed[1]["e"], "e\"v");
    EXPECT_EQ(parsed[1]["p"]["n"], 2);
    EXPECT_EQ(parsed[2]["p"]["raw"], "a\xEF\xBF\xBD");
    EXPECT_TRUE(parsed[3]["p"].is_null());
    EXPECT_EQ(platform::encode_event_batch({}), "[]");
}

}  // namespace
