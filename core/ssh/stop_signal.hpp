#pragma once
// A one-way "stop now" for the thread that owns a connection, raised from any
// other thread. The owner polls fd() beside its socket, so a raise wakes its
// wait at once; the owner then ends its own channel, so no libssh2 handle is
// ever touched by the raising thread.

#include <atomic>

namespace core::ssh {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Any thread; idempotent; never blocks.
    void raise();
    // Any thread.
    bool is_raised() const { return m_raised.load(); }
    // Readable once raised, and stays so. -1 when no descriptor could be
    // made; the owner then notices the raise at its next poll time-out.
    int fd() const { return m_fd; }

private:
    std::atomic<bool> m_raised{false};
    int m_fd;
};

}  // namespace core::ssh
