// The benchmark page on our window layer: the page API, the module scripts,
// the channel with worker replies (as every real command answers) and the
// batched event path.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/platform/bench_clock.hpp"
#include "bench/platform/bench_page.hpp"
#include "platform/gtk/application.hpp"
#include "platform/runtime/task_runtime.hpp"

namespace {

bench::PingTimer g_pings;
// Written by the burst task before its first event and read when burst_done arrives. The page
// sends burst_done only after it has counted the last event, so the start time belongs to the
// burst being reported.
std::int64_t g_burst_start_ns = 0;

// Claims every call by returning true, unknown names included. Commands that only record or print
// something fall through to the shared reply at the end, which echoes the arguments; burst answers
// for itself and done leaves the process.
bool handle(platform::CallRecord&& call, const platform::AppHandle& app) {
    if (call.name == "ready") {
        std::printf("ready %lld\n", static_cast<long long>(bench::now_ns()));
        std::fflush(stdout);
    } else if (call.name == "ping") {
        g_pings.arrive();
    } else if (call.name == "pings_done") {
        g_pings.report();
    } else if (call.name == "burst") {
        const long count = call.args.value("count", 0L);
        const std::size_t bytes = call.args.value("bytes", std::size_t{64});
        // The call moves into the task, which resolves it after the last emit. Count and bytes are
        // therefore read beforehand, and this branch must return before the shared reply below
        // touches the moved-from call.
        platform::TaskRuntime::global().spawn([call = std::move(call), app, count, bytes]() mutable {
            core::Json payload = {{"i", 0}, {"p", ""}};
            // The sample payload has a one-digit index, so 4 more bytes allow for five digits,
            // enough for 19999, the last index of the 20,000-event burst. Smaller indexes make the
            // text up to 4 bytes shorter. If the request is no larger than this base, the filler
            // is empty.
            const std::size_t base = core::dump_json(payload).size() + 4;  // room for the index digits
            payload["p"] = std::string(bytes > base ? bytes - base : 0, 'x');
            g_burst_start_ns = bench::now_ns();
            for (long i = 0; i < count; ++i) {
                payload["i"] = i;
                app.emit("bench:burst", payload);
            }
            call.reply.resolve(nullptr);
        });
        return true;
    } else if (call.name == "burst_done") {
        // The interval runs from just before the first emit to the arrival of burst_done, so it
        // includes delivery to the page and the page's call back.
        const double seconds = (bench::now_ns() - g_burst_start_ns) / 1e9;
        std::printf("burst bytes %zu count %ld per_s %.0f in_order %d\n", call.args.value("bytes", std::size_t{0}),
                    call.args.value("count", 0L), call.args.value("count", 0L) / seconds,
                    call.args.value("inOrder", false) ? 1 : 0);
        std::fflush(stdout);
    } else if (call.name == "done") {
        std::printf("done\n");
        std::fflush(stdout);
        _exit(0);
    }
    // Every answer comes from a worker, as the program's commands do.
    platform::TaskRuntime::global().spawn([reply = call.reply, args = call.args]() mutable { reply.resolve(args); });
    return true;
}

// Chooses between script and page by the same rule as the bare window, so both programs load
// identical content. The bytes are copied into the vector that is returned.
core::Result<platform::ServedFile> serve(std::string_view path) {
    const bool is_script = path == "/bench.js";
    const std::string body = is_script ? bench::kPageScript : bench::kPageHtml;
    return platform::ServedFile{std::vector<std::uint8_t>(body.begin(), body.end()),
                                is_script ? "text/javascript" : "text/html"};
}

}  // namespace

int main() {
    platform::AppSpec spec;
    spec.identifier = "com.morbrook.bench";
    spec.product_name = "bench";
    spec.version = "1.0.0";
    platform::WindowOptions window;
    window.title = "layer";
    window.width = 1200;
    window.height = 800;
    spec.windows.push_back(window);
    spec.assets = serve;
    platform::AppBuilder builder;
    builder.plugin(platform::shell_module()).plugin(platform::dialog_module()).plugin(platform::fs_module());
    builder.invoke_handler(handle);
    auto app = std::move(builder).build(std::move(spec));
    if (!app.is_ok()) return 101;
    app.value()->run();
}
