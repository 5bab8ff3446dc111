// Interactive shells against a real sshd: start report and the 500 ms rule,
// events, writes, resizes, closing from either side, and replacing a shell.

#include <dirent.h>
#include <signal.h>

#include <future>
#include <regex>

#include "core/sessions/session_manager.hpp"
#include "tests/core/ssh/ssh_test_support.hpp"

namespace sshtest {
namespace {

using core::sessions::SessionManager;
using Clock = std::chrono::steady_clock;

// Records every emitted event with its time. Shell threads are detached and
// may emit after a test ends, so the emit function shares the record.
class EventRecorder {
public:
    // The time is taken inside the emit call, on the emitting thread, so tests can measure the gap
    // between the last output and a reply.
    struct Event {
        std::string name;
        core::Json payload;
        Clock::time_point at;
    };
    core::EmitFn emit() {
        // The lambda captures the shared state and not `this`, so a late event from a detached
        // shell thread still has a valid record to write to.
        return [state = m_state](const std::string& name, const core::Json& payload) {
            std::lock_guard lock(state->mutex);
            state->events.push_back({name, payload, Clock::now()});
        };
    }
    std::vector<Event> events() {
        // The caller gets a copy made under the lock and can walk it freely while shell threads go
        // on appending.
        std::lock_guard lock(m_state->mutex);
        return m_state->events;
    }
    std::string output(const std::string& id) {
        std::string all;
        // The chunks of one shell are joined in the order they were emitted, so text split over
        // two events can still be found as one piece.
        for (const auto& e : events()) {
            if (e.name == "ssh:terminal-data" && e.payload["sessionId"] == id) {
                all += e.payload["data"]["output"].get<std::string>();
            }
        }
        return all;
    }
    std::size_t closes(const std::string& id) {
        std::size_t n = 0;
        for (const auto& e : events()) n += e.name == "ssh:terminal-close" && e.payload["sessionId"] == id;
        return n;
    }
    bool wait_output(const std::string& id, const std::string& needle,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        // The search covers everything since the recorder was made, so a text that was already
        // printed matches at once. Each wait therefore needs a marker that has not appeared
        // before.
        return wait_until([&] { return output(id).find(needle) != std::string::npos; }, deadline);
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Event> events;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

std::size_t thread_count() {
    std::size_t n = 0;
    // The directory holds one entry for each thread of this process; names starting with a dot are
    // "." and "..", which are not threads.
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

class ShellTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before the server is used.
        if (IsSkipped() || HasFailure()) return;
        ConsoleCapture quiet;
        auto connected = m_manager.connect("main-connection", key_config(server()->key_ed25519()));
        ASSERT_TRUE(connected.is_ok()) << connected.message();
    }
    void TearDown() override {
        // The sessions and shells are ended first, while what the base fixture set up is still
        // there.
        m_manager.disconnect_all();
        SshTest::TearDown();
    }
    void open(const std::string& id, std::uint32_t cols = 80, std::uint32_t rows = 24) {
        auto opened = m_manager.open_shell(id, cols, rows, m_events.emit());
        // A fatal assertion in a helper leaves only the helper. The calling test runs on after a
        // failed open unless it checks for that itself.
        ASSERT_TRUE(opened.is_ok()) << opened.message();
    }
    void write(const std::string& id, const std::string& text) {
        auto written = m_manager.write_to_shell(id, text);
        ASSERT_TRUE(written.is_ok()) << written.message();
    }

    SessionManager m_manager;
    EventRecorder m_events;
};

TEST(ShellWithoutSession, OpeningWithNothingStoredFailsWithoutAThread) {
    SessionManager manager;
    const std::size_t before = thread_count();
    EXPECT_EQ(manager.open_shell("terminal", 80, 24, nullptr).message(), "Session not found");
    // The missing session is noticed before any shell thread is started, so the count is the same
    // as before.
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(manager.write_to_shell("terminal", "x").message(), "Session not found");
    manager.resize_shell("terminal", 10, 10);  // ignored
    manager.close_shell("terminal");           // ignored
    EXPECT_EQ(manager.shell_count(), 0u);
}

TEST_F(ShellTest, ThePromptIsEmittedBeforeTheReplyWhichWaitsForAPause) {
    // A login shell reads this profile, which gives the prompt a known text to look for.
    write_file(server()->remote_home() / ".bash_profile", "PS1='READY> '\n");
    const auto start = Clock::now();
    open("terminal");
    const auto replied = Clock::now();
    // The profile is removed as soon as the shell has started, so that later logins of the same
    // account do not read it.
    fs::remove(server()->remote_home() / ".bash_profile");
    const auto events = m_events.events();
    ASSERT_FALSE(events.empty()) << "the prompt arrived before the reply";
    EXPECT_NE(m_events.output("terminal").find("READY> "), std::string::npos);
    // The reply waits for 500 ms without output. The check asks for 480 ms, because the event's
    // time and the reply's time are taken at slightly different points.
    EXPECT_GE(replied - events.back().at, std::chrono::milliseconds(480));
    EXPECT_LT(replied - start, std::chrono::seconds(5));
    EXPECT_EQ(m_manager.shell_count(), 1u);
}

TEST_F(ShellTest, WritesResizesAndLargeOutputInReadOrder) {
    open("terminal", 80, 24);
    // The terminal echoes the typed line with "$((6*7))" in it; only the output of the command
    // contains "mark-42".
    write("terminal", "stty size; echo mark-$((6*7))\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "mark-42")) << m_events.output("terminal");
    // stty prints rows before columns, so a shell opened with 80 columns and 24 rows answers "24
    // 80".
    EXPECT_NE(m_events.output("terminal").find("24 80"), std::string::npos);

    m_manager.resize_shell("terminal", 132, 50);
    write("terminal", "stty size\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "50 132")) << m_events.output("terminal");

    EXPECT_TRUE(m_manager.write_to_shell("terminal", "").is_ok()) << "an empty write writes nothing";

    // More than 20,000 bytes at once: several events, none over 8,192 bytes
    // of source, and together they keep the order of the output. (Markers
    // are computed remotely so the echo of the typed line never matches.)
    const std::size_t before = m_events.events().size();
    // The numbers 1 to 6000 with one separator each make 18 + 270 + 3600 + 25005 = 28893 bytes,
    // enough for head to cut at 24000. Newlines become spaces because a terminal would send each
    // one as CR LF, and the text could not be compared byte for byte.
    write("terminal", "seq 1 6000 | tr '\\n' ' ' | head -c 24000; echo; echo seq-$((1+1))-done\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "seq-2-done"));
    const auto events = m_events.events();
    std::size_t data_events = 0;
    std::string text;
    // Starting at `before` leaves out the events of the earlier commands.
    for (std::size_t i = before; i < events.size(); ++i) {
        if (events[i].name != "ssh:terminal-data") continue;
        ++data_events;
        const std::string chunk = events[i].payload["data"]["raw"];
        EXPECT_LE(chunk.size(), 8192u);
        text += chunk;
    }
    // 24000 bytes in pieces of at most 8192 need at least three events, as two carry no more than
    // 16384.
    EXPECT_GE(data_events, 3u);
    std::string expected;
    for (int i = 1; expected.size() < 24000; ++i) expected += std::to_string(i) + " ";
    // The loop stops at the first number that reaches 24000 bytes; the cut then matches what head
    // -c does on the server.
    expected.resize(24000);
    EXPECT_NE(text.find(expected), std::string::npos) << "output arrives whole and in order";
}

TEST_F(ShellTest, ALargeWriteIsDeliveredWholeAndInOrder) {
    open("terminal");
    // Raw mode: no line editing limit, no echo. The remote side counts and
    // checksums exactly what arrives.
    std::string payload;
    for (int i = 0; payload.size() < 600000; ++i) payload += "line-" + std::to_string(i) + "-abcdefghijklmnopqrstuvwxyz\n";
    write("terminal", "stty raw -echo; echo raw-$((1+1))-on; head -c " + std::to_string(payload.size()) +
                          " > ~/in.bin; stty sane; echo; echo got-it\n");
    // The marker is printed after stty has switched to raw mode. Sending the payload earlier would
    // let the terminal echo and edit it.
    ASSERT_TRUE(m_events.wait_output("terminal", "raw-2-on", std::chrono::seconds(30)));
    write("terminal", payload);
    // head takes exactly payload.size() bytes, so this line is the first input left for the shell.
    // If payload bytes were lost, head would swallow part of it and the marker would not appear.
    write("terminal", "echo after-$((3*3))-payload\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "after-9-payload", std::chrono::seconds(30)))
        << m_events.output("terminal").substr(0, 2000);
    // The checksum runs as a command on the stored session, not in the shell, so no prompt or echo
    // mixes with its output.
    auto sum = m_manager.execute_command("main-connection", "md5sum < ~/in.bin | cut -d' ' -f1; rm -f ~/in.bin");
    ASSERT_TRUE(sum.is_ok()) << sum.message();
    const fs::path local = home() / "payload.txt";
    write_file(local, payload);
    EXPECT_EQ(sum->output, run_shell("md5sum < '" + local.string() + "' | cut -d' ' -f1"));
}

TEST_F(ShellTest, ServerSideExitEndsTheShellAndLaterWritesFailInOrder) {
    open("terminal");
    write("terminal", "exit\n");
    ASSERT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }));
    // The first write after the exit finds the shell gone and drops its entry, so the second write
    // no longer finds the id.
    EXPECT_EQ(m_manager.write_to_shell("terminal", "x").message(), "Shell session disconnected");
    EXPECT_EQ(m_manager.write_to_shell("terminal", "x").message(), "Session not found");
    EXPECT_EQ(m_events.closes("terminal"), 1u) << "terminal-close is sent once";
}

TEST_F(ShellTest, CloseAndDisconnectAllEndShellsWithoutFurtherOutput) {
    open("terminal");
    open("backup");
    write("terminal", "while :; do echo tick; sleep 0.05; done\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "tick"));
    m_manager.close_shell("terminal");
    ASSERT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }));
    const std::size_t after_close = m_events.output("terminal").size();
    // The loop prints about every 50 ms, so 300 ms would show several more ticks if output still
    // got through.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_events.output("terminal").size(), after_close) << "no output after Close was taken";
    EXPECT_EQ(m_manager.write_to_shell("terminal", "x").message(), "Session not found");

