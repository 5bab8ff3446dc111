/*
 * Keeps one map of stored connections and one of shell senders, and runs connects, commands and
 * shells against them. A job copies an entry's shared pointer under the map lock, releases that
 * lock, and then takes the entry's own lock for network work, so a slow host does not block
 * lookups. An entry that leaves the map has its closed signal raised to end its running command,
 * and the last holder of the pointer frees it. A shell takes its settings from a stored entry but
 * runs on a detached thread, reached through its sender. Detached threads are counted so that
 * shutdown can wait for them.
 */
#include "core/sessions/session_manager.hpp"

#include <condition_variable>
#include <vector>
#include <future>
#include <thread>

#include "core/ssh/console.hpp"
#include "core/ssh/ssh_error.hpp"
#include "core/ssh/shell_session.hpp"

namespace core::sessions {

using core::ssh::console_line;

namespace {

// Fallback key of get_connection_config, which lets a shell open under an id that has no
// connection of its own.
constexpr const char* kMainConnection = "main-connection";

// Runs a blocking job; an exception escaping it becomes the job's error (the
// entry guard it unwinds through poisons that entry).
template <class T, class F>
core::Result<T> run_job(F&& job) {
    try {
        return job();
    } catch (const std::exception& e) {
        return core::make_error(std::string("task failed: ") + e.what());
    } catch (...) {
        return core::make_error("task failed: unknown error");
    }
}

// Detached work still running (disconnect jobs, shell threads).
struct BackgroundJobs {
    std::mutex mutex;
    std::condition_variable idle;
    // Guarded by mutex; reaching zero wakes the waiters on idle.
    std::size_t running = 0;
};
BackgroundJobs& background_jobs() {
    static BackgroundJobs* jobs = new BackgroundJobs;  // never destroyed: detached threads use it
    return *jobs;
}

// Counts one detached job from before its thread starts to its end.
class BackgroundJobToken {
public:
    // Runs in the launching thread. If the count rose inside the new thread instead,
    // wait_for_background_jobs could see zero before that thread had run at all.
    BackgroundJobToken() {
        std::lock_guard lock(background_jobs().mutex);
        ++background_jobs().running;
    }
    ~BackgroundJobToken() {
        // A moved-from token no longer counts. The token is moved along with its lambda on the way
        // into the thread, yet the count must drop just once.
        if (!m_active) return;
        std::lock_guard lock(background_jobs().mutex);
        if (--background_jobs().running == 0) background_jobs().idle.notify_all();
    }
    BackgroundJobToken(BackgroundJobToken&& other) noexcept : m_active(std::exchange(other.m_active, false)) {}
    BackgroundJobToken(const BackgroundJobToken&) = delete;
    BackgroundJobToken& operator=(const BackgroundJobToken&) = delete;
    BackgroundJobToken& operator=(BackgroundJobToken&&) = delete;

private:
    bool m_active = true;
};

// Removes `cell` from `sessions` under `id` if it is still the stored one:
// an entry whose transport failed answers nothing any more, so the next call
// should find no session (and reconnect) instead of a transport code.
void drop_if_stored(std::mutex& mutex, std::unordered_map<std::string, EntryHandle>& sessions,
                    const std::string& id, const EntryHandle& cell) {
    EntryHandle dropped;  // released after the lock
    std::lock_guard lock(mutex);
    auto it = sessions.find(id);
    // After a reconnect the id may already hold a newer cell. Comparing the pointers keeps a late
    // failure of the old connection from removing the new one.
    if (it == sessions.end() || it->second != cell) return;
    dropped = std::move(it->second);
    sessions.erase(it);
    dropped->closed.raise();
}

void disconnect_session(const EntryHandle& cell) {
    auto guard = cell->mutex.lock();  // waits behind a running command
    if (!guard) return;               // a poisoned entry is skipped
    if (cell->entry.session) cell->entry.session->send_disconnect("Disconnect All");
}

}  // namespace

bool wait_for_background_jobs(std::chrono::milliseconds timeout) {
    std::unique_lock lock(background_jobs().mutex);
    // The predicate is tested before the first sleep and after each wake-up, so this returns true
    // at once when nothing runs, and a zero timeout makes it a plain check.
    return background_jobs().idle.wait_for(lock, timeout, [] { return background_jobs().running == 0; });
}

core::Result<SessionEntry> open_ssh_session(const ConnectionConfig& config) {
    auto connected = core::ssh::connect_and_authenticate(config);
    if (!connected) return connected.error();
    SessionEntry entry;
    entry.host = config.host;
    entry.port = config.port;
    entry.username = config.username;
    entry.private_key = std::move(connected.value().key_path);
    entry.password = config.password;
    entry.session = std::move(connected.value().connection);
    return entry;
}

namespace {
// Adapts open_ssh_session to the Opener signature. Command and file connections are opened the
// same way, so the flag is dropped.
core::Result<SessionEntry> open_real_session(const ConnectionConfig& config, bool) { return open_ssh_session(config); }
}  // namespace

SessionManager::SessionManager() : m_opener(open_real_session) {}

SessionManager::~SessionManager() = default;

void SessionManager::set_opener_for_tests(Opener opener) {
    // Calling an empty std::function throws, so m_opener must hold a callable at all times.
    m_opener = opener ? std::move(opener) : Opener(open_real_session);
}
void SessionManager::set_exec_options_for_tests(core::ssh::ExecOptions options) { m_exec_options = options; }
void SessionManager::set_shell_keepalive_for_tests(core::ssh::ShellKeepalive keepalive) {
    m_shell_keepalive = keepalive;
}

core::Result<void> SessionManager::connect(const std::string& id, const ConnectionConfig& config) {
    console_line("[Manager] Connecting to " + config.host + "... (Concurrent)");
    // run_job sits inside the asynchronous call, so an exception from the opener arrives as an
    // error result and does not come out of get().
    const auto attempt = [this](ConnectionConfig settings, bool is_file_session) {
        return run_job<SessionEntry>([&] { return m_opener(settings, is_file_session); });
    };
    // Both connections are opened at once; each is awaited whatever the other gives.
    auto main_attempt = std::async(std::launch::async, attempt, config, false);
    auto file_attempt = std::async(std::launch::async, attempt, config, true);
    // Waiting in turn costs only as long as the slower attempt: connects of 3 s and 5 s take about
    // 5 s together, not 8 s.
    auto main_result = main_attempt.get();
    auto file_result = file_attempt.get();
    // Returning here leaves the map untouched, so an entry stored earlier under this id stays
    // usable after a failed reconnect.
    if (!main_result) return main_result.error();  // a file-session connection closes with file_result

    // Declared outside the locked block because dropping the last reference destroys a connection,
    // and that should not hold up lookups by other threads.
    EntryHandle replaced_main, replaced_file;  // released after the lock
    const auto end_commands = [](const EntryHandle& cell) {
        if (cell) cell->closed.raise();
    };
    {
        std::lock_guard lock(m_sessions_mutex);
        // For a new id, operator[] creates an empty handle, so replaced_main is null on a first
        // connect; end_commands skips null handles.
        auto& slot = m_sessions[id];
        replaced_main = std::move(slot);
        slot = std::make_shared<EntryCell>(std::move(main_result.value()));
        // Not fatal: with nothing stored under the "_sftp" key, find_file_session falls back to
        // the entry under id.
        if (!file_result) {
            console_line("[Manager] Warning: Failed to open dedicated SFTP session: " + file_result.message() +
                         ". Fallback to shared.");
        } else {
            auto& file_slot = m_sessions[id + "_sftp"];
            replaced_file = std::move(file_slot);
            file_slot = std::make_shared<EntryCell>(std::move(file_result.value()));
            console_line("[Manager] SFTP Dedicated Session established for " + id);
        }
    }
    // Raised once the new entries are in the map, so a caller whose command is ended here finds
    // the new connection on its next try.
    end_commands(replaced_main);
    end_commands(replaced_file);
    return {};
}

core::Result<ConnectionConfig> SessionManager::get_connection_config(const std::string& id) {
    EntryHandle cell;
    {
        std::lock_guard lock(m_sessions_mutex);
        auto it = m_sessions.find(id);
        if (it == m_sessions.end()) it = m_sessions.find(kMainConnection);
        if (it == m_sessions.end()) return core::make_error("Session not found");
        cell = it->second;
    }
    // No entry lock: the fields are fixed at connect time, and a command may
    // hold the lock without end.
    if (cell->mutex.is_poisoned()) return core::make_error("Poison");
    // The reference stays valid even if the entry leaves the map meanwhile, because cell shares
    // ownership. The caller gets copies of the fields.
    const SessionEntry& entry = cell->entry;
    return ConnectionConfig{entry.host, entry.port, entry.username, entry.private_key, entry.password};
}

core::Result<RemoteCommandResult> SessionManager::execute_command(const std::string& id,
                                                                  const std::string& command,
                                                                  const std::optional<std::string>& stdin_text) {
    EntryHandle cell;
    // The key under which the entry is really found, needed later to remove the right one: when
    // "x_aux" is served by "x", this becomes "x".
    std::string stored_id = id;
    {
        std::lock_guard lock(m_sessions_mutex);
        auto it = m_sessions.find(id);
        if (it == m_sessions.end()) {
            constexpr std::string_view kAux = "_aux";
            // The length is tested first because the subtraction would wrap around for ids shorter
            // than 4 characters. "db_aux" has 6, its last 4 match the suffix, and "db" is looked
            // up.
            if (id.size() < kAux.size() || id.compare(id.size() - kAux.size(), kAux.size(), kAux) != 0) {
                return core::make_error("Session not found");
            }
            stored_id = id.substr(0, id.size() - kAux.size());
            it = m_sessions.find(stored_id);
            if (it == m_sessions.end()) return core::make_error("Session not found even after fallback");
        }
        cell = it->second;
    }
    const auto options = m_exec_options;
    bool transport_failed = false;
    auto result = run_job<RemoteCommandResult>([&]() -> core::Result<RemoteCommandResult> {
        auto guard = cell->mutex.lock();
        if (!guard) return guard.error();
        auto ran = core::ssh::execute_remote_command(*cell->entry.session, command, stdin_text, options, &cell->closed);
        // Examined while the entry lock is still held, before another job can use the same
        // session. A command that fails over a working transport leaves the entry stored.
        transport_failed = !ran && core::ssh::has_failed_transport(cell->entry.session->session(), cell->entry.session->socket_fd());
        return ran;
    });
    // The lambda has released the entry lock by now, so the map lock is not taken while holding
    // it.
    if (transport_failed) drop_if_stored(m_sessions_mutex, m_sessions, stored_id, cell);
    return result;
}

void SessionManager::disconnect_all() {
    std::lock_guard sessions_lock(m_sessions_mutex);
    auto taken = std::move(m_sessions);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    m_sessions.clear();
    for (auto& [id, cell] : taken) {
        cell->closed.raise();  // a running command ends now, before the disconnect job waits for it
        // Fire and forget; the job keeps the entry alive until it is done.
        try {
            // The token is created before the thread starts. If the start fails, destroying the
            // lambda takes its count back and releases the handle.
            std::thread([cell = std::move(cell), token = BackgroundJobToken()] { disconnect_session(cell); })
                .detach();
        } catch (const std::system_error&) {
            // No thread: the entry closes without a disconnect message.
        }
    }
    // Taken while the sessions lock is still held. Code that took these two locks in the opposite
    // order could deadlock with this function.
    std::lock_guard shells_lock(m_shells_mutex);
    auto shells = std::move(m_shells);
    m_shells.clear();
    for (auto& [id, sender] : shells) sender.send(core::ssh::ShellMessage::make_close());
}

void SessionManager::close_for_exit(std::chrono::milliseconds timeout) {
    disconnect_all();
    // The disconnect jobs run once the ended commands have let go of their
    // entries; shells end on Close.
    wait_for_background_jobs(timeout);
}

core::Result<EntryHandle> SessionManager::find_file_session(const std::string& id) {
    // One call can drop two entries: a failed "_sftp" entry, then a failed one under the plain id.
    std::vector<EntryHandle> dropped;  // released after the lock
    std::lock_guard lock(m_sessions_mutex);
    // An entry whose transport failed in an earlier file job leaves the store here.
    const auto find_live = [&](const std::string& key) {
        auto it = m_sessions.find(key);
        if (it != m_sessions.end() && it->second->has_failed_transport.load()) {
            it->second->closed.raise();
            // The handle is moved out before the erase, so erasing does not destroy the connection
            // under the lock.
            dropped.push_back(std::move(it->second));
            m_sessions.erase(it);
            it = m_sessions.end();
        }
        return it;
    };
    auto it = find_live(id + "_sftp");
    if (it == m_sessions.end()) it = find_live(id);
    if (it == m_sessions.end()) return core::make_error("Session not found");
    return it->second;
}

// Unlike find_file_session, this returns the entry even when has_failed_transport is set, and
// tries no other key.
std::optional<EntryHandle> SessionManager::find_exact(const std::string& id) {
    std::lock_guard lock(m_sessions_mutex);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return std::nullopt;
    return it->second;
}

std::size_t SessionManager::session_count() {
    std::lock_guard lock(m_sessions_mutex);
    return m_sessions.size();
}

// Counts stored senders, not running threads: a shell that ended by itself stays counted until a
// failed send, a close or a replacement removes its sender.
std::size_t SessionManager::shell_count() {
    std::lock_guard lock(m_shells_mutex);
    return m_shells.size();
}

core::Result<void> SessionManager::open_shell(const std::string& id, std::uint32_t cols, std::uint32_t rows,
                                              core::EmitFn emit, core::CountedEmitFn emit_counted) {
    {
        std::lock_guard lock(m_shells_mutex);
        auto it = m_shells.find(id);
        if (it != m_shells.end()) {
            // From here on the old shell is gone, even if the new one then fails to start.
            auto old = std::move(it->second);
            m_shells.erase(it);
            console_line("[Manager] Closing existing shell '" + id + "' for fresh session.");
            old.send(core::ssh::ShellMessage::make_close());
        }
    }
    // The shells lock must be released before this call, which takes the sessions lock;
    // disconnect_all takes the two the other way round.
    auto config = get_connection_config(id);
    if (!config) return config.error();

    auto [sender, receiver] = core::ssh::make_shell_channel();
    core::ssh::ShellStartReport report;
    // The future is taken before the report moves into the thread, which answers through it.
    auto started = report.get_future();
    try {
        // std::thread keeps its own copies of the arguments and passes them on as rvalues, so
        // nothing refers to this stack frame after the return. The token lives in the callable and
        // counts the shell until its thread is done.
        std::thread([token = BackgroundJobToken()](auto&&... args) { core::ssh::run_shell_session(std::move(args)...); },
                    id, std::move(config.value()), cols, rows, std::move(receiver), std::move(report), std::move(emit),
                    std::move(emit_counted), m_shell_keepalive)
            .detach();
    } catch (const std::system_error&) {
        return core::make_error("Shell thread failed");
    }
    std::optional<std::string> outcome;
    try {
        // An empty outcome means the shell started; text is the reason it did not. If the report
        // is destroyed unanswered, get() throws, and the handler below turns that into an error.
        outcome = started.get();  // no time-out: the thread caps its own start
    } catch (const std::future_error&) {
        return core::make_error("Shell thread failed");
    }
    if (outcome) return core::make_error("Shell failed: " + *outcome);
    std::lock_guard lock(m_shells_mutex);
    // The sender is stored only after a reported start, so write_to_shell cannot reach a shell
    // that is still connecting.
    m_shells.insert_or_assign(id, std::move(sender));
    return {};
}

core::Result<void> SessionManager::write_to_shell(const std::string& id, std::string bytes) {
    std::lock_guard lock(m_shells_mutex);
    auto it = m_shells.find(id);
    if (it == m_shells.end()) return core::make_error("Session not found");
    // A failed send means the shell no longer receives. Removing its sender here makes the next
    // write report "Session not found".
    if (!it->second.send(core::ssh::ShellMessage::make_data(std::move(bytes)))) {
        m_shells.erase(it);
        return core::make_error("Shell session disconnected");
    }
    return {};
}

void SessionManager::resize_shell(const std::string& id, std::uint32_t cols, std::uint32_t rows) {
    std::lock_guard lock(m_shells_mutex);
    auto it = m_shells.find(id);
    if (it == m_shells.end()) return;
    // The caller is not told about a shell that has ended; the stale sender is just removed.
    if (!it->second.send(core::ssh::ShellMessage::make_resize(cols, rows))) m_shells.erase(it);
}

// Does not wait for the shell to end: the thread finishes by itself after Close, and its token
// keeps it counted until then. An unknown id is ignored, so closing twice is harmless.
void SessionManager::close_shell(const std::string& id) {
    std::lock_guard lock(m_shells_mutex);
    auto it = m_shells.find(id);
    if (it == m_shells.end()) return;
    auto sender = std::move(it->second);
    m_shells.erase(it);
    sender.send(core::ssh::ShellMessage::make_close());
}

}  // namespace core::sessions
