/*
 * Pairs an atomic flag with an eventfd, so a thread sleeping in poll wakes when another thread
 * sets the flag.
 */
#include "core/ssh/stop_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace core::ssh {

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0) ::close(m_fd);
}

void StopSignal::raise() {
    // The first raise alone passes here, so the eventfd is written once.
    if (m_raised.exchange(true)) return;
    if (m_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);  // never read back: stays readable
}

}  // namespace core::ssh
