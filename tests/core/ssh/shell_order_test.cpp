// Calls on shells and sessions through the dispatcher, as the page sends
// them, take effect in the order they were made: bytes typed into a shell
// (one call per keystroke, also while the shell is still opening), and
// connects and disconnects.

#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "tests/apps/dispatch_calls.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

using core::Json;
using namespace std::chrono_literals;

using dispatch_test::Answer;

class ShellOrderTest : public SshTest {
protected:
    std::future<Answer> send(const std::string& name, Json args) {
        return dispatch_test::send_call(m_ctx, name, std::move(args));
    }

    static Answer wait(std::future<Answer>& future) { return dispatch_test::wait_answer(future, 60s); }

    Json connect_args() const {
        Json c = Json::object();
        c["host"] = "127.0.0.1";
        c["port"] = server()->port();
        c["username"] = server()->user();
        c["privateKey"] = server()->key_ed25519().string();
        Json args = Json::object();
        args["sessionId"] = "main-connection";
        args["config"] = std::move(c);
        return args;
    }

    static Json write_args(const std::string& id, const std::string& data) {
        Json args = Json::object();
        args["sessionId"] = id;
        args["data"] = data;
        return args;
    }

    void type_and_check(bool while_opening);

    platform::TaskRuntime m_runtime;
    app::AppState m_state;
    std::mutex m_mutex;
    std::string m_output;
    app::DispatchContext m_ctx{m_state, app::commands::AppContextRef{[this](const std::string& e, const Json& p) {
        if (e != "ssh:terminal-data") return;
        std::lock_guard lock(m_mutex);
        m_output += p["data"]["raw"].get<std::string>();
    }}, m_runtime};
};

// Types one command line that stores letters and digits (in an order where
// any swap shows) in a file, each key its own call, and checks the file. With
// `while_opening` the keys go out right behind the open, before its answer,
// as from a user who types while the console connects; else once the prompt
// is there.
void ShellOrderTest::type_and_check(bool while_opening) {
    ConsoleCapture quiet;
    auto connected = send("ssh_connect", connect_args());
    const Answer c = wait(connected);
    ASSERT_TRUE(c.ok) << c.text;

    // A folder the server's user may write to.
    const fs::path dir = fs::temp_directory_path() / ("tessaron-typed-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    const fs::path out = dir / "typed.txt";
    static constexpr char kKeys[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string typed;
    for (int i = 0; i < 2000; ++i) typed += kKeys[(i * 7 + i / 62) % 62];
    const std::string line = " printf %s " + typed + " > '" + out.string() + "'\n";

    Json open = Json::object();
    open["sessionId"] = "terminal";
    open["cols"] = 80;
    open["rows"] = 24;
    auto opened = send("ssh_open_shell", open);
    if (!while_opening) {
        const Answer o = wait(opened);
        ASSERT_TRUE(o.ok) << o.text;
        ASSERT_TRUE(wait_until([&] {
            std::lock_guard lock(m_mutex);
            return m_output.find("$ ") != std::string::npos;
        })) << "no prompt";
    }
    std::vector<std::future<Answer>> writes;
    for (char ch : line) writes.push_back(send("ssh_write", write_args("terminal", std::string(1, ch))));
    if (while_opening) {
        const Answer o = wait(opened);
        ASSERT_TRUE(o.ok) << o.text;
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Answer w = wait(writes[i]);
        ASSERT_TRUE(w.ok) << "write " << i << ": " << w.text;
        EXPECT_EQ(w.text, "null");
    }
    const bool complete = wait_until([&] { return read_file(out) == typed; });
    const std::string got = read_file(out);
    fs::remove_all(dir);
    EXPECT_TRUE(complete) << "the shell stored " << got.size() << " of " << typed.size()
                          << " bytes; the first difference at "
                          << std::distance(got.begin(),
                                           std::mismatch(got.begin(), got.end(), typed.begin(), typed.end()).first);

    auto closed = send("ssh_close_shell", Json::parse(R"({"sessionId":"terminal"})"));
    EXPECT_TRUE(wait(closed).ok);
    auto gone = send("ssh_disconnect_all", Json::object());
    EXPECT_TRUE(wait(gone).ok);
}

TEST_F(ShellOrderTest, KeystrokesReachAnOpenShellWholeAndInOrder) { type_and_check(false); }

TEST_F(ShellOrderTest, KeystrokesSentWhileTheShellOpensWaitForIt) { type_and_check(true); }

// A disconnect sent right behind a connect (a workspace closed while it still
// connects) must drop the session that connect stores; one sent right before
// it (the start page's, answered late) must leave it.
TEST_F(ShellOrderTest, ConnectsAndDisconnectsTakeEffectInTheOrderSent) {
    ConsoleCapture quiet;
    // What one connect stores (its file session too).
    auto lone = send("ssh_connect", connect_args());
    ASSERT_TRUE(wait(lone).ok);
    const std::size_t stored = m_state.sessions.session_count();
    ASSERT_GT(stored, 0u);
    auto dropped = send("ssh_disconnect_all", Json::object());
    ASSERT_TRUE(wait(dropped).ok);
    ASSERT_EQ(m_state.sessions.session_count(), 0u);

    struct Case {
        const char* name;
        std::vector<const char*> calls;
        bool connected;
    };
    for (const Case& c : {Case{"connect, then disconnect", {"ssh_connect", "ssh_disconnect_all"}, false},
                          Case{"connect, file session, then disconnect",
                               {"ssh_connect", "sftp_connect", "ssh_disconnect_all"}, false},
                          Case{"disconnect, then connect", {"ssh_disconnect_all", "ssh_connect"}, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::future<Answer>> answers;
        for (const char* name : c.calls)
            answers.push_back(send(name, std::string(name) == "ssh_disconnect_all" ? Json::object() : connect_args()));
        for (auto& a : answers) {
            const Answer got = wait(a);
            EXPECT_TRUE(got.ok) << got.text;
        }
        EXPECT_EQ(m_state.sessions.session_count(), c.connected ? stored : 0u);
        auto cleanup = send("ssh_disconnect_all", Json::object());
        EXPECT_TRUE(wait(cleanup).ok);
    }
}

}  // namespace
}  // namespace sshtest
