#include "apps/desktop/src/startup/run_application.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "apps/desktop/src/app_state.hpp"
#include "apps/desktop/src/assets/embedded_assets.hpp"
#include "apps/desktop/src/config/build_app_context.hpp"
#include "apps/desktop/src/dispatch/dispatcher.hpp"
#include "apps/desktop/src/permissions/permissions.hpp"
#include "apps/desktop/src/startup/app_spec.hpp"
#include "platform/gtk/application.hpp"
#include "platform/runtime/task_runtime.hpp"

namespace app {

namespace {

// How long a closing application waits for its connections to end their
// commands and say goodbye.
constexpr std::chrono::milliseconds kExitGraceMs{3000};

[[noreturn]] void fatal_exit(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    _exit(101);
}

}  // namespace

void run_application(StartOptions options) {
    // A write to a dropped socket or pipe must fail with EPIPE, not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // 1. The builder with its defaults.
    platform::AppBuilder builder;
    // 2.-4. The modules, in this order, with their page scripts.
    builder.plugin(platform::shell_module());
    builder.plugin(platform::dialog_module());
    builder.plugin(platform::fs_module());
    // 5. The one piece of managed state.
    builder.manage(std::make_unique<AppState>());
    // 6. The program's own commands.
    builder.invoke_handler([emit = builder.handle().emitter(), emit_counted = builder.handle().counted_emitter()](
                               platform::CallRecord&& call, const platform::AppHandle& handle) {
        AppState* state = handle.state<AppState>();
        if (!state) return false;
        const DispatchContext ctx{*state, commands::AppContextRef{emit, emit_counted},
                                  platform::TaskRuntime::global()};
        return dispatch_command(std::move(call), ctx);
    });
    // A command left running on a server would outlive the process: ends
    // them (and tells their servers) before the process goes.
    builder.before_exit([handle = builder.handle()] {
        if (AppState* state = handle.state<AppState>()) state->sessions.close_for_exit(kExitGraceMs);
    });
    // 7. The compiled context, built on a thread of its own.
    platform::AppContext context = context_thread_main(embedded_assets(), options.build_context);
    // 8. The application.
    builder.module_gate(context.permissions.gate ? context.permissions.gate : permissions::compiled_gate());
    auto application = std::move(builder).build(app_spec_from_context(context, options.automation));
    if (!application.is_ok()) fatal_exit("fatal: running the application failed: " + application.message());
    // 9. The event loop; the window "main" is created once it runs.
    application.value()->run();
}

void application_main(bool automation) {
    run_application(StartOptions{automation, [](const platform::AssetTable& assets) { return build_app_context(assets); }});
}

}  // namespace app
