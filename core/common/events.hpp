#pragma once
// How core code pushes an event to the interface without knowing the window
// system: the application hands it a function that broadcasts to every page.
// The function must be callable from any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/common/json.hpp"

namespace core {

using EmitFn = std::function<void(const std::string& event, const Json& payload)>;

// Bytes of one producer's events that wait, undelivered, between it and the
// page. A producer that can slow down (a shell, by not reading its channel)
// watches it; the sink adds each event's count when it queues the event and
// takes it off once the event has been handed to the page (or dropped).
class DeliveryBacklog {
public:
    void add(std::size_t bytes) { m_bytes.fetch_add(bytes); }
    void remove(std::size_t bytes) { m_bytes.fetch_sub(bytes); }
    std::size_t bytes() const { return m_bytes.load(); }

private:
    std::atomic<std::size_t> m_bytes{0};
};

// An EmitFn whose event counts `bytes` against `backlog` until delivered.
using CountedEmitFn = std::function<void(const std::string& event, const Json& payload,
                                         const std::shared_ptr<DeliveryBacklog>& backlog, std::size_t bytes)>;

}  // namespace core
