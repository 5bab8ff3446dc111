// SFTP benchmark: our transfers (a fresh connection per transfer, exactly as
// sftp_upload / sftp_download run them) against OpenSSH's `sftp -b`, both as
// a fresh process and over an open ControlMaster, for one large file and a
// tree of small files, on loopback and with added round-trip time. Cases run
// round-robin so that load from other processes hits all alike; the table
// shows medians. Needs root (it starts the loopback sshd fixture).
//
//   bench-sftp [--rounds N] [--delayed-rounds N] [--big-mib N] [--tree-files N]
//              [--delays-ms 0,25] [--buffer-sweep] [--single-connection] [--only TEXT]
//
// --tree-files sets the number of small files (2,000 by default); at +25 ms
// they show how many files a transfer keeps in flight. --single-connection
// adds rows for the big file over one connection (no helper connections),
// the path a server that refuses more connections gets. --only keeps the
// cases whose "case who" text contains TEXT (for profiling one of them).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_util.hpp"
#include "bench/sftp/delay_relay.hpp"
#include "core/sftp/sftp_session.hpp"
#include "core/sftp/transfer.hpp"
#include "core/sftp/transfer_job.hpp"
#include "core/ssh/connection.hpp"
#include "core/ssh/home_dir.hpp"
#include "core/system/process.hpp"
#include "tests/fixtures/sshd/sshd_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int rounds = 5;
    int delayed_rounds = 3;
    std::size_t big_mib = 256;
    int tree_files = 2000;
    std::vector<int> delays_ms{0, 25};
    bool buffer_sweep = false;
    bool single_connection = false;
    std::string only;
};

// Being noreturn, it lets callers use a result right after the check that calls it.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench-sftp: %s\n", what.c_str());
    std::exit(1);
}

// Separates a program that could not be run from one that ran and reported failure; the second
// case shows its stderr, then its stdout.
void run_or_die(const std::string& program, const std::vector<std::string>& args) {
    auto run = core::system::run_process(program, args);
    if (!run) die(program + ": " + run.message());
    if (!run->is_success()) die(program + " failed: " + run->stderr_bytes + run->stdout_bytes);
}

void fill_random(const fs::path& path, std::size_t bytes) {
    run_or_die("head", {"-c", std::to_string(bytes), "/dev/urandom"});  // warm the device
    // The path goes to the shell in single quotes, so it must not contain one itself.
    const std::string cmd = "head -c " + std::to_string(bytes) + " /dev/urandom > '" + path.string() + "'";
    run_or_die("sh", {"-c", cmd});
}

