// SessionManager against a real sshd: the two parallel connects, lookups and
// their fall-backs, the entry lock (queueing, poison), replacement and
// disconnect-all.

#include <functional>
#include <future>

#include "core/sessions/session_manager.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

using core::sessions::EntryHandle;
using core::sessions::SessionEntry;
using core::sessions::SessionManager;
using Clock = std::chrono::steady_clock;

class SessionManagerTest : public SshTest {
public:
    void connect_main(SessionManager& manager) {
        auto connected = manager.connect("main-connection", key_config(server()->key_ed25519()));
        ASSERT_TRUE(connected.is_ok()) << connected.message();
    }
};

TEST_F(SessionManagerTest, ConnectStoresTheCommandAndFileSessions) {
    SessionManager manager;
    ConsoleCapture console;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    EXPECT_EQ(manager.session_count(), 2u);
    auto main = manager.find_exact("main-connection");
    auto file = manager.find_exact("main-connection_sftp");
    ASSERT_TRUE(main && file);
    EXPECT_NE(main->get(), file->get()) << "two separate connections";
    const std::vector<std::string> expected = {"[Manager] Connecting to 127.0.0.1... (Concurrent)",
                                               "[Manager] SFTP Dedicated Session established for main-connection"};
    EXPECT_EQ(console.lines(), expected);
    // File operations prefer the dedicated session, then the id itself.
    EXPECT_EQ(manager.find_file_session("main-connection").value().get(), file->get());
    EXPECT_EQ(manager.find_file_session("main-connection_sftp").value().get(), file->get());
    EXPECT_EQ(manager.find_file_session("other").message(), "Session not found");
}

TEST_F(SessionManagerTest, FailedConnectsStoreNothingAndKeepOlderEntries) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    const EntryHandle old_file = *manager.find_exact("main-connection_sftp");

    // A server cannot fail one of two parallel connects on demand: inject it.
    std::atomic<int> opened{0};
    manager.set_opener_for_tests([&](const core::ssh::ConnectionConfig& c, bool is_file) -> core::Result<SessionEntry> {
        if (is_file) return core::make_error("[Session(-18)] injected");
        ++opened;
        return core::sessions::open_ssh_session(c);
    });
    ConsoleCapture console;
    auto result = manager.connect("main-connection", key_config(server()->key_ed25519()));
    ASSERT_TRUE(result.is_ok()) << "the file session's failure is only a warning";
    EXPECT_EQ(console.count_containing(
                  "[Manager] Warning: Failed to open dedicated SFTP session: [Session(-18)] injected. Fallback to shared."),
              1u)
        << console.joined();
    EXPECT_EQ(manager.find_exact("main-connection_sftp")->get(), old_file.get()) << "the older _sftp entry stays";

    // Main fails while the file session succeeds: the error is the main one
    // and nothing is stored or replaced.
    const EntryHandle old_main = *manager.find_exact("main-connection");
    std::weak_ptr<core::ssh::SshConnection> dropped;
    manager.set_opener_for_tests([&](const core::ssh::ConnectionConfig& c, bool is_file) -> core::Result<SessionEntry> {
        if (!is_file) return core::make_error("TCP Connection failed: injected");
        return core::sessions::open_ssh_session(c);
    });
    result = manager.connect("main-connection", key_config(server()->key_ed25519()));
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.message(), "TCP Connection failed: injected");
    EXPECT_EQ(manager.find_exact("main-connection")->get(), old_main.get());
    EXPECT_EQ(manager.find_exact("main-connection_sftp")->get(), old_file.get());

    // An empty opener puts the real one back: a refused port is a real failure.
    manager.set_opener_for_tests(nullptr);
    const auto count = manager.session_count();
    auto config = key_config(server()->key_ed25519());
    config.port = closed_port();
    auto refused = manager.connect("x", config);
    EXPECT_EQ(refused.message(), "TCP Connection failed: Connection refused (os error 111)");
    EXPECT_EQ(manager.session_count(), count);
}

