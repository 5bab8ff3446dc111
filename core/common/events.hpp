#pragma once
// How core code pushes an event to the interface without knowing the window
// system: the application hands it a function that broadcasts to every page.
// The function must be callable from any thread.

#include <functional>
#include <string>

#include "core/common/json.hpp"

namespace core {

using EmitFn = std::function<void(const std::string& event, const Json& payload)>;

}  // namespace core
