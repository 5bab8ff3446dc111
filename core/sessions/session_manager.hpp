#pragma once
// Live SSH connections and interactive shells, keyed by session identifier.
// Filled in by the SSH core; this is the empty manager start-up registers.

namespace core::sessions {

class SessionManager {
public:
    SessionManager() = default;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;
};

}  // namespace core::sessions
