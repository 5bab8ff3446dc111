// Transfers that fail part-way (the server's session process killed in the
// middle of a file), big files over several connections and their fall-back
// to one, and folders with many files in flight. Against a real sshd.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <optional>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "apps/desktop/src/commands/commands.hpp"
#include "core/sftp/ranged_copy.hpp"
#include "tests/fixtures/wait_until.hpp"
#include "core/sftp/transfer_job.hpp"
#include "tests/core/sftp/extra_sshd.hpp"
#include "tests/core/sftp/sftp_test_support.hpp"

using namespace std::chrono_literals;
using namespace sftp_test;
namespace cmd = app::commands;

extern char** environ;

namespace {

constexpr const char* kMainSftp = "main-connection_sftp";
constexpr auto kDeadline = 60s;

using tessaron::testing::wait_until;

// What /proc/<pid>/stat tells of a process.
struct ProcStat {
    char state = 0;
    int parent = 0;
    unsigned long long started = 0;  // clock ticks after boot
};

std::optional<ProcStat> proc_stat(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(name_end + 2));
    ProcStat out;
    std::string field;
    if (!(rest >> out.state >> out.parent)) return std::nullopt;
    for (int i = 5; i <= 22; ++i) {
        if (!(rest >> field)) return std::nullopt;
    }
    out.started = std::stoull(field);
    return out;
}

// Where `pid`'s open description of `file` stands, or nothing when it does
// not have the file open. sftp-server seeks before every read and write, so a
// position past 0 means it has served at least one of them.
std::optional<std::uint64_t> position_in(int pid, const fs::path& file) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) != file) continue;
        std::ifstream info(proc / "fdinfo" / fd.path().filename());
        std::string key;
        std::uint64_t pos = 0;
        if (info >> key >> pos && key == "pos:") return pos;
    }
    return std::nullopt;
}

// Processes other than this one that have `file` open.
std::vector<int> pids_holding(const fs::path& file) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        if (pid != ::getpid() && position_in(pid, file)) out.push_back(pid);
    }
    return out;
}

// The sshd process that serves the connection `pid` works for: its ancestor
// whose parent is the listening sshd. -1 when the chain breaks.
int connection_of(int pid, int listener) {
    for (int hops = 0; pid > 1 && hops < 16; ++hops) {
        const auto stat = proc_stat(pid);
        if (!stat) return -1;
        if (stat->parent == listener) return pid;
        pid = stat->parent;
    }
    return -1;
}

// The helper connection's server process to kill on the parallel path: one
// that has moved bytes of `file`, so its link has taken a range (a link that
// dies before its first range only does not help, and the transfer rightly
// goes on without it). The first link is the one whose connection the
// listener accepted first: the helpers connect only after it. -1 while there
// is none.
int working_helper(const std::vector<int>& holders, const fs::path& file, int listener) {
    std::vector<std::pair<std::pair<unsigned long long, int>, int>> by_connection;  // ((started, pid), holder)
    for (int pid : holders) {
        const int connection = connection_of(pid, listener);
        const auto stat = connection > 0 ? proc_stat(connection) : std::nullopt;
        if (!stat) return -1;
        by_connection.push_back({{stat->started, connection}, pid});
    }
    if (by_connection.size() < 2) return -1;
    std::sort(by_connection.begin(), by_connection.end());
    for (auto it = by_connection.rbegin(); it + 1 != by_connection.rend(); ++it) {
        if (position_in(it->second, file).value_or(0) > 0) return it->second;
    }
    return -1;
}

// Stops `pid` and waits until it has.
bool stop(int pid) {
    return ::kill(pid, SIGSTOP) == 0 && wait_until([pid] {
               const auto stat = proc_stat(pid);
               return !stat || stat->state == 'T';
           });
}

// Hidden staging files (".name.<16 hex>.part") in `dir`.
std::vector<fs::path> staging_files(const fs::path& dir) {
    static const std::regex pattern(R"(\..*\.[0-9a-f]{16}\.part)");
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (std::regex_match(e.path().filename().string(), pattern)) out.push_back(e.path());
    }
    return out;
}

std::uintmax_t size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

class SftpTransferFailure : public SftpFixture {
protected:
    void SetUp() override {
        SftpFixture::SetUp();
        if (IsSkipped()) return;
        ::signal(SIGPIPE, SIG_IGN);  // the feeders write into pipes whose reader is killed
        auto connected = cmd::ssh_connect(m_state, "main-connection", json_config());
        ASSERT_TRUE(connected) << connected.message();
        m_app.emit = m_events.emitter();
    }

