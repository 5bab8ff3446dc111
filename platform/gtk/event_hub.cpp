#include "platform/gtk/event_hub.hpp"

#include <glib.h>

namespace platform {

void EventHub::emit(const std::string& event, const core::Json& payload) {
    enqueue(QueuedEvent{event, core::dump_json(payload)});
}

void EventHub::emit_counted(const std::string& event, const core::Json& payload,
                            const std::shared_ptr<core::DeliveryBacklog>& backlog, std::size_t bytes) {
    if (backlog) backlog->add(bytes);
    enqueue(QueuedEvent{event, core::dump_json(payload), backlog, bytes});
}

void EventHub::enqueue(QueuedEvent item) {
    bool need_source = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(item));
        if (!m_is_scheduled) {
            m_is_scheduled = true;
            need_source = true;
        }
    }
    if (!need_source) return;
    // An idle source at default priority: attaching it wakes the main loop
    // from any thread, and it never runs inline inside emit().
    auto* holder = new std::shared_ptr<EventHub>(shared_from_this());
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            return (*static_cast<std::shared_ptr<EventHub>*>(data))->drain_once() ? G_SOURCE_CONTINUE
                                                                                    : G_SOURCE_REMOVE;
        },
        holder, [](gpointer data) { delete static_cast<std::shared_ptr<EventHub>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void EventHub::set_flush(std::function<void(std::vector<QueuedEvent>&&)> flush) {
    std::lock_guard lock(m_mutex);
    m_flush = std::move(flush);
}

// Takes one batch off the queue and flushes it. Returns true when more
// events wait (the source stays attached).
bool EventHub::drain_once() {
    std::vector<QueuedEvent> batch;
    std::function<void(std::vector<QueuedEvent>&&)> flush;
    bool has_more = false;
    {
        std::lock_guard lock(m_mutex);
        std::size_t bytes = 0;
        while (!m_queue.empty()) {
            auto& next = m_queue.front();
            const std::size_t size = next.payload_json.size() + next.name.size();
            if (!batch.empty() && bytes + size > kMaxBatchBytes) break;
            bytes += size;
            batch.push_back(std::move(next));
            m_queue.pop_front();
        }
        if (m_queue.empty()) {
            m_is_scheduled = false;
        } else {
            has_more = true;
        }
        flush = m_flush;
    }
    // The flush may move the events away: note what to release first.
    std::vector<std::pair<std::shared_ptr<core::DeliveryBacklog>, std::size_t>> delivered;
    for (auto& e : batch) {
        if (e.backlog) delivered.emplace_back(e.backlog, e.counted_bytes);
    }
    if (flush && !batch.empty()) flush(std::move(batch));
    for (auto& [backlog, bytes] : delivered) backlog->remove(bytes);
    return has_more;
}

std::string encode_event_batch(const std::vector<QueuedEvent>& events) {
    std::string out;
    std::size_t total = 2;
    for (const auto& e : events) total += e.name.size() + e.payload_json.size() + 16;
    out.reserve(total);
    out += '[';
    // Bursts repeat one event name: encode it once per run of equal names.
    const std::string* last_name = nullptr;
    std::string name_json;
    for (const auto& e : events) {
        if (last_name) out += ',';
        if (!last_name || *last_name != e.name) name_json = core::dump_json(core::Json(e.name));
        last_name = &e.name;
        out += "{\"e\":";
        out += name_json;
        out += ",\"p\":";
        out += e.payload_json;
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace platform
