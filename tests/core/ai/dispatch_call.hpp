#pragma once
// Sends one page call through the real dispatcher and waits for its answer,
// the way the page's channel would: `ok` with the reply as JSON text, or the
// error text.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "apps/desktop/src/dispatch/dispatcher.hpp"

namespace tests {

struct CallOutcome {
    bool ok = false;
    std::string text;
};

inline CallOutcome dispatch_and_wait(const std::string& name, core::Json args) {
    static app::AppState state;
    static const app::DispatchContext context{state, {}, platform::TaskRuntime::global()};
    auto answer = std::make_shared<std::promise<CallOutcome>>();
    auto future = answer->get_future();
    platform::CallRecord call;
    call.name = name;
    call.args = std::move(args);
    call.reply = platform::ReplyHandle([answer](bool ok, std::string text) { answer->set_value({ok, std::move(text)}); });
    if (!app::dispatch_command(std::move(call), context)) return {false, "not dispatched"};
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, "no answer in 30 s"};
    return future.get();
}

}  // namespace tests
