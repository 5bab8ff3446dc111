#pragma once
// Broadcasts named events with a JSON payload to every page. emit() may be
// called from any thread; events from one thread arrive in the order sent.

#include <string>

#include "core/common/json.hpp"

namespace platform {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const core::Json& payload) = 0;
};

}  // namespace platform
