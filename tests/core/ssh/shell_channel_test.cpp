// The shell message queue: order, disconnection in both directions.

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "core/ssh/shell_channel.hpp"

namespace {

using core::ssh::ShellMessage;
using core::ssh::ShellReceiver;

// Moving each sender into a scoped local destroys it at the closing brace. While `sender` still
// lives, the drained queue answers Empty; Disconnected comes only once the second one has gone
// too.
TEST(ShellChannel, DeliversInOrderThenReportsDisconnectedWhenTheLastSenderGoes) {
    auto [sender, receiver] = core::ssh::make_shell_channel();
    auto copy = sender;
    EXPECT_TRUE(sender.send(ShellMessage::make_data("a")));
    EXPECT_TRUE(copy.send(ShellMessage::make_resize(80, 24)));
    { auto gone = std::move(copy); }
    ShellMessage m;
    ASSERT_EQ(receiver.try_recv(m), ShellReceiver::Status::Message);
    EXPECT_EQ(m.data, "a");
    ASSERT_EQ(receiver.try_recv(m), ShellReceiver::Status::Message);
    EXPECT_EQ(m.kind, ShellMessage::Kind::Resize);
    EXPECT_EQ(receiver.try_recv(m), ShellReceiver::Status::Empty);
    { auto last = std::move(sender); }
    EXPECT_EQ(receiver.try_recv(m), ShellReceiver::Status::Disconnected);
    // The wait descriptor woke for the sends and the departure.
    pollfd p{receiver.wait_fd(), POLLIN, 0};
    // With a timeout of 0, poll only looks at the present state, and wait_fd_clear has not been
    // called before it.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
}

TEST(ShellChannel, SendsFailOnceTheReceiverIsGone) {
    auto channel = core::ssh::make_shell_channel();
    auto sender = channel.first;
    { ShellReceiver gone = std::move(channel.second); }
    // The receiver was moved out of the pair and destroyed, so send reports the loss by its
    // result.
    EXPECT_FALSE(sender.send(ShellMessage::make_close()));
}

TEST(ShellChannel, WaitDescriptorWakesAWaitingReceiver) {
    auto [sender, receiver] = core::ssh::make_shell_channel();
    // The thread owns its own copy of the sender. The 50 ms normally let the main thread reach
    // poll first.
    std::thread later([s = sender] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.send(ShellMessage::make_data("x"));
    });
    pollfd p{receiver.wait_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    // Clearing comes before reading, so that a send arriving in between raises the descriptor
    // again.
    receiver.wait_fd_clear();
    ShellMessage m;
    EXPECT_EQ(receiver.try_recv(m), ShellReceiver::Status::Message);
    later.join();
}

}  // namespace
