/*
 * Passes messages from any number of senders to one receiver through a mutex-guarded deque in a
 * shared state, with an eventfd as the wake-up. Senders count themselves in and out of that state,
 * and the receiver marks itself gone, so each side can tell when the other has ended. The
 * descriptor closes with the last handle.
 */
#include "core/ssh/shell_channel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>

namespace core::ssh {

struct ShellQueueState {
    ShellQueueState() : event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ShellQueueState() {
        if (event_fd >= 0) ::close(event_fd);
    }
    void wake() const {
        const std::uint64_t one = 1;
        if (event_fd < 0) return;
        // The counter adds up, so three sends before a read leave one readable event, not three.
        [[maybe_unused]] const auto n = ::write(event_fd, &one, sizeof one);
    }

    mutable std::mutex mutex;
    std::deque<ShellMessage> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    int event_fd;
};

ShellSender::ShellSender(std::shared_ptr<ShellQueueState> state) : m_state(std::move(state)) {
    std::lock_guard lock(m_state->mutex);
    ++m_state->senders;
}

ShellSender::ShellSender(const ShellSender& other) : m_state(other.m_state) {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    ++m_state->senders;
}

ShellSender& ShellSender::operator=(const ShellSender& other) {
    if (this == &other) return *this;
    // Counts the new sender before the old one is released, so assigning between senders of one
    // queue never drops its count to zero.
    ShellSender copy(other);
    *this = std::move(copy);
    return *this;
}

ShellSender::ShellSender(ShellSender&& other) noexcept : m_state(std::move(other.m_state)) {}

ShellSender& ShellSender::operator=(ShellSender&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ShellSender::~ShellSender() { release(); }

void ShellSender::release() {
    if (!m_state) return;
    bool last;
    {
        std::lock_guard lock(m_state->mutex);
        last = --m_state->senders == 0;
    }
    // Woken after unlocking, so the receiver does not run straight into a held mutex.
    if (last) m_state->wake();
    m_state.reset();
}

bool ShellSender::send(ShellMessage message) const {
    if (!m_state) return false;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->receiver_alive) return false;
        m_state->queue.push_back(std::move(message));
    }
    m_state->wake();
    return true;
}

ShellReceiver::ShellReceiver(std::shared_ptr<ShellQueueState> state) : m_state(std::move(state)) {}

ShellReceiver::~ShellReceiver() {
    if (!m_state) return;
    std::lock_guard lock(m_state->mutex);
    m_state->receiver_alive = false;
    m_state->queue.clear();
}

ShellReceiver::Status ShellReceiver::try_recv(ShellMessage& out) {
    std::lock_guard lock(m_state->mutex);
    // The queue comes before the sender count: messages left by departed senders are still
    // delivered.
    if (!m_state->queue.empty()) {
        out = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return Status::Message;
    }
    return m_state->senders == 0 ? Status::Disconnected : Status::Empty;
}

bool ShellReceiver::has_queued() const {
    std::lock_guard lock(m_state->mutex);
    // Also true once no sender is left, so a caller checking before it sleeps goes on to collect
    // Disconnected.
    return !m_state->queue.empty() || m_state->senders == 0;
}

int ShellReceiver::wait_fd() const { return m_state->event_fd; }

// Clear before draining with try_recv until Empty; clearing afterwards could swallow the wake-up
// of a message that arrived in between.
void ShellReceiver::wait_fd_clear() {
    std::uint64_t value = 0;
    [[maybe_unused]] auto n = ::read(m_state->event_fd, &value, sizeof value);
}

std::pair<ShellSender, ShellReceiver> make_shell_channel() {
    auto state = std::make_shared<ShellQueueState>();
    return {ShellSender(state), ShellReceiver(state)};
}

}  // namespace core::ssh