    // "backup" is still open here, so this covers shells that were not closed one by one.
    m_manager.disconnect_all();
    EXPECT_EQ(m_manager.shell_count(), 0u);
    ASSERT_TRUE(wait_until([&] { return m_events.closes("backup") == 1; }));
}

TEST_F(ShellTest, ReopeningAKeyClosesTheOldShellFirst) {
    open("terminal");
    write("terminal", "echo first-$((1+1))\n");
    ASSERT_TRUE(m_events.wait_output("terminal", "first-2"));
    ConsoleCapture console;
    open("terminal");
    EXPECT_EQ(console.count_containing("[Manager] Closing existing shell 'terminal' for fresh session."), 1u);
    // Both shells use the same id, so exactly one close event means that the old one ended and the
    // new one did not.
    ASSERT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }));
    // A different sum gives a marker that the first shell's recorded output cannot contain.
    write("terminal", "echo second-$((2+2))\n");
    EXPECT_TRUE(m_events.wait_output("terminal", "second-4"));
    EXPECT_EQ(m_manager.shell_count(), 1u);
}

TEST_F(ShellTest, StartFailuresAreReportedWithTheirText) {
    // The stored settings point at a closed port: the shell's own connect fails.
    SessionManager manager;
    // The entry carries only the address and user and opens nothing, so connect succeeds for both
    // sessions even on a closed port. The failure then comes from open_shell, which makes its own
    // connection from these stored settings.
    manager.set_opener_for_tests([](const core::ssh::ConnectionConfig& c, bool) -> core::Result<core::sessions::SessionEntry> {
        core::sessions::SessionEntry entry;
        entry.host = c.host;
        entry.port = c.port;
        entry.username = c.username;
        return entry;
    });
    auto config = key_config(server()->key_ed25519());
    config.port = closed_port();
    ConsoleCapture quiet;
    ASSERT_TRUE(manager.connect("main-connection", config).is_ok());
    EXPECT_EQ(manager.open_shell("terminal", 80, 24, nullptr).message(),
              "Shell failed: TCP Connection failed: Connection refused (os error 111)");
    EXPECT_EQ(manager.shell_count(), 0u);
}

