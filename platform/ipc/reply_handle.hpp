#pragma once
// The answer side of one page call. Thread-safe and answered at most once:
// the first resolve()/reject() wins, later ones are ignored. The platform's
// channel supplies the sink; tests supply their own.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/common/json.hpp"

namespace platform {

class ReplyHandle {
public:
    // `ok` true: `text` is the reply serialised as JSON. `ok` false: `text`
    // is the error message. Called once, from whichever thread answers.
    using Sink = std::function<void(bool ok, std::string text)>;

    ReplyHandle() = default;
    explicit ReplyHandle(Sink sink) : m_state(std::make_shared<State>(std::move(sink))) {}

    void resolve(const core::Json& value) { finish(true, core::dump_json(value)); }
    void reject(std::string message) { finish(false, std::move(message)); }
    bool is_answered() const { return !m_state || m_state->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    void finish(bool ok, std::string text) {
        if (!m_state || m_state->answered.exchange(true)) return;
        m_state->sink(ok, std::move(text));
    }
    std::shared_ptr<State> m_state;
};

// One call from a page: the command name, its JSON arguments, where it came
// from, and the handle that answers it.
struct CallRecord {
    std::string name;
    core::Json args = core::Json::object();
    std::string window_label = "main";
    std::string webview_label = "main";
    ReplyHandle reply;
};

}  // namespace platform
