#pragma once
// Maps the compiled context onto what the window layer builds.

#include "platform/config/app_config.hpp"
#include "platform/gtk/application.hpp"

namespace app {

// The windows marked for creation, the website-data identifier and the app
// scheme's source (the context's asset table). `context` must outlive the
// result's asset source (it lives until the process ends).
platform::AppSpec app_spec_from_context(const platform::AppContext& context, bool automation);

}  // namespace app
