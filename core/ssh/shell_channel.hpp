#pragma once
// The message queue from commands to one shell thread: unbounded, many
// senders, one receiver. A send fails once the receiver is gone; the
// receiver sees "disconnected" when the last sender is gone and the queue is
// empty. The receiver can also wait on a file descriptor that becomes
// readable whenever something was sent or the last sender left.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace core::ssh {

struct ShellMessage {
    enum class Kind { Data, Resize, Close };
    Kind kind = Kind::Close;
    std::string data;        // Data: bytes to write
    std::uint32_t cols = 0;  // Resize
    std::uint32_t rows = 0;

    static ShellMessage make_data(std::string bytes) { return {Kind::Data, std::move(bytes), 0, 0}; }
    static ShellMessage make_resize(std::uint32_t c, std::uint32_t r) { return {Kind::Resize, {}, c, r}; }
    static ShellMessage make_close() { return {Kind::Close, {}, 0, 0}; }
};

struct ShellQueueState;

// Copyable; thread-safe.
class ShellSender {
public:
    explicit ShellSender(std::shared_ptr<ShellQueueState> state);
    ShellSender(const ShellSender& other);
    ShellSender& operator=(const ShellSender& other);
    ShellSender(ShellSender&& other) noexcept;
    ShellSender& operator=(ShellSender&& other) noexcept;
    ~ShellSender();

    // False when the receiver is gone (the shell thread has ended).
    bool send(ShellMessage message) const;

private:
    void release();
    std::shared_ptr<ShellQueueState> m_state;
};

// Owned by the shell thread.
class ShellReceiver {
public:
    explicit ShellReceiver(std::shared_ptr<ShellQueueState> state);
    ShellReceiver(ShellReceiver&&) noexcept = default;
    ShellReceiver& operator=(ShellReceiver&&) noexcept = default;
    ShellReceiver(const ShellReceiver&) = delete;
    ShellReceiver& operator=(const ShellReceiver&) = delete;
    ~ShellReceiver();

    enum class Status { Message, Empty, Disconnected };
    // Takes at most one message without waiting.
    Status try_recv(ShellMessage& out);
    // True while messages are queued.
    bool has_queued() const;
    // Readable after a send or when the last sender left; wait_fd_clear()
    // resets it.
    int wait_fd() const;
    void wait_fd_clear();

private:
    std::shared_ptr<ShellQueueState> m_state;
};

std::pair<ShellSender, ShellReceiver> make_shell_channel();

}  // namespace core::ssh
