#pragma once
// Start-up of the Tessaron executable.

#include "apps/desktop/src/startup/context_thread.hpp"

namespace app {

struct StartOptions {
    // Test builds only: accept WebDriver automation.
    bool automation = false;
    // Builds the compiled context; the program's own build_app_context
    // unless a test build swaps it.
    ContextBuilder build_context;
};

// Puts the application together and runs it; never returns. The process
// ends with status 0 when the window closes and 101 on a fatal start-up
// failure. Main thread.
[[noreturn]] void run_application(StartOptions options);

// The program's entry: run_application with the compiled defaults.
[[noreturn]] void application_main(bool automation = false);

}  // namespace app
