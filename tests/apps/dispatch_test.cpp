// The dispatcher end to end below the page channel: real command table, real
// task runtime, real command bodies, and a reply sink that records answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "apps/desktop/src/dispatch/command_task.hpp"
#include "apps/desktop/src/dispatch/dispatcher.hpp"
#include "tests/apps/dispatch_calls.hpp"

namespace {

namespace fs = std::filesystem;
using core::Json;
using namespace std::chrono_literals;

// Every answer must arrive well within this; a missing one fails loudly.
constexpr auto kDeadline = 20s;

using dispatch_test::Answer;

// Owns a fresh folder for one test: created on construction and deleted with its contents on
// destruction, so nothing that a test writes below it carries over to the next test.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern
        // has to be a writable string, and m_path is taken from it only after the call succeeded.
        std::string pattern = (fs::temp_directory_path() / "tessaron-dispatch-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through `ignored` instead of throwing;
        // an exception leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

class Dispatcher : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so each test of this fixture points HOME at
    // its own folder before its first call.
    void SetUp() override {
        // Bodies that touch the home folder work in a throwaway one.
        ::setenv("HOME", m_home.path().c_str(), 1);
    }

    // Returns as soon as the call is handed over, which lets a test keep several calls in flight;
    // call() below is the one-at-a-time form.
    std::future<Answer> send(const std::string& name, Json args) {
        return dispatch_test::send_call(m_ctx, name, std::move(args));
    }

    // A successful wait takes the answer out of the future, so each future can be waited for once.
    // On a timeout the test is marked failed and a not-ok Answer comes back, so the caller carries
    // on.
    static Answer wait(std::future<Answer>& future) { return dispatch_test::wait_answer(future, kDeadline); }

    Answer call(const std::string& name, Json args) {
        auto future = send(name, std::move(args));
        return wait(future);
    }

    // Declaration order matters: m_ctx is built from m_state and m_runtime and so comes after
    // both, while m_home comes first and is therefore destroyed last, after the runtime and the
    // state.
    TempDir m_home;
    platform::TaskRuntime m_runtime;
    app::AppState m_state;
    // The callback handed to the command bodies discards whatever it is given; these tests look at
    // replies alone.
    app::DispatchContext m_ctx{m_state, app::commands::AppContextRef{[](const std::string&, const Json&) {}},
                               m_runtime};
};

// rfind with start position 0 can match at the very beginning only, so this is a prefix test: an
// error that merely quotes the phrase further on does not count as an argument error.
bool is_argument_error(const Answer& a) { return !a.ok && a.text.rfind("invalid args `", 0) == 0; }

// Names must match exactly: a change of case, a trailing blank, a hyphen for an underscore or an
// added suffix each make a name unknown, and so does the empty name.
TEST_F(Dispatcher, UnknownNamesAreLeftToTheChannelUntouched) {
    for (std::string name : {"sftp_read_file", "sftp_write_file", "SSH_CONNECT", "ssh_connect ", "ssh-connect",
                             "ssh_connect_12345", "ssh_connect_12345678", "plugin:event|listen", ""}) {
        bool answered = false;
        platform::CallRecord call;
        call.name = name;
        call.args = {{"sessionId", "x"}};
        // Capturing `answered` by reference works because the handle is answered by the reject()
        // below, within the same iteration.
        call.reply = platform::ReplyHandle([&](bool, std::string) { answered = true; });
        // std::move is just a cast here. The checks that follow rely on dispatch_command leaving
        // the record's contents in place when it returns false.
        EXPECT_FALSE(app::dispatch_command(std::move(call), m_ctx)) << name;
        // Still whole, so the channel can answer "command {name} not found".
        EXPECT_EQ(call.name, name);
        EXPECT_EQ(call.args, Json({{"sessionId", "x"}}));
        EXPECT_FALSE(call.reply.is_answered());
        // Shows that the handle still works after the refusal: the rejection has to reach the
        // sink, which sets `answered`.
        call.reply.reject("command " + name + " not found");
        EXPECT_TRUE(answered);
    }
}

// One row of the table below; `what` labels the failure trace.
struct EdgeCase {
    const char* what;
    const char* command;
    Json args;
    const char* rejection;  // exact argument error, or nullptr when the body must run
};

TEST_F(Dispatcher, ArgumentEdgeCases) {
    // The u16 rows probe the range 0 to 65535: 70000, -1 and 80.5 are refused, 0 passes. Absent
    // and null differ by argument: `email` accepts both, while `config` lets null through to the
    // body but is refused when the key is absent.
    const std::vector<EdgeCase> cases = {
        {"ssh_write without sessionId", "ssh_write", {{"data", "ls\n"}},
         "invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key sessionId"},
        {"cols fractional", "ssh_open_shell", {{"sessionId", "terminal"}, {"cols", 80.5}, {"rows", 24}},
         "invalid args `cols` for command `ssh_open_shell`: invalid type: floating point `80.5`, expected u16"},
        {"cols negative", "ssh_open_shell", {{"sessionId", "terminal"}, {"cols", -1}, {"rows", 24}},
         "invalid args `cols` for command `ssh_open_shell`: invalid value: integer `-1`, expected u16"},
        {"cols too large", "ssh_open_shell", {{"sessionId", "terminal"}, {"cols", 70000}, {"rows", 24}},
         "invalid args `cols` for command `ssh_open_shell`: invalid value: integer `70000`, expected u16"},
        {"first bad argument wins", "ssh_resize", {{"sessionId", 1}, {"cols", "x"}},
         "invalid args `sessionId` for command `ssh_resize`: invalid type: integer `1`, expected a string"},
        {"cols zero", "ssh_open_shell", {{"sessionId", "nobody-here"}, {"cols", 0}, {"rows", 0}}, nullptr},
        {"email absent", "generate_ssh_key", {{"keyType", "no-such-type"}}, nullptr},
        {"email null", "generate_ssh_key", {{"keyType", "no-such-type"}, {"email", nullptr}}, nullptr},
        {"email not text", "generate_ssh_key", {{"keyType", "ed25519"}, {"email", false}},
         "invalid args `email` for command `generate_ssh_key`: invalid type: boolean `false`, expected a string"},
        {"baseUrl absent", "ai_chat_request",
         {{"provider", "custom"}, {"key", "k"}, {"model", ""}, {"messages", Json::array()}}, nullptr},
        {"messages as object", "ai_chat_request",
         {{"provider", "openai"}, {"key", "k"}, {"model", ""}, {"messages", {{"role", "user"}}}},
         "invalid args `messages` for command `ai_chat_request`: invalid type: map, expected a sequence"},
        {"config null", "ssh_connect", {{"sessionId", "main-connection"}, {"config", nullptr}}, nullptr},
        {"config absent", "ssh_connect", {{"sessionId", "main-connection"}},
         "invalid args `config` for command `ssh_connect`: command ssh_connect missing required key config"},
        {"extra keys ignored", "ssh_close_shell", {{"sessionId", "terminal"}, {"port", 22}, {"cols", "x"}}, nullptr},
        {"installation check ignores arguments", "check_ssh_installation", {{"sessionId", 5}, {"cols", -1}}, nullptr},
        {"key list ignores arguments", "check_ssh_keys", Json::array({1, 2}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = call(c.command, c.args);
        // A row with a rejection pins the full text. A row without one accepts success or failure,
        // as long as the error is not about arguments: a shell for "nobody-here" may well fail,
        // but it must fail in the body.
        if (c.rejection) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.text, c.rejection);
        } else {
            EXPECT_FALSE(is_argument_error(answer)) << answer.text;
        }
    }
    // The refused generate_ssh_key never ran: no key folder was created.
    EXPECT_FALSE(fs::exists(m_home.path() / ".ssh" / "id_ed25519"));
}

TEST_F(Dispatcher, ArgumentsReachTheBodyAndRepliesAreJson) {
    const fs::path file = m_home.path() / "servers.json";
    // The data mixes a two-byte UTF-8 character, escaped quotes and a final newline, so a slip in
    // escaping or encoding on either trip would change it.
    const std::string data = "[{\"serverName\":\"caf\xc3\xa9 \\\"x\\\"\"}]\n";
    const Answer written = call("export_data_to_file", {{"path", file.string()}, {"data", data}});
    ASSERT_TRUE(written.ok) << written.text;
    EXPECT_EQ(written.text, "null");

    const Answer read = call("read_data_from_file", {{"path", file.string()}});
    ASSERT_TRUE(read.ok) << read.text;
    EXPECT_EQ(Json::parse(read.text), Json(data));  // a JSON string, byte for byte

    // The argument itself is valid here, so the error has to come from the body's attempt to read
    // the file.
    const Answer missing = call("read_data_from_file", {{"path", (m_home.path() / "absent").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.text.empty());
    EXPECT_FALSE(is_argument_error(missing));
}

// Builds its own table entries and starts them directly, so bodies that throw on purpose need no
// place in the real command table.
TEST_F(Dispatcher, EveryThrownExceptionBecomesTheAnswer) {
    using Run = core::Result<Json> (*)(const app::dispatch::ArgReader&, const app::dispatch::TaskEnv&);
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // Run. In the bad_utf8 row the lone byte ff comes back as the three bytes ef bf bd (U+FFFD)
    // and the call still succeeds. Its literals are split before "b" because b is a hex digit and
    // would otherwise extend the escape.
    const struct {
        const char* name;
        Run run;
        bool ok;
        const char* text;
    } cases[] = {
        {"throws_std", [](const auto&, const auto&) -> core::Result<Json> { throw std::runtime_error("disk on fire"); },
         false, "disk on fire"},
        {"throws_other", [](const auto&, const auto&) -> core::Result<Json> { throw 42; }, false,
         "command throws_other failed with an unknown error"},
        {"bad_utf8", [](const auto&, const auto&) -> core::Result<Json> { return Json("a\xff" "b"); }, true,
         "\"a\xef\xbf\xbd" "b\""},
        {"unit", [](const auto&, const auto&) -> core::Result<Json> { return Json(nullptr); }, true, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::dispatch::CommandEntry entry{c.name, c.run, nullptr, false, {}, {}};
        // The sink shares ownership of the promise, so an answer that arrives after wait() has
        // given up still finds a live promise.
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        platform::CallRecord record;
        record.name = c.name;
        record.reply = platform::ReplyHandle([answer](bool ok, std::string text) {
            answer->set_value(Answer{ok, std::move(text)});
        });
        app::dispatch::start_command_task(entry, std::move(record), m_ctx);
        const Answer got = wait(future);
        EXPECT_EQ(got.ok, c.ok);
        EXPECT_EQ(got.text, c.text);
    }
}

// A fake `ssh` first on PATH that blocks until a release file appears, so a
// test decides when the installation checks finish.
class BlockingSsh {
public:
    explicit BlockingSsh(const fs::path& dir) : m_release(dir / "release") {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        // The loop gives up after 400 rounds of 0.05 s, about 20 s, so a test that fails before
        // release() leaves no script running for good. The temporary stream closes at the end of
        // this statement; the script could not be executed while still open for writing.
        std::ofstream(bin / "ssh") << "#!/bin/sh\n"
                                      "i=0\n"
                                      "while [ ! -e '" << m_release.string() << "' ] && [ $i -lt 400 ]; do\n"
                                      "  sleep 0.05; i=$((i+1))\n"
                                      "done\n"
                                      "echo 'OpenSSH_fake' >&2\n";
        fs::permissions(bin / "ssh", fs::perms::owner_all);
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        const char* old_path = std::getenv("PATH");
        m_old_path = old_path ? old_path : "";
        ::setenv("PATH", (bin.string() + ":" + m_old_path).c_str(), 1);
    }
    ~BlockingSsh() { ::setenv("PATH", m_old_path.c_str(), 1); }
    // The script checks just that the file exists. The file stays, so checks started after the
    // release pass straight through.
    void release() { std::ofstream(m_release) << "go\n"; }

private:
    fs::path m_release;
    std::string m_old_path;
};

TEST_F(Dispatcher, CallsRunConcurrentlyAndAnswerInCompletionOrder) {
    BlockingSsh ssh(m_home.path());
    std::vector<std::future<Answer>> blocked;
    // All ten are in flight before the first wait, each held up by the fake ssh.
    for (int i = 0; i < 10; ++i) blocked.push_back(send("check_ssh_installation", Json::object()));

    // Sent last, answered first: nothing queues behind the blocked checks.
    const fs::path file = m_home.path() / "quick.txt";
    std::ofstream(file) << "quick";
    auto quick = send("read_data_from_file", {{"path", file.string()}});
    const Answer quick_answer = wait(quick);
    EXPECT_TRUE(quick_answer.ok) << quick_answer.text;
    // A zero wait polls without consuming the future. A timeout from each of the ten proves that
    // the quick answer overtook them rather than following them.
    for (auto& f : blocked) EXPECT_EQ(f.wait_for(0s), std::future_status::timeout);

    ssh.release();
    for (auto& f : blocked) {
        const Answer a = wait(f);
        ASSERT_TRUE(a.ok) << a.text;
        const Json status = Json::parse(a.text);
        EXPECT_EQ(status["installed"], true);
        EXPECT_EQ(status["version"], "OpenSSH_fake");
    }
}

TEST_F(Dispatcher, AHundredCallsTenAtATimeAreAllAnswered) {
    BlockingSsh ssh(m_home.path());
    // Released up front, so the fake ssh answers without waiting and the test exercises the number
    // of calls, not blocking.
    ssh.release();
    int answered = 0;
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<std::future<Answer>> calls;
        // A batch is sent whole before its first answer is awaited, so up to ten calls overlap;
        // ten batches of ten give the 100 expected below. The `i` argument is an extra key that
        // the command ignores.
        for (int i = 0; i < 10; ++i) calls.push_back(send("check_ssh_installation", {{"i", i}}));
        for (auto& f : calls) answered += wait(f).ok ? 1 : 0;
    }
    EXPECT_EQ(answered, 100);
}

}  // namespace