TEST_F(SessionManagerTest, ConnectionConfigLookupFallsBackToMainConnection) {
    SessionManager manager;
    auto missing = manager.get_connection_config("terminal");
    EXPECT_EQ(missing.message(), "Session not found");

    // Agent road with a failing agent: a default key authenticates, and its
    // full path is what the entry keeps.
    ::setenv("SSH_AUTH_SOCK", (home() / "none.sock").c_str(), 1);
    fs::create_directories(home() / ".ssh");
    fs::copy_file(server()->key_ecdsa(), home() / ".ssh" / "id_ecdsa");
    {
        ConsoleCapture console;
        ASSERT_TRUE(manager.connect("main-connection", agent_config()).is_ok());
        // Both parallel attempts walk the agent road and print their own lines.
        EXPECT_EQ(console.count_containing("[Auth] Attempting SSH agent authentication for user: "), 2u);
        EXPECT_EQ(console.count_containing("[Auth] \xE2\x9C\x93 Key file authentication succeeded with: id_ecdsa"), 2u);
    }
    auto terminal = manager.get_connection_config("terminal");
    ASSERT_TRUE(terminal.is_ok()) << terminal.message();
    EXPECT_EQ(terminal->host, "127.0.0.1");
    EXPECT_EQ(terminal->port, server()->port());
    EXPECT_EQ(terminal->username, server()->user());
    EXPECT_EQ(terminal->private_key, (home() / ".ssh" / "id_ecdsa").string());
    EXPECT_FALSE(terminal->password.has_value());

    // Password road: the password is kept as given; no key path.
    ASSERT_TRUE(manager.connect("main-connection", password_config(server()->password())).is_ok());
    terminal = manager.get_connection_config("file-manager");
    ASSERT_TRUE(terminal.is_ok()) << terminal.message();
    EXPECT_FALSE(terminal->private_key.has_value());
    EXPECT_EQ(terminal->password, server()->password());
    // An id that is stored itself is used as it is.
    ASSERT_TRUE(manager.get_connection_config("main-connection_sftp").is_ok());
}

