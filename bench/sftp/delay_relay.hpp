#pragma once
// A loopback TCP relay that holds each direction's data for a fixed time,
// adding round-trip time without a queueing discipline in the kernel.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace bench {

class DelayRelay {
public:
    // Listens on 127.0.0.1 (ephemeral port) and forwards to 127.0.0.1:target.
    DelayRelay(std::uint16_t target_port, std::chrono::microseconds one_way_delay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    void accept_loop();

    std::uint16_t m_target;
    std::chrono::microseconds m_delay;
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
};

}  // namespace bench
