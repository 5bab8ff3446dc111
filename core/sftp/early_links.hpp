#pragma once
// Links opened ahead of need. A transfer that knows from the start that it
// will spread over more connections (an upload of one big file) starts them
// as soon as the server has accepted its first connection, instead of after
// that one is ready: setting up a connection takes the server tens of
// milliseconds. Starting after that accept keeps the first connection first
// in line on a server that admits only a few at a time (sshd's MaxStartups).
// They log in only once the first connection has: a wrong password or key
// is tried once, not once per connection.

#include <future>
#include <memory>

#include "core/sftp/sftp_link.hpp"
#include "core/ssh/connection_config.hpp"

namespace core::sftp {

class EarlyLinks {
public:
    // Prepares `count` links with `config`; nothing is opened yet.
    EarlyLinks(core::ssh::ConnectionConfig config, int count);
    // Links still waiting give up (as if the first login had failed); then
    // waits for every opening; links nobody took are closed.
    ~EarlyLinks();
    EarlyLinks(const EarlyLinks&) = delete;
    EarlyLinks& operator=(const EarlyLinks&) = delete;

    // Starts the openings, each on a thread of its own; each waits after
    // its host-key check until first_login(). Once only.
    void start();

    // How the transfer's first connection fared: on success the waiting
    // links go on to authenticate, on failure they give up. Once only.
    void first_login(bool succeeded);

    // An opener that hands out the early links first (waiting for one that
    // is still opening), then opens new ones. Any thread; it must not be
    // called after this object is gone.
    OpenLink opener();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace core::sftp
