// The SSH command bodies as the dispatcher calls them: replies, error texts
// and console lines (never a password).

#include "apps/desktop/src/commands/commands.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

namespace cmd = app::commands;
using core::Json;

// Each test gets its own fixture object and so its own empty AppState, and no session carries over
// from one test to the next. The base TearDown waits for background jobs while m_state still
// exists, since members are destroyed after it.
class SshCommandsTest : public SshTest {
protected:
    Json config() const {
        Json c = Json::object();
        c["host"] = " 127.0.0.1 ";
        c["port"] = server()->port();
        c["username"] = server()->user();
        c["privateKey"] = server()->key_ed25519().string();
        // Key and password are both sent, so the password is in the request whichever one logs in,
        // and searching the console for it means something.
        c["password"] = server()->password();
        return c;
    }
    app::AppState m_state;
};

TEST_F(SshCommandsTest, ConnectRepliesAndLogsWithoutThePassword) {
    {
        // The inner scope ends this capture before the next one starts, so the second capture
        // holds lines of the successful connect alone.
        ConsoleCapture console;
        auto missing = cmd::ssh_connect(m_state, "main-connection", Json::parse(R"({"username":"u"})"));
        EXPECT_EQ(missing.message(), "Missing host");
        // Comparing the whole list shows that the command is logged before its settings are read,
        // and that a refused config adds no further line.
        EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cmd] ssh_connect: main-connection"});
    }
    ConsoleCapture console;
    auto connected = cmd::ssh_connect(m_state, "main-connection", config());
    ASSERT_TRUE(connected.is_ok()) << connected.message();
    EXPECT_EQ(connected.value().dump(), R"({"success":true})");
    const auto lines = console.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Cmd] ssh_connect: main-connection");
    EXPECT_EQ(lines[1], "[Cmd] Connecting to host='127.0.0.1' port=" + std::to_string(server()->port()) +
                            " user='" + server()->user() + "'");
    EXPECT_EQ(console.joined().find(server()->password()), std::string::npos);
}

TEST_F(SshCommandsTest, ExecuteLogsAPreviewAndRepliesWithTheResult) {
    // Takes the connect's own lines. The capture inside the loop replaces this sink for one case
    // and puts it back when it goes out of scope.
    ConsoleCapture quiet;
    ASSERT_TRUE(cmd::ssh_connect(m_state, "main-connection", config()).is_ok());
    struct Case {
        const char* name;
        std::string command;
        std::string preview;
    };
    const std::string pad198 = ": " + std::string(196, 'a');  // a no-op command of 198 bytes
    // The limit is 200 bytes: 198 + 2 fits whole, and a third b is dropped. In the last case b
    // ends at byte 199 and the three-byte character would end at 202, so the preview stops at 199
    // instead of splitting it.
    for (const Case& c : {Case{"exactly 200 bytes", pad198 + "bb", pad198 + "bb"},
                          Case{"201 bytes", pad198 + "bbb", pad198 + "bb"},
                          Case{"character across the mark", pad198 + "b\xE2\x82\xAC", pad198 + "b"}}) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        auto r = cmd::ssh_execute_command(m_state, "main-connection", c.command, std::nullopt);
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(console.lines(), std::vector<std::string>{"[Cmd] ssh_execute_command: main-connection -> " + c.preview});
    }
    // No connect used this session name, yet the command must run, while "nope" is refused. A
    // remote exit status of 4 is still an ok result; the failure shows in the reply's success and
    // exitCode.
    auto r = cmd::ssh_execute_command(m_state, "main-connection_aux", "printf x; exit 4", std::string("ignored"));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().dump(), R"({"success":false,"output":"x","stderr":"","exitCode":4})");
    EXPECT_EQ(cmd::ssh_execute_command(m_state, "nope", "true", std::nullopt).message(), "Session not found");
}

TEST_F(SshCommandsTest, ShellCommandsAndDisconnectAll) {
    ConsoleCapture console;
    ASSERT_TRUE(cmd::ssh_connect(m_state, "main-connection", config()).is_ok());
    // Atomic because the event callback may run on another thread while wait_until polls the
    // count.
    std::atomic<int> closes{0};
    cmd::AppContextRef app{[&closes](const std::string& event, const Json&) {
        if (event == "ssh:terminal-close") ++closes;
    }};
    auto opened = cmd::ssh_open_shell(app, m_state, "terminal", 100, 30);
    ASSERT_TRUE(opened.is_ok()) << opened.message();
    EXPECT_EQ(opened.value().dump(), R"({"success":true})");
    EXPECT_TRUE(cmd::ssh_write(m_state, "terminal", "echo hi\n").value().is_null());
    EXPECT_TRUE(cmd::ssh_resize(m_state, "terminal", 120, 40).value().is_null());
    // An unknown id is treated differently by each call: resize and close accept it quietly, write
    // reports an error.
    EXPECT_TRUE(cmd::ssh_resize(m_state, "unknown", 120, 40).value().is_null());
    EXPECT_EQ(cmd::ssh_write(m_state, "unknown", "x").message(), "Session not found");
    EXPECT_EQ(cmd::ssh_close_shell(m_state, "unknown").value().dump(), R"({"success":true})");
    EXPECT_EQ(cmd::ssh_close_shell(m_state, "terminal").value().dump(), R"({"success":true})");
    // The close event may arrive after ssh_close_shell has returned, so it is waited for.
    EXPECT_TRUE(wait_until([&] { return closes == 1; }));
    EXPECT_EQ(console.count_containing("[Cmd] ssh_open_shell: terminal (100x30)"), 1u);
    EXPECT_EQ(console.count_containing("[Cmd] ssh_close_shell: terminal"), 1u);
    EXPECT_EQ(console.count_containing("ssh_write"), 0u);

    // The second round has no sessions left and must still succeed and log its line, hence the
    // count of 2 below.
    for (int i = 0; i < 2; ++i) {
        auto r = cmd::ssh_disconnect_all(m_state);
        ASSERT_TRUE(r.is_ok());
        EXPECT_TRUE(r.value().is_null());
    }
    EXPECT_EQ(console.count_containing("[Bridge] ssh_disconnect_all: disconnecting all sessions"), 2u);
    EXPECT_EQ(m_state.sessions.session_count(), 0u);
}

}  // namespace
}  // namespace sshtest
