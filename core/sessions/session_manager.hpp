#pragma once
// Live SSH connections and interactive shells, keyed by session identifier.
//
// Locking: `sessions` and `shells` each have a map lock held only to look up,
// insert or remove (never across network work or while waiting for an entry
// lock). Each stored entry has its own PoisonableMutex; a job on an entry
// holds it for the whole operation, so operations on one connection run one
// at a time. Only disconnect_all holds both map locks (sessions, then shells).
//
// All member functions are thread-safe and may block (network work); call
// them from worker threads, never from the GTK main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/common/events.hpp"
#include "core/common/result.hpp"
#include "core/sessions/poisonable_mutex.hpp"
#include "core/ssh/connection.hpp"
#include "core/ssh/connection_config.hpp"
#include "core/ssh/remote_command.hpp"
#include "core/ssh/shell_channel.hpp"
#include "core/ssh/shell_session.hpp"
#include "core/ssh/stop_signal.hpp"

namespace core::sessions {

using core::ssh::ConnectionConfig;
using core::ssh::RemoteCommandResult;

// One stored, authenticated connection with the settings that opened it.
// Fields never change after it is made.
struct SessionEntry {
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    std::optional<std::string> private_key;  // the key that authenticated; absent for password/agent
    std::optional<std::string> password;
    std::unique_ptr<core::ssh::SshConnection> session;  // blocking, 30,000 ms time-out
};

// An entry behind its own lock. Take the lock before touching the session:
//   auto guard = cell->mutex.lock();
//   if (!guard) return guard.error();      // "Poison"
//   LIBSSH2_SESSION* s = cell->entry.session->session();
// The settings fields never change, so they are read without the lock: a
// command that runs for hours must not hold up a shell that needs them.
struct EntryCell {
    explicit EntryCell(SessionEntry e) : entry(std::move(e)) {}
    PoisonableMutex mutex;
    SessionEntry entry;
    // Raised when the entry leaves the store (disconnect-all, replacement,
    // a closing application): the running command ends at once and queued
    // ones refuse to start. SFTP jobs on the entry finish their work.
    core::ssh::StopSignal closed;
    // Set by a job that saw the connection's transport fail; the next
    // lookup drops the entry.
    std::atomic<bool> has_failed_transport{false};
};
using EntryHandle = std::shared_ptr<EntryCell>;

class SessionManager {
public:
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Opens the command session and the "{id}_sftp" session in parallel;
    // stores the first under id and, when it also succeeded, the second under
    // id + "_sftp". Fails with the main connection's error.
    core::Result<void> connect(const std::string& id, const ConnectionConfig& config);

    // The stored settings of id, else of "main-connection". Errors:
    // "Session not found", "Poison".
    core::Result<ConnectionConfig> get_connection_config(const std::string& id);

    // Runs one command on the entry of id (or, for "x_aux" not stored, "x").
    // Errors: "Session not found", "Session not found even after fallback",
    // "Poison", and the execution's own.
    core::Result<RemoteCommandResult> execute_command(const std::string& id, const std::string& command,
                                                      const std::optional<std::string>& stdin_text = {});

    // Empties both maps at once; a command running on a stored connection is
    // ended (it fails with "Command cancelled: the session was closed"), the
    // connections get a disconnect message in the background (after any
    // running job on them), shells get Close.
    void disconnect_all();

    // For a closing application: disconnect_all, then waits up to `timeout`
    // for the ended commands to have told their servers (SIGHUP, channel
    // close), since the process ends right after and a remote command left
    // without a terminal would run on.
    void close_for_exit(std::chrono::milliseconds timeout);

    // File operations: the entry of id + "_sftp", else of id, looked up under
    // one hold of the sessions lock; an entry whose transport failed is
    // dropped instead. Error: "Session not found".
    core::Result<EntryHandle> find_file_session(const std::string& id);

    // The entry stored under exactly this id, if any.
    std::optional<EntryHandle> find_exact(const std::string& id);
    std::size_t session_count();
    std::size_t shell_count();

    // Shells (each on a detached thread with its own connection).
    // With `emit_counted`, output events go through it and the shell stops
    // reading while too much of its output waits for the page.
    core::Result<void> open_shell(const std::string& id, std::uint32_t cols, std::uint32_t rows,
                                  core::EmitFn emit, core::CountedEmitFn emit_counted = {});
    core::Result<void> write_to_shell(const std::string& id, std::string bytes);
    void resize_shell(const std::string& id, std::uint32_t cols, std::uint32_t rows);
    void close_shell(const std::string& id);

    // Test seams. The opener makes one entry (second argument: true for the
    // "_sftp" attempt); the default is open_ssh_session, and an empty opener
    // puts the default back. Exec options tune the keepalive of remote commands.
    using Opener = std::function<core::Result<SessionEntry>(const ConnectionConfig&, bool is_file_session)>;
    void set_opener_for_tests(Opener opener);
    void set_exec_options_for_tests(core::ssh::ExecOptions options);
    // Keepalive timing of shells opened afterwards (a test of a dead link
    // cannot wait a minute).
    void set_shell_keepalive_for_tests(core::ssh::ShellKeepalive keepalive);

private:
    std::mutex m_sessions_mutex;
    std::unordered_map<std::string, EntryHandle> m_sessions;
    std::mutex m_shells_mutex;
    std::unordered_map<std::string, core::ssh::ShellSender> m_shells;
    Opener m_opener;
    core::ssh::ExecOptions m_exec_options;
    core::ssh::ShellKeepalive m_shell_keepalive;
};

// Disconnect jobs and shell threads run detached. Waits until none is left
// (or the time-out passes; false then). For an orderly end of a process that
// runs its exit handlers, such as a test: a job still inside libssh2 while
// OpenSSL's exit handlers run would crash.
bool wait_for_background_jobs(std::chrono::milliseconds timeout);

// The blocking job behind connect: connect_and_authenticate, then an entry
// whose private_key is the key path that authenticated.
core::Result<SessionEntry> open_ssh_session(const ConnectionConfig& config);

}  // namespace core::sessions
