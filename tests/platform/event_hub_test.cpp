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

TEST(EventDelivery, PassesTheBatchAsOneStringLiteral) {
    // Hostile payload text: quotes, a closing call, a backslash, U+2028, a
    // script end tag. It must stay inside one JSON string literal.
    const std::string hostile = "\"); alert(1); (\"\\ \xE2\x80\xA8 </script>";
    std::vector<QueuedEvent> events = {{"e\"v", core::dump_json(core::Json{{"data", hostile}})}};
    const std::string batch = platform::encode_event_batch(events);
    auto parsed = core::Json::parse(batch);
    ASSERT_TRUE(parsed.is_array());
    EXPECT_EQ(parsed[0]["e"], "e\"v");
    EXPECT_EQ(parsed[0]["p"]["data"], hostile);

    const std::string script = platform::event_delivery_script(batch);
    const std::string head = "window.__TESSARON_IPC_DELIVER__&&window.__TESSARON_IPC_DELIVER__(";
    ASSERT_EQ(script.rfind(head, 0), 0u);
    ASSERT_EQ(script.substr(script.size() - 2), ");");
    const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
    // Line separators are escaped for parsers that treat them as line ends.
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(literal.find("\\u2028"), std::string::npos);
    // The argument is exactly one JSON string whose value is the batch.
    auto arg = core::Json::parse(literal);
    ASSERT_TRUE(arg.is_string());
    EXPECT_EQ(arg.get<std::string>(), batch);
}

}  // namespace