TEST_F(ShellTest, AShellWhoseServerSideEndsAtOnceStillStartsThenCloses) {
    write_file(server()->remote_home() / ".bash_profile", "echo bye-now; exit 0\n");
    auto opened = m_manager.open_shell("terminal", 80, 24, m_events.emit());
    fs::remove(server()->remote_home() / ".bash_profile");
    // The remote end is already closing, but the start still counts as a success; the end is
    // reported by the close event.
    ASSERT_TRUE(opened.is_ok()) << opened.message();
    EXPECT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }));
    EXPECT_NE(m_events.output("terminal").find("bye-now"), std::string::npos);
    // The entry of an ended shell stays until a write runs into it, hence "disconnected" and not
    // "not found".
    EXPECT_EQ(m_manager.write_to_shell("terminal", "x").message(), "Shell session disconnected");
}

TEST_F(ShellTest, ALoginThatNeverPausesStillStartsWithinTheCap) {
    // A line every 0.1 s never leaves the 500 ms pause that normally triggers the reply, so only
    // the upper limit on waiting can end open_shell.
    write_file(server()->remote_home() / ".bash_profile", "while :; do echo busy; sleep 0.1; done\n");
    const auto start = Clock::now();
    auto opened = m_manager.open_shell("terminal", 80, 24, m_events.emit());
    const auto waited = Clock::now() - start;
    fs::remove(server()->remote_home() / ".bash_profile");
    ASSERT_TRUE(opened.is_ok()) << opened.message();
    // The lower bound shows that the call really waited for the limit and did not reply at the
    // first output.
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
    EXPECT_LT(waited, std::chrono::seconds(15));
    m_manager.close_shell("terminal");
    EXPECT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }));
}