    std::future<core::Result<Json>> start_upload(const fs::path& local, const fs::path& remote) {
        return std::async(std::launch::async, [=, this] {
            return cmd::sftp_upload(m_app, m_state, kMainSftp, local.string(), remote.string());
        });
    }
    std::future<core::Result<Json>> start_download(const fs::path& remote, const fs::path& local) {
        return std::async(std::launch::async, [=, this] {
            return cmd::sftp_download(m_app, m_state, kMainSftp, remote.string(), local.string());
        });
    }

    app::AppState m_state;
    cmd::AppContextRef m_app;
    EventLog m_events;
};

// A failed transfer must not leave a torn file under the target's name, and
// must not destroy the good copy that was there before. The source is a
// 1 GiB sparse file, so the kill lands long before its end.
TEST_F(SftpTransferFailure, ServerKilledMidFileKeepsTheTargetWhole) {
    struct Case {
        const char* name;
        bool download;
        bool parallel;  // several connections; else the server takes only one
        bool existing;  // a good copy is already at the target
    };
    const std::string good_copy = "the good copy from before\n";
    for (const auto& c : {Case{"upload new", false, false, false}, Case{"upload over good copy", false, false, true},
                          Case{"download new", true, false, false},
                          Case{"download over good copy", true, false, true},
                          Case{"parallel upload new", false, true, false},
                          Case{"parallel upload over good copy", false, true, true},
                          Case{"parallel download new", true, true, false},
                          Case{"parallel download over good copy", true, true, true}}) {
        SCOPED_TRACE(c.name);
        LocalDir local;
        const fs::path remote = remote_dir("killed");
        const fs::path target = c.download ? local / "target.bin" : remote / "target.bin";
        const fs::path target_dir = target.parent_path();
        const fs::path source = c.download ? remote / "source" : local / "source";
        if (c.existing) write_file(target, good_copy);
        std::ofstream(source).close();
        fs::resize_file(source, 1ull << 30);
        give_to_user(remote);

        std::optional<OneConnectionSshd> one;
        auto settings = config();
        if (!c.parallel) {
            one.emplace(sshd().dir() / "sshd_config");
            settings.port = one->port();
        }
        auto emit = m_events.emitter();
        auto transfer = std::async(std::launch::async, [&] {
            return c.download ? core::sftp::download_file_blocking(settings, source.string(), target.string(), emit)
                              : core::sftp::upload_file_blocking(settings, source.string(), target.string(), emit);
        });

        // Wait until bytes have arrived in the staging file, then kill a
        // server process serving the file: on the parallel path a helper
        // connection's that has bytes of its own to move. It is stopped first
        // and seen to hold the file still, so the kill lands before it is done.
        fs::path file;
        int victim = -1;
        const bool going = wait_until([&] {
            auto staged = staging_files(target_dir);
            if (staged.size() != 1 || size_or_zero(staged[0]) < (1u << 20)) return false;
            file = c.download ? source : staged[0];
            const auto holders = pids_holding(file);
            victim = c.parallel ? working_helper(holders, file, sshd().pid())
                                : (holders.empty() ? -1 : holders.front());
            return victim > 0;
        }, kDeadline);
        EXPECT_TRUE(going) << "the transfer never got going on enough connections";
        if (going) {
            EXPECT_TRUE(stop(victim));
            EXPECT_TRUE(position_in(victim, file)) << "the server process was done with the file before the kill";
            EXPECT_EQ(::kill(victim, SIGKILL), 0);
        }

        ASSERT_EQ(transfer.wait_for(kDeadline), std::future_status::ready);
        auto result = transfer.get();
        ASSERT_FALSE(result) << "a transfer cut off mid-file succeeded";
        EXPECT_FALSE(result.message().empty());
        std::printf("[%s] rejected with: %s\n", c.name, result.message().c_str());
        EXPECT_TRUE(m_events.take().empty()) << "progress reported for a failed transfer";

        if (c.existing) {
            EXPECT_EQ(read_file(target), good_copy);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        auto left = staging_files(target_dir);
        if (c.download || c.parallel) {
            // Locally, and on the server when the first connection survived,
            // the staging file is removed.
            EXPECT_TRUE(left.empty()) << left.front();
        } else {
            // The connection that wrote the staging file is gone, so nothing
            // can remove it from the server: it stays under its hidden name.
            EXPECT_LE(left.size(), 1u);
        }
    }
}

// A big file moves over several connections and arrives byte for byte, both
// ways, including a last range that is not full.
TEST_F(SftpTransferFailure, BigFileRoundTripOverSeveralConnections) {
    LocalDir local;
    const fs::path remote = remote_dir("big");
    const std::string bytes = random_bytes(core::sftp::kParallelFileBytes + 12345, 11);
    write_file(local / "big.bin", bytes);
    write_file(remote / "big.bin", "older and shorter");
    give_to_user(remote);

    auto up = start_upload(local / "big.bin", remote / "big.bin").get();
    ASSERT_TRUE(up) << up.message();
    EXPECT_TRUE(read_file(remote / "big.bin") == bytes);
    auto down = start_download(remote / "big.bin", local / "back.bin").get();
    ASSERT_TRUE(down) << down.message();
    EXPECT_TRUE(read_file(local / "back.bin") == bytes);
    EXPECT_TRUE(staging_files(remote).empty());
    EXPECT_TRUE(staging_files(local.path()).empty());
    const auto events = m_events.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "upload-progress");
    EXPECT_EQ(events[1].first, "download-progress");
}

