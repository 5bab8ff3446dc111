#pragma once
// A blocking mutex that remembers a holder that failed: when a guard is
// destroyed while an exception unwinds through it, the mutex is poisoned and
// every later lock() reports "Poison" (and leaves it unlocked).

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/common/result.hpp"

namespace core::sessions {

class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_exceptions(other.m_exceptions) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (!m_owner) return;
            if (std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned = true;
            m_owner->m_mutex.unlock();
        }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex* owner) : m_owner(owner), m_exceptions(std::uncaught_exceptions()) {}
        PoisonableMutex* m_owner;
        int m_exceptions;
    };

    PoisonableMutex() = default;
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Waits for the mutex. Fails with "Poison" when a former holder failed.
    core::Result<Guard> lock() {
        m_mutex.lock();
        if (m_poisoned) {
            m_mutex.unlock();
            return core::make_error("Poison");
        }
        return Guard(this);
    }

    // Any thread, with or without the lock: answers without waiting for a holder.
    bool is_poisoned() const { return m_poisoned.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};  // written only by the holder
};

}  // namespace core::sessions
