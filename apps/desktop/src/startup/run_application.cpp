#include "apps/desktop/src/startup/run_application.hpp"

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
    builder.invoke_handler([emit = builder.handle().emitter()](platform::CallRecord&& call,
                                                               const platform::AppHandle& handle) {
        AppState* state = handle.state<AppState>();
        if (!state) return false;
        const DispatchContext ctx{*state, commands::AppContextRef{emit}, platform::TaskRuntime::global()};
        return dispatch_command(std::move(call), ctx);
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