// When the server refuses more connections, a big file still moves, over the
// transfer's one connection.
TEST_F(SftpTransferFailure, BigFileFallsBackToOneConnectionWhenMoreAreRefused) {
    LocalDir local;
    const fs::path remote = remote_dir("refused");
    const std::string bytes = random_bytes(core::sftp::kParallelFileBytes + 4096, 12);
    write_file(local / "big.bin", bytes);
    give_to_user(remote);
    auto settings = config();

    {
        OneConnectionSshd server(sshd().dir() / "sshd_config");
        settings.port = server.port();
        auto up = core::sftp::upload_file_blocking(settings, (local / "big.bin").string(),
                                                   (remote / "big.bin").string(), m_events.emitter());
        ASSERT_TRUE(up) << up.message();
        EXPECT_TRUE(server.served());
    }
    EXPECT_TRUE(read_file(remote / "big.bin") == bytes);
    {
        OneConnectionSshd server(sshd().dir() / "sshd_config");
        settings.port = server.port();
        auto down = core::sftp::download_file_blocking(settings, (remote / "big.bin").string(),
                                                       (local / "back.bin").string(), m_events.emitter());
        ASSERT_TRUE(down) << down.message();
    }
    EXPECT_TRUE(read_file(local / "back.bin") == bytes);
    EXPECT_EQ(m_events.take().size(), 2u);
}

// A big upload starts its extra connections while the first one is still
// being made, yet only the first tries to log in: a wrong password is tried
// once, not once per connection.
TEST_F(SftpTransferFailure, BigUploadTriesAWrongPasswordOnce) {
    LocalDir local;
    const fs::path remote = remote_dir("wrong-password");
    write_file(local / "big.bin", random_bytes(core::sftp::kParallelFileBytes + 1, 13));
    ListeningSshd server(sshd().dir() / "sshd_config", {});
    ASSERT_TRUE(server.ready());
    auto settings = config();
    settings.port = server.port();
    settings.private_key.reset();
    settings.password = "not-" + sshd().password();

    auto up = core::sftp::upload_file_blocking(settings, (local / "big.bin").string(), (remote / "big.bin").string(),
                                               m_events.emitter());
    ASSERT_FALSE(up);
    EXPECT_NE(up.message().find("Password Authentication failed"), std::string::npos) << up.message();
    // Every connection of the upload reached the server...
    EXPECT_TRUE(tessaron::testing::wait_until(
        [&] { return server.log_lines_with("Connection from") == core::sftp::kMaxFileLinks; }))
        << server.log_lines_with("Connection from");
    // ...and one password was tried.
    EXPECT_EQ(server.log_lines_with("Failed password"), 1);
    EXPECT_TRUE(fs::is_empty(remote));
    EXPECT_TRUE(m_events.take().empty());
}

