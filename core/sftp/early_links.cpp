#include "core/sftp/early_links.hpp"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace core::sftp {

struct EarlyLinks::State {
    core::ssh::ConnectionConfig config;
    int count = 0;
    std::promise<bool> login;
    std::shared_future<bool> logged_in = login.get_future().share();
    bool told = false;  // first_login() or the destructor has set `login`
    OpenLink open_more;
    std::mutex mutex;
    std::vector<std::future<core::Result<SftpLink>>> pending;  // guarded by `mutex`
    std::size_t taken = 0;                                      // guarded by `mutex`
};

EarlyLinks::EarlyLinks(core::ssh::ConnectionConfig config, int count) : m_state(std::make_unique<State>()) {
    m_state->config = std::move(config);
    m_state->count = count;
    m_state->open_more = link_opener(m_state->config);
}

void EarlyLinks::start() {
    core::ssh::ConnectSteps steps;
    steps.may_authenticate = [logged_in = m_state->logged_in] { return logged_in.get(); };
    const OpenLink open_early = link_opener(m_state->config, std::move(steps));
    std::lock_guard lock(m_state->mutex);
    try {
        for (int i = 0; i < m_state->count; ++i) m_state->pending.push_back(std::async(std::launch::async, open_early));
    } catch (const std::system_error&) {
        // No thread to be had: the transfer does with the links it has.
    }
}

EarlyLinks::~EarlyLinks() {
    if (!m_state->told) first_login(false);
    std::vector<std::future<core::Result<SftpLink>>> left;
    {
        std::lock_guard lock(m_state->mutex);
        left.swap(m_state->pending);
    }
    // Each future from std::async waits here for its thread; a link nobody
    // took closes with its result.
}

void EarlyLinks::first_login(bool succeeded) {
    m_state->told = true;
    m_state->login.set_value(succeeded);
}

OpenLink EarlyLinks::opener() {
    State* state = m_state.get();
    return [state]() -> core::Result<SftpLink> {
        std::future<core::Result<SftpLink>> early;
        {
            std::lock_guard lock(state->mutex);
            if (state->taken < state->pending.size()) early = std::move(state->pending[state->taken++]);
        }
        if (early.valid()) return early.get();
        return state->open_more();
    };
}

}  // namespace core::sftp
