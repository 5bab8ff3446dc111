#pragma once
// The one piece of managed state: created once at start-up, lives until the
// process ends, and is handed to every command that needs it.

#include "core/sessions/session_manager.hpp"

namespace app {

struct AppState {
    core::sessions::SessionManager sessions;
};

}  // namespace app
