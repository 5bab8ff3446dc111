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

// The lane a call runs in, or "" for none. A call whose lane key is not a
// readable text needs none: it fails on its arguments.
std::string lane_of(const CommandEntry& entry, const core::Json& args) {
    if (entry.lane.empty()) return {};
    if (entry.lane_key.empty()) return std::string(entry.lane);
    if (!args.is_object()) return {};
    auto it = args.find(entry.lane_key);
    if (it == args.end() || !it->is_string()) return {};
    return std::string(entry.lane) + ":" + it->get<std::string>();
}

}  // namespace

void start_command_task(const CommandEntry& entry, platform::CallRecord&& call, const DispatchContext& ctx) {
    // A command without JSON arguments needs only the reply handle.
    if (!entry.reads_arguments) call.args = core::Json();

    TaskEnv env{&ctx.state, ctx.app};
    platform::ReplyHandle reply = call.reply;  // kept to answer if the task cannot start
    try {
        const std::string lane = lane_of(entry, call.args);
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
