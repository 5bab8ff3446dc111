#include "apps/desktop/src/dispatch/dispatcher.hpp"

#include <exception>
#include <string>
#include <utility>

#include "apps/desktop/src/dispatch/command_task.hpp"

namespace app {

namespace dispatch {

namespace {

// Runs on a runtime worker: read, run, answer exactly once.
void run_command_task(const CommandEntry& entry, platform::CallRecord& call, const TaskEnv& env) {
    try {
        const ArgReader reader(entry.name, call.args);
        core::Result<core::Json> result = entry.run(reader, env);
        if (result.is_ok())
            call.reply.resolve(result.value());
        else
            call.reply.reject(result.message());
    } catch (const std::exception& e) {
        call.reply.reject(e.what());
    } catch (...) {
        call.reply.reject("command " + std::string(entry.name) + " failed with an unknown error");
    }
}

}  // namespace

void start_command_task(const CommandEntry& entry, platform::CallRecord&& call, const DispatchContext& ctx) {
    // A command without JSON arguments needs only the reply handle.
    if (!entry.reads_arguments) call.args = core::Json();

    TaskEnv env{&ctx.state, ctx.app};
    platform::ReplyHandle reply = call.reply;  // kept to answer if the task cannot start
    try {
        // A call without a readable `sessionId` needs no lane: it fails on
        // its arguments.
        const core::Json* key = nullptr;
        if (!entry.lane.empty() && call.args.is_object()) {
            auto it = call.args.find("sessionId");
            if (it != call.args.end() && it->is_string()) key = &*it;
        }
        std::string lane = key ? std::string(entry.lane) + ":" + key->get<std::string>() : std::string();
        auto task = [&entry, call = std::move(call), env = std::move(env)]() mutable {
            run_command_task(entry, call, env);
        };
        if (lane.empty())
            ctx.runtime.spawn(std::move(task));
        else
            ctx.runtime.spawn_in_lane(lane, std::move(task));
    } catch (const std::exception& e) {
        reply.reject("could not start command " + std::string(entry.name) + ": " + e.what());
    }
}

}  // namespace dispatch

bool dispatch_command(platform::CallRecord&& call, const DispatchContext& ctx) {
    const dispatch::CommandEntry* entry = dispatch::find_command(call.name);
    if (!entry) return false;
    dispatch::start_command_task(*entry, std::move(call), ctx);
    return true;
}

}  // namespace app
