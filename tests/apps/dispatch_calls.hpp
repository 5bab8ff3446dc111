#pragma once
// Calls through the real dispatcher, as the page channel makes them, with a
// reply sink that hands each call's one answer to a future.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "apps/desktop/src/dispatch/dispatcher.hpp"

namespace dispatch_test {

struct Answer {
    bool ok = false;
    std::string text;  // the JSON reply, or the error text
};

// Dispatches one call; the future gets its one answer.
inline std::future<Answer> send_call(const app::DispatchContext& ctx, const std::string& name, core::Json args) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    platform::CallRecord call;
    call.name = name;
    call.args = std::move(args);
    call.reply = platform::ReplyHandle([answer](bool ok, std::string text) {
        answer->set_value(Answer{ok, std::move(text)});
    });
    EXPECT_TRUE(app::dispatch_command(std::move(call), ctx)) << name;
    return future;
}

// The answer, or a failure once `deadline` has passed without one.
inline Answer wait_answer(std::future<Answer>& future, std::chrono::seconds deadline) {
    if (future.wait_for(deadline) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within the deadline";
        return Answer{false, "<no answer>"};
    }
    return future.get();
}

}  // namespace dispatch_test
