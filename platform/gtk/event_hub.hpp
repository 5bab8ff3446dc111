#pragma once
// Carries events from any thread to the main thread in batches.
//
// emit() serialises the payload on the calling thread (invalid UTF-8
// replaced) and queues it; one idle source on the main context drains the
// queue in arrival order, at most kMaxBatchBytes of payload per flush, and
// hands each batch to the flush function. Events from one thread therefore
// arrive in the order sent. GTK-free: it needs only GLib's default main
// context, which makes it testable without a display.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/events.hpp"
#include "platform/ipc/event_sink.hpp"

namespace platform {

struct QueuedEvent {
    std::string name;
    std::string payload_json;
    // Counted events: taken off `backlog` once the batch is handed to the page.
    std::shared_ptr<core::DeliveryBacklog> backlog = nullptr;
    std::size_t counted_bytes = 0;
};

class EventHub : public EventSink, public std::enable_shared_from_this<EventHub> {
public:
    // One flush carries at most this much payload (a single larger event
    // still goes alone), so a flood of terminal output cannot freeze the
    // window for long.
    static constexpr std::size_t kMaxBatchBytes = 4u << 20;

    // Any thread.
    void emit(const std::string& event, const core::Json& payload) override;
    // Any thread. Adds `bytes` to `backlog` now and removes them once the
    // flush function has handed the event's batch over (or it was dropped).
    void emit_counted(const std::string& event, const core::Json& payload,
                      const std::shared_ptr<core::DeliveryBacklog>& backlog, std::size_t bytes);

    // Main thread; set before the first event is flushed. Events flushed
    // while no function is set are dropped.
    void set_flush(std::function<void(std::vector<QueuedEvent>&&)> flush);

private:
    void enqueue(QueuedEvent item);
    bool drain_once();

    std::mutex m_mutex;
    std::deque<QueuedEvent> m_queue;
    bool m_is_scheduled = false;
    std::function<void(std::vector<QueuedEvent>&&)> m_flush;
};

// The batch as the page receives it: [{"e":name,"p":payload},...], handed
// to the page API as a string argument that it parses.
std::string encode_event_batch(const std::vector<QueuedEvent>& events);

}  // namespace platform