// Puts 100 files in each folder, so file 250 becomes d2/f250.txt. Names, sizes and contents depend
// only on the index, which gives every run with the same count the same tree.
void make_tree(const fs::path& root, int files) {
    fs::create_directories(root);
    for (int i = 0; i < files; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i / 100));
        fs::create_directories(dir);
        // Sizes spread from 1,024 to 16,383 bytes: index 0 gives 1,024, index 1 gives 8,943, and
        // index 2 wraps round to 1,502.
        std::string content(1024 + (i * 7919) % 15360, static_cast<char>('a' + i % 26));
        FILE* f = std::fopen((dir / ("f" + std::to_string(i) + ".txt")).c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

// The colon with no group after it makes chown also set the user's login group.
void chown_tree(const fs::path& root, const std::string& user) { run_or_die("chown", {"-R", user + ":", root.string()}); }

using bench::median;

// The caller owns the child and has to end it and wait for it.
pid_t spawn_background(const std::vector<std::string>& argv) {
    const pid_t pid = bench::spawn_quiet(argv);
    if (pid < 0) die("cannot start " + argv[0]);
    return pid;
}

// Where one delay setting connects to: the port is the sshd's own without a delay and the relay's
// with one. The work folder is the local side.
struct Endpoint {
    std::string user;
    std::uint16_t port;
    std::string key;
    fs::path work;
};

// Shared by the ssh master and the sftp runs, so both log in the same way. The user's
// configuration and agent are left out, prompts are disabled, and host keys go to a file in the
// work folder. The port is missing because ssh takes it as -p and sftp as -P; callers add it.
std::vector<std::string> openssh_options(const Endpoint& ep) {
    return {"-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=accept-new", "-o",
            "UserKnownHostsFile=" + (ep.work / "openssh_known_hosts").string(), "-o", "IdentitiesOnly=yes", "-o",
            "IdentityAgent=none", "-o", "LogLevel=ERROR", "-i", ep.key};
}

// `sftp -b` with one command; `control` empty for a fresh process.
double time_openssh(const Endpoint& ep, const std::string& command, const fs::path& control) {
    // The same batch file is rewritten for each run, and it is closed before sftp starts so that
    // the command is on disk.
    const fs::path batch = ep.work / "batch.txt";
    FILE* f = std::fopen(batch.c_str(), "w");
    std::fprintf(f, "%s\n", command.c_str());
    std::fclose(f);
    std::vector<std::string> args = openssh_options(ep);
    // ControlMaster=no lets sftp use the master's open connection without trying to become a
    // master itself.
    if (!control.empty()) args.insert(args.end(), {"-o", "ControlMaster=no", "-o", "ControlPath=" + control.string()});
    args.insert(args.end(), {"-P", std::to_string(ep.port), "-b", batch.string(), ep.user + "@127.0.0.1"});
    // The clock covers the whole sftp process: its start, the login when there is no master, the
    // transfer and the exit.
    const auto start = Clock::now();
    run_or_die("sftp", args);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

core::ssh::ConnectionConfig our_config(const Endpoint& ep) {
    core::ssh::ConnectionConfig c;
    c.host = "127.0.0.1";
    c.port = ep.port;
    c.username = ep.user;
    c.private_key = ep.key;
    return c;
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The value follows the six characters of "VmRSS:". stol skips the blanks before the
        // number and stops at the unit, so "VmRSS:   12345 kB" gives 12345. Without such a line
        // the result is 0.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// The most resident memory any of our transfers added over what the process
// held before it started, sampled every few milliseconds.
long g_extra_rss_peak_kib = 0;

// Runs one transfer while a second thread samples the process's resident memory, and returns the
// elapsed seconds. The peak starts at the value from before, so the growth is never negative:
// 40,000 KiB before and a peak of 52,000 add 12,000. Memory already held from earlier transfers is
// not counted again.
double time_ours(const std::function<core::Result<void>()>& transfer) {
    const long before = rss_kib();
    std::atomic<bool> done_flag{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done_flag.load()) {
            peak.store(std::max(peak.load(), rss_kib()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = Clock::now();
    auto done = transfer();
    // Read before the sampler is told to stop, so waiting for its last 5 ms sleep does not count
    // as transfer time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done_flag.store(true);
    sampler.join();
    g_extra_rss_peak_kib = std::max(g_extra_rss_peak_kib, peak.load() - before);
    if (!done) die("our transfer failed: " + done.message());
    return seconds;
}

// Our download of one file over one fresh connection.
core::Result<void> download_single(const Endpoint& ep, const std::string& remote, const std::string& local) {
    auto connected = core::ssh::connect_and_authenticate(our_config(ep));
    if (!connected) return connected.error();
    // Declared after the connection, so it is destroyed first, while connected still holds the
    // session it was opened on.
    auto sftp = core::sftp::SftpSession::open(connected->connection->session(), connected->connection->socket_fd());
    if (!sftp) return sftp.error();
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    // The download needs the file's size up front, so the time of this row includes one extra
    // request to the server.
    if (libssh2_sftp_stat_ex(sftp->get(), remote.data(), static_cast<unsigned int>(remote.size()), LIBSSH2_SFTP_STAT,
                             &attrs) != 0) {
        return core::make_error("stat failed");
    }
    return core::sftp::download_file(*sftp, remote, local, attrs.filesize);
}

// Our upload of one file with a chosen buffer (the sweep), on a fresh connection.
core::Result<void> upload_with_buffer(const Endpoint& ep, const std::string& local, const std::string& remote,
                                      std::optional<std::size_t> buffer_bytes) {
    // Login is inside the timed call, as it is for the other rows of ours.
    auto connected = core::ssh::connect_and_authenticate(our_config(ep));
    if (!connected) return connected.error();
    auto sftp = core::sftp::SftpSession::open(connected->connection->session(), connected->connection->socket_fd());
    if (!sftp) return sftp.error();
    return core::sftp::upload_file(*sftp, local, remote, nullptr, buffer_bytes);
}

// One row of the table. The run function returns the seconds of one transfer, and the main loop
// appends them to seconds, one per round. It refers to local variables of the delay iteration that
// created it, so it may be called only during that iteration.
struct Case {
    std::string group;  // the table row
    std::string who;    // the column
    std::function<double()> run;
    std::vector<double> seconds;
};

// Splits at commas, so "0,25" gives 0 and 25, and an empty text gives no delays at all. stoi
// throws on an item that does not start with a number.
std::vector<int> parse_list(const std::string& text) {
    std::vector<int> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::stoi(item));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures the loop index by reference and moves it forward, so the value is not read
        // again as an option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value for " + a);
            return argv[++i];
        };
        if (a == "--rounds") opt.rounds = std::stoi(next());
        else if (a == "--delayed-rounds") opt.delayed_rounds = std::stoi(next());
        else if (a == "--big-mib") opt.big_mib = std::stoul(next());
        else if (a == "--tree-files") opt.tree_files = std::stoi(next());
        else if (a == "--delays-ms") opt.delays_ms = parse_list(next());
        else if (a == "--buffer-sweep") opt.buffer_sweep = true;
        else if (a == "--single-connection") opt.single_connection = true;
        else if (a == "--only") opt.only = next();
        else die("unknown option " + a);
    }
    if (::geteuid() != 0) die("run as root (it starts a loopback sshd)");
    ::unsetenv("SSH_AUTH_SOCK");
    ::signal(SIGPIPE, SIG_IGN);

    // Lives until main returns, because every case and every delay setting uses this one server.
    auto sshd = tessaron::testing::SshdFixture::start();
    if (!sshd) die(tessaron::testing::SshdFixture::last_error());
    const fs::path home = sshd->client_home();
    // Both providers point at the fixture's client home, so our transfers do not use the home
    // folder of whoever runs the benchmark. They have to be set before the first connection.
    core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
    core::ssh::set_known_hosts_provider([home] { return std::optional<fs::path>(home / ".ssh/known_hosts"); });

    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a literal.
    char pattern[] = "/tmp/tessaron-bench-XXXXXX";
    const fs::path work = ::mkdtemp(pattern);
    // The server runs on this machine, so its folder can also be reached as an ordinary path.
    // Preparing, cleaning and comparing files below all depend on that.
    const fs::path remote = sshd->remote_home() / "bench";
    std::fprintf(stderr, "preparing %zu MiB file and %d small files...\n", opt.big_mib, opt.tree_files);
    // A shift by 20 turns MiB into bytes: 256 becomes 268,435,456.
    fill_random(work / "big.bin", opt.big_mib << 20);
    make_tree(work / "tree", opt.tree_files);
    fs::create_directories(remote / "src");
    // The download sources are plain copies of the upload sources, which lets a downloaded file be
    // compared with the local original later on.
    fs::copy(work / "big.bin", remote / "src/big.bin");
    fs::copy(work / "tree", remote / "src/tree", fs::copy_options::recursive);
    chown_tree(remote, sshd->user());

    std::vector<std::pair<int, std::vector<Case>>> results;
    for (const int delay_ms : opt.delays_ms) {
        std::unique_ptr<bench::DelayRelay> relay;
        std::uint16_t port = sshd->port();
        if (delay_ms > 0) {
            // Each direction gets half of the added round trip, in microseconds: 25 ms becomes
            // 12,500 us each way. With a delay of 0 no relay is made and clients connect straight
            // to the sshd.
            relay = std::make_unique<bench::DelayRelay>(sshd->port(), std::chrono::microseconds(delay_ms * 500));
            port = relay->port();
        }
        const Endpoint ep{sshd->user(), port, sshd->key_ed25519().string(), work};
        // The port is part of the name, which ties the control socket to the endpoint its master
        // is connected to.
        const fs::path control = work / ("ctl-" + std::to_string(port));
        std::vector<std::string> master = {"ssh"};
        for (auto& o : openssh_options(ep)) master.push_back(o);
        master.insert(master.end(), {"-M", "-N", "-o", "ControlPath=" + control.string(), "-p", std::to_string(port),
                                     sshd->user() + "@127.0.0.1"});
        const pid_t master_pid = spawn_background(master);
        // The master creates its socket once it is logged in. Up to 200 waits of 50 ms allow it
        // about 10 seconds, and starting the cases earlier would leave the mux rows without a
        // connection to share.
        for (int i = 0; i < 200 && !fs::exists(control); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(control)) die("ControlMaster did not start");

        const std::string big_local = (work / "big.bin").string();
        const std::string big_remote_src = (remote / "src/big.bin").string();
        const std::string up_big = (remote / "up-big.bin").string();
        const std::string down_big = (work / "down-big.bin").string();
        const std::string tree_local = (work / "tree").string();
        const std::string tree_remote_src = (remote / "src/tree").string();
        const std::string up_tree = (remote / "up-tree").string();
        const std::string down_tree = (work / "down-tree").string();
        // Removes only what transfers write, never the sources. Targets that do not exist are no
        // error, so it also works before the first case and after one that wrote a single target.
        auto clean = [&] {
            fs::remove_all(up_tree);
            fs::remove_all(down_tree);
            fs::remove(up_big);
            fs::remove(down_big);
        };
        const auto cfg = our_config(ep);
        const std::string big_label = std::to_string(opt.big_mib) + " MiB";
        const std::string tree_label = std::to_string(opt.tree_files) + " files";
        // The texts matter beyond the printout: later code looks for "MiB" and "up" in the group,
        // for "ours" at the start of the name, and for "sftp fresh" and "sftp mux" as baselines.
        // An empty control path makes a fresh sftp process; the other sftp rows pass the master's
        // socket.
        std::vector<Case> cases = {
            {big_label + " up", "ours", [&] { return time_ours([&] { return core::sftp::upload_file_blocking(cfg, big_local, up_big, {}); }); }, {}},
            {big_label + " up", "sftp fresh", [&] { return time_openssh(ep, "put " + big_local + " " + up_big, {}); }, {}},
            {big_label + " up", "sftp mux", [&] { return time_openssh(ep, "put " + big_local + " " + up_big, control); }, {}},
            {big_label + " down", "ours", [&] { return time_ours([&] { return core::sftp::download_file_blocking(cfg, big_remote_src, down_big, {}); }); }, {}},
            {big_label + " down", "sftp fresh", [&] { return time_openssh(ep, "get " + big_remote_src + " " + down_big, {}); }, {}},
            {big_label + " down", "sftp mux", [&] { return time_openssh(ep, "get " + big_remote_src + " " + down_big, control); }, {}},
            {tree_label + " up", "ours", [&] { return time_ours([&] { return core::sftp::upload_file_blocking(cfg, tree_local, up_tree, {}); }); }, {}},
            {tree_label + " up", "sftp fresh", [&] { return time_openssh(ep, "put -r " + tree_local + " " + up_tree, {}); }, {}},
            {tree_label + " up", "sftp mux", [&] { return time_openssh(ep, "put -r " + tree_local + " " + up_tree, control); }, {}},
            {tree_label + " down", "ours", [&] { return time_ours([&] { return core::sftp::download_file_blocking(cfg, tree_remote_src, down_tree, {}); }); }, {}},
            {tree_label + " down", "sftp fresh", [&] { return time_openssh(ep, "get -r " + tree_remote_src + " " + down_tree, {}); }, {}},
            {tree_label + " down", "sftp mux", [&] { return time_openssh(ep, "get -r " + tree_remote_src + " " + down_tree, control); }, {}},
        };
        if (opt.single_connection) {
            // The name starts with "ours", so the row gets the same ratio columns as the main one.
            // No buffer size is passed here, unlike in the sweep below.
            cases.push_back({big_label + " up", "ours 1-conn",
                             [&] { return time_ours([&] { return upload_with_buffer(ep, big_local, up_big, std::nullopt); }); }, {}});
            cases.push_back({big_label + " down", "ours 1-conn",
                             [&] { return time_ours([&] { return download_single(ep, big_remote_src, down_big); }); }, {}});
        }
        if (opt.buffer_sweep) {
            for (std::size_t kib : {256, 512, 2048, 4096}) {
                // kib is captured by value because the loop variable is gone when the case runs.
                // The shift by 10 turns KiB into bytes, so 256 becomes 262,144.
                cases.push_back({big_label + " up", "ours " + std::to_string(kib) + "K",
                                 [&, kib] { return time_ours([&] { return upload_with_buffer(ep, big_local, up_big, kib << 10); }); }, {}});
            }
        }
        if (!opt.only.empty()) {
            // Runs after the optional rows are added, so the filter covers them too. The text
            // "mux" keeps only the sftp mux rows; a filter that drops the baselines leaves the
            // ratio columns blank.
            std::erase_if(cases, [&](const Case& c) { return (c.group + " " + c.who).find(opt.only) == std::string::npos; });
        }
        const int rounds = delay_ms > 0 ? opt.delayed_rounds : opt.rounds;
        for (int r = 0; r < rounds; ++r) {
            for (auto& c : cases) {
                // Every case starts without leftovers from the one before, so no transfer meets an
                // existing target. This and the ownership change happen outside the timed part.
                clean();
                // The remote target folder must belong to the fixture's user.
                chown_tree(remote, sshd->user());
                c.seconds.push_back(c.run());
                // Checks the large file once per case, in the first round and after its time is
                // taken. Tree copies are not compared here. The size is tested first, which gives
                // a clearer message than cmp would for a short file.
                if (r == 0 && c.group.find("MiB") != std::string::npos) {
                    const bool up = c.group.find("up") != std::string::npos;
                    const auto copied = fs::file_size(up ? up_big : down_big);
                    if (copied != (opt.big_mib << 20)) die(c.who + " " + c.group + ": wrong size");
                    run_or_die("cmp", {big_local, up ? up_big : down_big});
                }
                std::fprintf(stderr, "  %d ms round %d: %-18s %-14s %.3f s\n", delay_ms, r + 1, c.group.c_str(),
                             c.who.c_str(), c.seconds.back());
            }
        }
        // The master is ended and reaped after the last case that shares it and before the relay
        // it may be connected through is destroyed at the end of this iteration.
        clean();
        ::kill(master_pid, SIGTERM);
        ::waitpid(master_pid, nullptr, 0);
        // Only the labels and the times may be used from here on, since the run functions refer to
        // variables that end with this iteration.
        results.emplace_back(delay_ms, std::move(cases));
    }

    std::printf("\nSFTP transfers, medians (MiB/s for the file, seconds for the tree); ours = fresh connection per transfer\n");
    std::printf("%-6s %-18s %-14s %10s %10s %12s %12s\n", "RTT+", "case", "who", "median", "MiB/s", "ours/fresh", "ours/mux");
    for (const auto& [delay_ms, cases] : results) {
        // All medians of a delay are gathered before any row is printed, because the rows of ours
        // come ahead of the sftp rows they are divided by.
        std::map<std::string, std::map<std::string, double>> med;
        for (const auto& c : cases) med[c.group][c.who] = median(c.seconds);
        for (const auto& c : cases) {
            const double m = med[c.group][c.who];
            const bool big = c.group.find("MiB") != std::string::npos;
            char rate[32] = "-";
            // The rate applies to the large file only, so tree rows keep the dash. 256 MiB in a
            // median of 2 s prints 128.0.
            if (big) std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(opt.big_mib) / m);
            char vs_fresh[32] = "", vs_mux[32] = "";
            // Tests for a prefix, so "ours 1-conn" and "ours 512K" count as well.
            if (c.who.rfind("ours", 0) == 0) {
                // A ratio above 1 means ours is faster.
                const auto& group = med[c.group];
                // Divides the baseline's seconds by ours: 3.0 s against 2.0 s prints 1.50x. The
                // baseline may have been removed by --only, and at() would throw without the
                // check.
                if (group.count("sftp fresh")) std::snprintf(vs_fresh, sizeof vs_fresh, "%.2fx", group.at("sftp fresh") / m);
                if (group.count("sftp mux")) std::snprintf(vs_mux, sizeof vs_mux, "%.2fx", group.at("sftp mux") / m);
            }
            std::printf("%-6s %-18s %-14s %9.3fs %10s %12s %12s\n", (std::to_string(delay_ms) + "ms").c_str(),
                        c.group.c_str(), c.who.c_str(), m, rate, vs_fresh, vs_mux);
        }
    }
    // A single peak for the whole run, the largest growth across all delays, rounds and cases of
    // ours, converted from KiB to MiB.
    std::printf("\nextra RSS of our transfers (peak over the process's RSS before each): %.1f MiB\n",
                static_cast<double>(g_extra_rss_peak_kib) / 1024.0);
    fs::remove_all(work);
    fs::remove_all(remote);
    return 0;
}