TEST_F(SessionManagerTest, LookupRulesOfExecuteCommand) {
    SessionManager manager;
    struct Case {
        const char* id;
        const char* error;
    };
    for (const Case& c : {Case{"x", "Session not found"}, Case{"x_aux", "Session not found even after fallback"},
                          Case{"_aux", "Session not found even after fallback"},
                          Case{"main-connection_sftp", "Session not found"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(manager.execute_command(c.id, "true").message(), c.error);
    }
    // Only the main entry: "_aux" reaches it; "_sftp" is not a fall-back.
    manager.set_opener_for_tests([](const core::ssh::ConnectionConfig& cfg, bool is_file) -> core::Result<SessionEntry> {
        if (is_file) return core::make_error("no file session");
        return core::sessions::open_ssh_session(cfg);
    });
    ConsoleCapture quiet;
    ASSERT_TRUE(manager.connect("main-connection", key_config(server()->key_ed25519())).is_ok());
    EXPECT_TRUE(manager.execute_command("main-connection_aux", "true").is_ok());
    EXPECT_EQ(manager.execute_command("main-connection_sftp", "true").message(), "Session not found");
}

TEST_F(SessionManagerTest, OneEntryRunsOneCommandAtATimeDifferentEntriesInParallel) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    const auto timed = [&](const std::string& id, const std::string& command = "sleep 1.5") {
        return std::async(std::launch::async, [&manager, id, command] {
            const auto start = Clock::now();
            auto r = manager.execute_command(id, command);
            EXPECT_TRUE(r.is_ok()) << r.message();
            return std::make_pair(start, Clock::now());
        });
    };
    // main and main_aux share the entry lock: they must not overlap. The
    // second is sent once the first is seen running on the server.
    const fs::path started = server()->remote_home() / "first-started";
    auto first = timed("main-connection", "touch '" + started.string() + "'; sleep 1.5");
    ASSERT_TRUE(wait_until([&] { return fs::exists(started); }));
    auto second = timed("main-connection_aux");
    const auto a = first.get();
    fs::remove(started);
    const auto b = second.get();
    EXPECT_GE(b.second, a.second + std::chrono::milliseconds(1400)) << "the _aux command waited for the main one";

    // main and main_sftp are separate entries: each command waits on the
    // server for the other one to have started, so both can end only when
    // they run at the same time (one after the other, the first gives up
    // after 60 s and says so).
    const fs::path x_up = server()->remote_home() / "x-up";
    const fs::path y_up = server()->remote_home() / "y-up";
    const auto meet = [](const fs::path& mine, const fs::path& other) {
        return "touch '" + mine.string() + "'; for i in $(seq 1200); do [ -e '" + other.string() +
               "' ] && { echo met; exit 0; }; sleep 0.05; done; echo alone";
    };
    auto x = std::async(std::launch::async, [&] { return manager.execute_command("main-connection", meet(x_up, y_up)); });
    auto y = std::async(std::launch::async, [&] { return manager.execute_command("main-connection_sftp", meet(y_up, x_up)); });
    for (auto* run : {&x, &y}) {
        auto r = run->get();
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(r->output, "met\n") << "the two entries ran one after the other";
    }
    fs::remove(x_up);
    fs::remove(y_up);
}

TEST_F(SessionManagerTest, APoisonedEntryFailsEveryJobUntilDisconnectAll) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    const EntryHandle cell = *manager.find_exact("main-connection");
    try {
        auto guard = cell->mutex.lock();
        ASSERT_TRUE(guard.is_ok());
        throw std::runtime_error("job failed while holding the entry");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(manager.execute_command("main-connection", "true").message(), "Poison");
    EXPECT_EQ(manager.execute_command("main-connection_aux", "true").message(), "Poison");
    EXPECT_EQ(manager.get_connection_config("terminal").message(), "Poison");
    EXPECT_EQ(manager.open_shell("terminal", 80, 24, nullptr).message(), "Poison");
    EXPECT_TRUE(manager.execute_command("main-connection_sftp", "true").is_ok()) << "other entries are unaffected";
    manager.disconnect_all();
    EXPECT_EQ(manager.session_count(), 0u);
}

// Live processes of the fixture's user whose command line holds `needle`.
std::size_t remote_processes(const std::string& user, const std::string& needle) {
    const std::string out = run_shell("pgrep -c -u '" + user + "' -f '" + needle + "' 2>/dev/null");
    return out.empty() ? 0 : static_cast<std::size_t>(std::stoul(out));
}

// A command that never ends on "main-connection" must hold up nothing but
// the commands queued behind it, and ending the session ends it: its call
// rejects at once, its remote process is gone, and the manager works on.
TEST_F(SessionManagerTest, EndingASessionEndsItsEndlessCommand) {
    struct Case {
        const char* name;
        std::function<void(SessionManagerTest&, SessionManager&)> end_session;
    };
    const Case cases[] = {
        {"disconnect-all",
         [](SessionManagerTest&, SessionManager& m) {
             const auto start = Clock::now();
             m.disconnect_all();
             EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
         }},
        {"replacing connect", [](SessionManagerTest& t, SessionManager& m) { t.connect_main(m); }},
        {"closing application", [](SessionManagerTest&, SessionManager& m) {
             m.close_for_exit(std::chrono::seconds(5));
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionManager manager;
        ASSERT_NO_FATAL_FAILURE(connect_main(manager));
        const std::string marker = "sleep 10" + std::to_string(17 + round++);
        auto endless = std::async(std::launch::async, [&] { return manager.execute_command("main-connection", marker); });
        ASSERT_TRUE(wait_until([&] { return remote_processes(server()->user(), marker) == 1; }));
        // Queued behind it on the same entry (the metrics panel's road).
        auto queued = std::async(std::launch::async, [&] { return manager.execute_command("main-connection_aux", "echo queued"); });
        // Queued: it holds the entry (the store, the running and the queued command).
        const std::weak_ptr<core::sessions::EntryCell> entry = *manager.find_exact("main-connection");
        ASSERT_TRUE(wait_until([&] { return entry.use_count() == 3; }));

        // Settings are read without waiting for the running command.
        auto settings = std::async(std::launch::async, [&] { return manager.get_connection_config("terminal"); });
        ASSERT_EQ(settings.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "reading the settings waited for the running command";
        EXPECT_TRUE(settings.get().is_ok());

        c.end_session(*this, manager);
        ASSERT_EQ(endless.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the command still runs";
        EXPECT_EQ(endless.get().message(), "Command cancelled: the session was closed");
        ASSERT_EQ(queued.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(queued.get().message(), "Command cancelled: the session was closed");
        EXPECT_TRUE(wait_until([&] { return remote_processes(server()->user(), marker) == 0; }))
            << "the remote process outlived its session";

        // The manager works on: a connect, a command and a shell.
        ASSERT_NO_FATAL_FAILURE(connect_main(manager));
        auto after = manager.execute_command("main-connection", "echo after");
        ASSERT_TRUE(after.is_ok()) << after.message();
        EXPECT_EQ(after->output, "after\n");
        auto shell = manager.open_shell("terminal", 80, 24, nullptr);
        EXPECT_TRUE(shell.is_ok()) << shell.message();
        manager.disconnect_all();
    }
}

// Peak resident size of this process so far.
std::size_t peak_rss_bytes() {
    const std::string status = read_file("/proc/self/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

TEST_F(SessionManagerTest, ACommandPrintingWithoutBoundIsEndedAt64MiB) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    const std::size_t peak_before = peak_rss_bytes();
    for (const char* command : {"yes | head -c 100M", "yes >&2"}) {
        SCOPED_TRACE(command);
        auto result = manager.execute_command("main-connection", command);
        ASSERT_FALSE(result.is_ok());
        EXPECT_EQ(result.message(), "Command output exceeded 64 MiB");
        // The session goes on, and `yes` is not left writing on the server.
        auto next = manager.execute_command("main-connection", "echo next");
        ASSERT_TRUE(next.is_ok()) << next.message();
        EXPECT_EQ(next->output, "next\n");
        EXPECT_TRUE(wait_until([&] { return remote_processes(server()->user(), "^yes") == 0; }));
    }
    EXPECT_LT(peak_rss_bytes() - peak_before, std::size_t{200} << 20) << "the output was kept beyond the bound";
    // Just under the bound is an answer.
    auto fits = manager.execute_command("main-connection", "head -c 60M /dev/zero | tr '\\0' x");
    ASSERT_TRUE(fits.is_ok()) << fits.message();
    EXPECT_EQ(fits->output.size(), std::size_t{60} << 20);
}

// A NUL in the exec request makes the server drop the connection; the broken
// session must leave the store instead of answering transport codes for ever.
TEST_F(SessionManagerTest, ASessionWhoseTransportFailedLeavesTheStore) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    const EntryHandle file_session = *manager.find_exact("main-connection_sftp");
    auto broken = manager.execute_command("main-connection", std::string("echo a\0b", 8));
    ASSERT_FALSE(broken.is_ok());
    EXPECT_EQ(manager.execute_command("main-connection", "true").message(), "Session not found");
    EXPECT_EQ(manager.execute_command("main-connection_aux", "true").message(), "Session not found even after fallback");
    EXPECT_EQ(manager.find_exact("main-connection_sftp")->get(), file_session.get()) << "the healthy one stays";
    // A command that merely fails leaves its session stored.
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    EXPECT_EQ(manager.execute_command("main-connection", "exit 3")->exit_code, 3);
    EXPECT_TRUE(manager.execute_command("main-connection", "true").is_ok());
}

TEST_F(SessionManagerTest, DisconnectAllAnswersAtOnceWithNothingRunning) {
    SessionManager manager;
    ASSERT_NO_FATAL_FAILURE(connect_main(manager));
    std::weak_ptr<core::sessions::EntryCell> cell = *manager.find_exact("main-connection");
    const auto start = Clock::now();
    manager.disconnect_all();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "no network work before answering";
    EXPECT_EQ(manager.session_count(), 0u);
    EXPECT_TRUE(wait_until([&] { return cell.expired(); })) << "the disconnect job released the entry";
    manager.disconnect_all();  // nothing stored: still fine
    EXPECT_EQ(manager.session_count(), 0u);
}

}  // namespace
}  // namespace sshtest
