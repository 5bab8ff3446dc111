// Remote commands on a stored session against a real sshd: exit status and
// signals, strict UTF-8, both streams read in alternation, standard input,
// silence kept alive by keepalives, and a server that stops answering.

#include <csignal>

#include "core/sessions/session_manager.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

using core::sessions::SessionManager;
using Clock = std::chrono::steady_clock;

// Opens one authenticated session under a fixed name before each test, and run() sends its
// commands through it. Tests that call run() more than once therefore also check that a session
// survives the command before.
class RemoteCommandTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        // A skip or failed ASSERT in the base SetUp returns only from that function, so it has to
        // be checked here before the server is used.
        if (IsSkipped() || HasFailure()) return;
        ConsoleCapture quiet;
        auto connected = m_manager.connect("main-connection", key_config(server()->key_ed25519()));
        ASSERT_TRUE(connected.is_ok()) << connected.message();
    }
    // Leaving out stdin_text means no input at all, which is kept apart from an empty string.
    core::Result<core::ssh::RemoteCommandResult> run(const std::string& command,
                                                     const std::optional<std::string>& stdin_text = {}) {
        return m_manager.execute_command("main-connection", command, stdin_text);
    }
    // Every test gets a new fixture object, so shortened keepalive options set in one test do not
    // reach the next.
    SessionManager m_manager;
};

TEST_F(RemoteCommandTest, ExitStatusSignalsAndStreams) {
    struct Case {
        const char* command;
        bool success;
        int exit_code;
        const char* output;
        const char* stderr_text;
    };
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 137 for
    // KILL and 143 for TERM. Output sent before the signal is still returned.
    for (const Case& c : {Case{"echo out; echo err >&2", true, 0, "out\n", "err\n"},
                          Case{"exit 3", false, 3, "", ""},
                          Case{"echo a; kill -9 $$", false, 128 + 9, "a\n", ""},
                          Case{"kill -TERM $$", false, 128 + 15, "", ""},
                          Case{"printf 'caf\\303\\251'", true, 0, "caf\xC3\xA9", ""},
                          Case{"true", true, 0, "", ""}}) {
        SCOPED_TRACE(c.command);
        auto r = run(c.command);
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(r->success, c.success);
        EXPECT_EQ(r->exit_code, c.exit_code);
        EXPECT_EQ(r->output, c.output);
        EXPECT_EQ(r->stderr_text, c.stderr_text);
    }
}

TEST_F(RemoteCommandTest, InvalidUtf8OnEitherStreamFails) {
    // The bytes are one that never occurs in UTF-8, a lead byte with nothing after it, and an
    // encoded surrogate. The three zero bytes before the last are valid, so only the tail can
    // cause that error.
    for (const char* command : {"printf '\\377'", "printf 'ok\\300' >&2", "head -c 3 /dev/zero; printf '\\355\\240\\200'"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(run(command).message(), "stream did not contain valid UTF-8");
    }
    EXPECT_TRUE(run("true").is_ok()) << "the session stays usable";
}

TEST_F(RemoteCommandTest, LargeOutputOnOneStreamDoesNotStallTheOther) {
    // 5 MB to stderr before anything on stdout: more than the 2 MiB window.
    auto r = run("head -c 5000000 /dev/zero | tr '\\0' e >&2; echo out; head -c 3000000 /dev/zero | tr '\\0' o");
    ASSERT_TRUE(r.is_ok()) << r.message();
    EXPECT_EQ(r->stderr_text.size(), 5000000u);
    EXPECT_EQ(r->stderr_text.find_first_not_of('e'), std::string::npos);
    ASSERT_EQ(r->output.size(), 4u + 3000000u);
    EXPECT_EQ(r->output.substr(0, 4), "out\n");
}

TEST_F(RemoteCommandTest, StandardInputIsWrittenThenEnded) {
    struct Case {
        const char* name;
        const char* command;
        std::optional<std::string> input;
        std::string output;
    };
    // 3,145,745 bytes, so the wc case must print exactly that number; a lost or repeated block
    // would change it.
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    // Input must be ended even when there is none, or the first cat would wait for ever. In the
    // last case the command exits without reading, and the unread input must not turn its success
    // into an error.
    for (const Case& c : {Case{"cat gets end of input without stdin", "cat", std::nullopt, ""},
                          Case{"cat echoes stdin", "cat", std::string("hello\nworld"), "hello\nworld"},
                          Case{"a password read from stdin", "read -r pw; echo \"got:$pw\"", std::string("s3cr3t 'x\n"),
                               "got:s3cr3t 'x\n"},
                          Case{"stdin larger than the window", "wc -c", big, std::to_string(big.size()) + "\n"},
                          Case{"stdin ignored by the command", "echo early", big, "early\n"}}) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        auto r = run(c.command, c.input);
        ASSERT_TRUE(r.is_ok()) << r.message();
        EXPECT_EQ(r->output, c.output);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

TEST_F(RemoteCommandTest, SilenceLongerThanTheKeepaliveIntervalIsNotAFailure) {
    // Dead after 2 s x (1 + 1) without a byte from the server; the server
    // answers keepalives, so 5 s of silence pass.
    m_manager.set_exec_options_for_tests({2, 1});
    auto r = run("sleep 5; echo awake");
    ASSERT_TRUE(r.is_ok()) << r.message();
    EXPECT_EQ(r->output, "awake\n");
}

TEST_F(RemoteCommandTest, AServerThatStopsAnsweringFailsTheCommand) {
    m_manager.set_exec_options_for_tests({2, 1});
    // Freeze every process of the server (listener and per-connection ones)
    // once the command has started, then thaw them again.
    const std::string tree = "pid=" + std::to_string(server()->pid()) +
                             "; all=\"$pid $(pgrep -P $pid) $(for c in $(pgrep -P $pid); do pgrep -P $c; done)\"";
    const auto started = server()->remote_home() / "command-started";
    // run() blocks until the command ends or fails, so the freezing has to happen on another
    // thread. The remote command creates the file itself, which shows that it is already running.
    std::thread freezer([&] {
        wait_until([&] { return std::filesystem::exists(started); }, std::chrono::seconds(60));
        run_shell(tree + "; kill -STOP $all");
    });
    const auto start = Clock::now();
    auto r = run("touch '" + started.string() + "'; sleep 30");
    const auto waited = Clock::now() - start;
    // The join and the thaw come before the first ASSERT. An early return with the thread still
    // joinable would end the program, and the server would stay frozen.
    freezer.join();
    run_shell(tree + "; kill -CONT $all");
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.message().rfind("Timed out waiting on socket", 0), 0u) << r.message();
    // With these options the failure is due after about 4 s, while the remote sleep lasts 30 s;
    // the limit between them shows that the command was given up and not waited out.
    EXPECT_LT(waited, std::chrono::seconds(15));
}

}  // namespace
}  // namespace sshtest