// A server that admits one connection at a time until it has logged in
// turns the extra connections away, never the transfer's first one: they
// start only once the server has accepted it.
TEST_F(SftpTransferFailure, BigUploadToAServerAdmittingOneLoginAtATime) {
    LocalDir local;
    const fs::path remote = remote_dir("one-login");
    const std::string bytes = random_bytes(core::sftp::kParallelFileBytes + 777, 14);
    write_file(local / "big.bin", bytes);
    ListeningSshd server(sshd().dir() / "sshd_config", {"MaxStartups=1"});
    ASSERT_TRUE(server.ready());
    auto settings = config();
    settings.port = server.port();
    for (int round = 0; round < 3; ++round) {
        auto up = core::sftp::upload_file_blocking(settings, (local / "big.bin").string(),
                                                   (remote / "big.bin").string(), m_events.emitter());
        ASSERT_TRUE(up) << "round " << round << ": " << up.message();
        EXPECT_TRUE(read_file(remote / "big.bin") == bytes);
    }
}

// Processes of `uid` that wait in open() for a FIFO's writer.
int fifo_openers(uid_t uid) {
    int count = 0;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        struct stat st {};
        if (::stat(proc.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
        std::ifstream wchan(proc.path() / "wchan");
        std::string where;
        wchan >> where;
        count += where == "wait_for_partner";
    }
    return count;
}

// A folder keeps at least eight files in flight: each file here is a FIFO
// that the transfer opens and then waits on, so the test sees how many are
// open at once before it lets any of them go on.
TEST_F(SftpTransferFailure, FolderKeepsEightFilesInFlight) {
    constexpr int kPipes = 8;
    const passwd* pw = ::getpwnam(sshd().user().c_str());
    ASSERT_NE(pw, nullptr);
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "upload");
        LocalDir local;
        const fs::path remote = remote_dir("in-flight");
        const fs::path source = download ? remote / "src" : local / "src";
        fs::create_directories(source / "sub");
        write_file(source / "sub/plain.txt", "plain");
        auto pipe_path = [&](int i) { return source / ("pipe" + std::to_string(i)); };
        for (int i = 0; i < kPipes; ++i) ASSERT_EQ(::mkfifo(pipe_path(i).c_str(), 0666), 0);
        give_to_user(remote);
        const fs::path target = download ? local / "dst" : remote / "dst";
        auto transfer = download ? start_download(source, target) : start_upload(source, target);

        // Upload: this process opens the FIFOs, and a writer's non-blocking
        // open succeeds only once a reader has the FIFO open. Download: the
        // server's processes open them, each blocking until a writer comes.
        std::vector<int> writers(kPipes, -1);
        const bool all_open = wait_until([&] {
            if (download) return fifo_openers(pw->pw_uid) >= kPipes;
            int open_now = 0;
            for (int i = 0; i < kPipes; ++i) {
                if (writers[i] < 0) writers[i] = ::open(pipe_path(i).c_str(), O_WRONLY | O_NONBLOCK);
                open_now += writers[i] >= 0;
            }
            return open_now == kPipes;
        }, kDeadline);
        EXPECT_TRUE(all_open) << "fewer than " << kPipes << " files were in flight at once";
        // Let every FIFO go, including those a failing transfer reaches one at a time.
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        do {
            for (int i = 0; i < kPipes; ++i) {
                if (writers[i] < 0) writers[i] = ::open(pipe_path(i).c_str(), O_WRONLY | O_NONBLOCK);
                if (writers[i] < 0 || writers[i] == INT_MAX) continue;
                const std::string text = "pipe " + std::to_string(i);
                (void)!::write(writers[i], text.data(), text.size());
                ::close(writers[i]);
                writers[i] = INT_MAX;  // done
            }
        } while (transfer.wait_for(20ms) != std::future_status::ready && std::chrono::steady_clock::now() < until);
        ASSERT_EQ(transfer.wait_for(0s), std::future_status::ready);
        auto result = transfer.get();
        if (download) {
            // OpenSSH's server seeks before every read, which a FIFO refuses.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.message(), "[SFTP(4)] failure");
            EXPECT_TRUE(m_events.take().empty());
            continue;
        }
        ASSERT_TRUE(result) << result.message();
        for (int i = 0; i < kPipes; ++i) {
            EXPECT_EQ(read_file(target / ("pipe" + std::to_string(i))), "pipe " + std::to_string(i));
        }
        EXPECT_EQ(read_file(target / "sub/plain.txt"), "plain");
        EXPECT_EQ(m_events.take().size(), 1u);
    }
}

}  // namespace
