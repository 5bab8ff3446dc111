/*
 * Accepts loopback connections, opens a matching connection to the target port for each, and
 * copies bytes both ways with a fixed delay. Each direction is a pump: a reader stamps chunks with
 * a due time and a writer sends them when that time comes, the two sharing a queue under a mutex.
 * Connections run on detached threads that hold copies of what they need, so they can outlast the
 * relay object. The destructor stops only the accepting thread.
 */
#include "bench/sftp/delay_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// One direction: a reader stamps each chunk, a writer sends it when due.
void pump(int from, int to, std::chrono::microseconds delay) {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Chunk> queue;
    bool closed = false;

    // Only this thread removes chunks, so the front it looked at is still the front after the
    // sleep. It sleeps unlocked so the reader can go on stamping: chunks read at 0 and 1 ms with a
    // 12.5 ms delay leave at 12.5 and 13.5 ms, not one full delay apart.
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return closed || !queue.empty(); });
            // An empty queue here means the input has closed and everything read has been sent;
            // only then is the end of the stream passed on.
            if (queue.empty()) break;
            const auto due = queue.front().due;
            lock.unlock();
            std::this_thread::sleep_until(due);
            lock.lock();
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            std::size_t done = 0;
            while (done < chunk.bytes.size()) {
                const ssize_t n = ::send(to, chunk.bytes.data() + done, chunk.bytes.size() - done, MSG_NOSIGNAL);
                // When the receiver is gone, shutting down the source's read side makes the
                // blocked recv return, so the reader ends and can join this thread.
                if (n <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    std::string buf(256 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        std::lock_guard lock(mutex);
        queue.push_back({Clock::now() + delay, buf.substr(0, static_cast<std::size_t>(n))});
        ready.notify_one();
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep.
        closed = true;
        ready.notify_one();
    }
    // The writer uses this function's locals by reference and must finish before they are
    // destroyed.
    writer.join();
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

DelayRelay::DelayRelay(std::uint16_t target_port, std::chrono::microseconds one_way_delay)
    : m_target(target_port), m_delay(one_way_delay) {
    // The port in addr stays 0, so the kernel picks a free one and getsockname reads it back.
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen_fd, 64) != 0 ||
        ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("relay: cannot listen");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, because the loop uses the listening socket set up above.
    m_acceptor = std::thread([this] { accept_loop(); });
}

DelayRelay::~DelayRelay() {
    // The flag comes first so the loop ends once it wakes; the descriptor is closed only after the
    // join, when nothing polls it any more.
    m_stop = true;
    ::shutdown(m_listen_fd, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listen_fd);
}

void DelayRelay::accept_loop() {
    while (!m_stop) {
        pollfd pfd{m_listen_fd, POLLIN, 0};
        // The 200 ms limit makes the loop look at m_stop regularly even when no client connects.
        if (::poll(&pfd, 1, 200) <= 0) continue;
        const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = connect_to(m_target);
        if (server < 0) {
            ::close(client);
            continue;
        }
        // Without TCP_NODELAY the kernel could hold back small segments and add to the chosen
        // delay.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const auto delay = m_delay;
        // Detached: a connection lives as long as its two ends.
        std::thread([client, server, delay] {
            // Each pump uses both sockets, so they are closed only after both directions have
            // ended.
            std::thread back([=] { pump(server, client, delay); });
            pump(client, server, delay);
            back.join();
            ::close(client);
            ::close(server);
        }).detach();
    }
}

}  // namespace bench