// Bytes the process has written, from /proc; -1 once it is gone.
long long written_bytes(int pid) {
    const std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
    // wchar counts the bytes passed to write calls; 7 is the length of "wchar: ". A text without
    // that field, as for a process that has ended, gives -1.
    const auto at = io.find("wchar: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

// Whether `pid` sleeps in a terminal write (the pty is full: nobody reads it).
bool sleeps_in_tty_write(int pid) {
    // wchan names the kernel function a process sleeps in. The process checked here reads from a
    // pipe, so a sleep in this function points to its terminal output.
    return read_file("/proc/" + std::to_string(pid) + "/wchan") == "wait_woken";
}

// A page that takes no output: once 8 MiB wait undelivered the shell stops
// reading, SSH flow control stops the server, and the remote writer blocks;
// when the page takes the output, the rest flows to its end.
TEST_F(ShellTest, OutputThatThePageDoesNotTakeHoldsTheServerBack) {
    // Stands in for the page: it notes what was emitted and keeps each amount open until
    // takes_output is set.
    struct Page {
        std::mutex mutex;
        std::vector<std::pair<std::shared_ptr<core::DeliveryBacklog>, std::size_t>> undelivered;
        std::size_t emitted = 0;
        std::string recent;
        bool takes_output = false;
    };
    // The shell thread may emit after the test has returned, so the callback shares ownership of
    // the page.
    auto page = std::make_shared<Page>();
    core::CountedEmitFn counted = [page](const std::string&, const core::Json& payload,
                                         const std::shared_ptr<core::DeliveryBacklog>& backlog, std::size_t bytes) {
        // Bytes count as undelivered from the moment they are emitted; the matching remove tells
        // the shell that the page has taken them.
        backlog->add(bytes);
        std::lock_guard lock(page->mutex);
        page->emitted += bytes;
        page->recent = (page->recent + payload["data"]["output"].get<std::string>());
        // Only the last 64 bytes are kept and not all 64 MiB. Appending before cutting keeps a
        // marker whole when it is split over two events.
        if (page->recent.size() > 64) page->recent.erase(0, page->recent.size() - 64);
        if (page->takes_output)
            backlog->remove(bytes);
        else
            page->undelivered.emplace_back(backlog, bytes);
    };
    const auto emitted = [&] {
        std::lock_guard lock(page->mutex);
        return page->emitted;
    };
    auto opened = m_manager.open_shell("terminal", 80, 24, m_events.emit(), counted);
    ASSERT_TRUE(opened.is_ok()) << opened.message();
    write("terminal", "head -c 64M /dev/zero | tr '\\0' x; echo; echo flood-$((6*7))\n");

    ASSERT_TRUE(wait_until([&] { return emitted() >= core::ssh::kMaxUndeliveredShellBytes; }, std::chrono::seconds(60)));
    int writer = 0;
    ASSERT_TRUE(wait_until([&] {
        const std::string pid = run_shell("pgrep -u '" + server()->user() + "' -x tr");
        // pgrep prints nothing while tr is not running; stoi would throw on that, so it becomes 0
        // and the wait goes on.
        writer = pid.empty() ? 0 : std::stoi(pid);
        return writer > 0;
    }));
    // The writer blocks: the kernel has it asleep in its terminal write and
    // its count stands still.
    long long last = -2;
    ASSERT_TRUE(wait_until(
        [&] {
            const long long now = written_bytes(writer);
            // An equal count alone could be a short gap between two writes, and a sleep alone
            // could be brief. Only both together, across two looks, mean that the writer is
            // blocked.
            const bool still = now == last && sleeps_in_tty_write(writer);
            last = now;
            return still;
        },
        std::chrono::seconds(60)))
        << "the remote writer never blocked";
    EXPECT_GT(last, 0) << "the writer ended: nothing held it back";
    EXPECT_LT(last, 64ll << 20);
    // One read may carry the total past the limit, as the shell stops reading only once the limit
    // has been reached.
    EXPECT_LE(emitted(), core::ssh::kMaxUndeliveredShellBytes + core::ssh::kShellReadBytes)
        << "the shell read on while the page took nothing";

    // The page takes everything: the rest arrives.
    {
        // The switch and the release share one lock with the callback. An event is either already
        // in the list and released here, or sees takes_output and is released at once; none can
        // stay counted.
        std::lock_guard lock(page->mutex);
        page->takes_output = true;
        for (auto& [backlog, bytes] : page->undelivered) backlog->remove(bytes);
        page->undelivered.clear();
    }
    EXPECT_TRUE(wait_until(
        [&] {
            std::lock_guard lock(page->mutex);
            return page->recent.find("flood-42") != std::string::npos;
        },
        std::chrono::seconds(120)));
    // The 64 MiB of x alone make 67108864 bytes; the echoed line and the marker come on top.
    EXPECT_GE(emitted(), std::size_t{64} << 20);
}

// A server that stops answering (its session process stopped, as a silently
// dropped link looks) ends the shell through the keepalives.
TEST_F(ShellTest, AShellWhoseServerStopsAnsweringEnds) {
    // This has to come before open, so that the new shell starts with a keepalive each second and
    // gives up after one miss.
    m_manager.set_shell_keepalive_for_tests({/*interval_s=*/1, /*max_missed=*/1});
    open("terminal");
    // The parent of the login shell is the sshd process that serves this connection.
    write("terminal", "echo sshd-pid=$PPID-end\n");
    int sshd_pid = 0;
    ASSERT_TRUE(wait_until([&] {
        // The typed line echoes "$PPID"; the answer has digits there.
        std::smatch found;
        const std::string out = m_events.output("terminal");
        if (!std::regex_search(out, found, std::regex("sshd-pid=([0-9]+)-end"))) return false;
        sshd_pid = std::stoi(found[1].str());
        return true;
    })) << m_events.output("terminal");
    // A stopped process keeps its socket open, so the client sees no end of connection; only the
    // unanswered keepalives can tell it. The signal works because the server runs on this machine.
    ASSERT_EQ(::kill(sshd_pid, SIGSTOP), 0);
    // The destructor resumes the process however the test is left, and before TearDown runs, so no
    // stopped sshd remains behind.
    struct Resume {
        int pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{sshd_pid};
    EXPECT_TRUE(wait_until([&] { return m_events.closes("terminal") == 1; }, std::chrono::seconds(30)))
        << "the shell of a dead connection stayed open";
    EXPECT_EQ(m_manager.write_to_shell("terminal", "x").message(), "Shell session disconnected");
}

}  // namespace
}  // namespace sshtest
