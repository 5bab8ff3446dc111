// Side-by-side timings of our SSH core against OpenSSH's client on loopback,
// interleaved round-robin so that load from other processes hits all cases
// alike; medians are compared. Prints one table.
//
//   connect   ssh_connect (key file; command + file session in parallel)
//             vs `ssh -o BatchMode=yes host true`
//   exec      ssh_execute_command "true" on an open session (200 runs)
//             vs `ssh` over an OpenSSH ControlMaster
//   shell     `cat` of a 64 MiB text file through ssh_open_shell, counted
//             where "ssh:terminal-data" is emitted
//             vs `ssh -tt host cat file` over a ControlMaster (and fresh)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/src/commands/commands.hpp"
#include "bench/common/bench_util.hpp"
#include "core/sessions/session_manager.hpp"
#include "core/ssh/console.hpp"
#include "core/ssh/home_dir.hpp"
#include "tests/fixtures/sshd/sshd_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tessaron::testing::SshdFixture;

// Fractional seconds on the steady clock. The callers multiply by 1000 for milliseconds or divide
// MiB by it for throughput.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::median;
using bench::spawn_quiet;

// Runs argv quietly and waits for it; returns its exit status, or -1.
int run(const std::vector<std::string>& argv) {
    const pid_t pid = spawn_quiet(argv);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and also yields -1, the same as a failed
    // spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts emitted shell output and wakes a waiter when a marker shows up.
struct ShellSink {
    // Guards all the fields below: the emit callback writes them, while main sets the marker,
    // waits and reads the counts.
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t bytes = 0;
    std::size_t events = 0;
    // The end of the recent output, kept across events so that a marker split between two of them
    // is still found.
    std::string tail;
    std::string marker;
    bool seen = false;

    // The returned function captures this sink by pointer, so the sink must outlive whatever holds
    // the function.
    core::EmitFn emit() {
        return [this](const std::string& name, const core::Json& payload) {
            if (name != "ssh:terminal-data") return;
            // Borrows the string inside the payload instead of copying it, which keeps the
            // counting cheap while throughput is measured. The event must carry data.raw as a
            // string.
            const std::string& text = payload["data"]["raw"].get_ref<const std::string&>();
            std::lock_guard lock(mutex);
            bytes += text.size();
            ++events;
            // At most the last 64 bytes of an event are kept, so the search cost does not grow
            // with the event size. A marker is thus looked for only near the end of the output,
            // where the echo after cat puts it.
            tail += text.size() > 64 ? text.substr(text.size() - 64) : text;
            if (!marker.empty() && tail.find(marker) != std::string::npos) {
                seen = true;
                cv.notify_all();
            }
            // Trimming comes after the search and leaves the last 64 bytes. For example, 100 bytes
            // held plus 64 new ones make 164, of which 100 are erased.
            if (tail.size() > 128) tail.erase(0, tail.size() - 64);
        };
    }
    // Call this before writing the command whose output is awaited. A later call would wipe counts
    // and a match that had already arrived.
    void expect(const std::string& m) {
        std::lock_guard lock(mutex);
        marker = m;
        seen = false;
        bytes = 0;
        events = 0;
        tail.clear();
    }
    // Returns false on time-out. The predicate covers both spurious wake-ups and a marker that
    // arrived before the wait began.
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return seen; });
    }
};

// The printed ratio is ours over theirs. A goal of "<= 0.50x" on a millisecond row therefore asks
// for at most half of OpenSSH's time, and ">= 0.80x" on a MiB/s row for at least four fifths of
// its throughput.
struct Row {
    std::string what;
    double ours;
    double theirs;
    std::string unit;
    bool higher_is_better;
    std::string goal;
};

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1. The default of 5 gives 5 shell
    // rounds and 20 connect rounds; the exec count does not depend on it.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench-ssh: run as root (it starts its own sshd)\n");
        return 2;
    }
    core::ssh::set_console_sink([](std::string_view) {});  // keep the table clean
    auto server = SshdFixture::start();
    if (!server) {
        std::fprintf(stderr, "bench-ssh: %s\n", SshdFixture::last_error().c_str());
        return 1;
    }
    const fs::path home = server->client_home();
    // Our core takes its home directory from the fixture instead of the account running the bench.
    // The path is captured by value, so the provider does not depend on this local.
    core::ssh::set_home_dir_provider([home] { return std::optional<fs::path>(home); });
    const std::string port = std::to_string(server->port());
    const fs::path dir = server->dir();

    // The 64 MiB text file: base64 lines of 76 columns.
    const fs::path text = server->remote_home() / "text64.txt";
    // 50331648 random bytes become 67108864 base64 characters (4/3 as many). The newlines push the
    // stream past that, and the last head cuts it to exactly 64 MiB. The file is created by root,
    // hence the chown to the login user.
    run({"sh", "-c", "head -c 50331648 /dev/urandom | base64 -w 76 | head -c 67108864 > '" + text.string() +
                         "' && chown " + server->user() + " '" + text.string() + "'"});
    const double file_mib = static_cast<double>(fs::file_size(text)) / (1024.0 * 1024.0);

    // OpenSSH client configuration and a ControlMaster.
    const fs::path config = dir / "ssh_config";
    // "ControlPath none" makes a plain ssh call open its own connection; the multiplexed calls
    // override it with -o, since command-line options win over the file. The temporary stream is
    // closed at the end of this statement, so the file is complete before ssh reads it.
    std::ofstream(config) << "Host bench\n  HostName 127.0.0.1\n  Port " << port << "\n  User " << server->user()
                          << "\n  IdentityFile " << server->key_ed25519().string()
                          << "\n  IdentitiesOnly yes\n  BatchMode yes\n  UserKnownHostsFile " << (home / "ossh_known_hosts").string()
                          << "\n  StrictHostKeyChecking accept-new\n  ControlPath none\n";
    const std::string ctl = (dir / "ctl").string();
    const std::vector<std::string> ssh = {"ssh", "-F", config.string()};
    // Takes the base list by value, so the shared ssh prefix stays unchanged between calls.
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    run(with(ssh, {"bench", "true"}));  // record the host key once
    const pid_t master = spawn_quiet(with(ssh, {"-M", "-N", "-o", "ControlPath=" + ctl, "bench"}));
    // Waits up to 200 x 20 ms = 4 s for the control socket. Without a socket ssh connects afresh,
    // so a run started too early would not measure multiplexing.
    for (int i = 0; i < 200 && !fs::exists(ctl); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // ControlMaster=no makes the call a client of the existing master and keeps it from becoming a
    // master itself.
    const auto mux = [&](std::initializer_list<std::string> more) {
        auto v = with(ssh, {"-o", "ControlPath=" + ctl, "-o", "ControlMaster=no"});
        v.insert(v.end(), more);
        return v;
    };

    app::AppState state;
    core::Json cfg = core::Json::object();
    // Same address, account and key as in the ssh configuration above, so both sides authenticate
    // alike.
    cfg["host"] = "127.0.0.1";
    cfg["port"] = server->port();
    cfg["username"] = server->user();
    cfg["privateKey"] = server->key_ed25519().string();

    // Keyed by case and side. The connect and exec samples are milliseconds, the shell samples
    // MiB/s.
    std::map<std::string, std::vector<double>> samples;
    ShellSink sink;
    app::commands::AppContextRef app{sink.emit()};

    for (int round = 0; round < rounds * 4; ++round) {
        // connect (more rounds: each is short)
        auto t = Clock::now();
        // Each round connects under the same id, which the exec loop below uses again. A failure
        // ends the bench, as the later cases need the session.
        if (!app::commands::ssh_connect(state, "main-connection", cfg).is_ok()) return 1;
        samples["connect.ours"].push_back(seconds_since(t) * 1000);
        t = Clock::now();
        run(with(ssh, {"bench", "true"}));
        samples["connect.ssh"].push_back(seconds_since(t) * 1000);
    }
    // Ten blocks of 20 runs per side. Alternating in blocks spreads a slow spell on the machine
    // over both sides.
    for (int block = 0; block < 10; ++block) {
        for (int i = 0; i < 20; ++i) {
            const auto t = Clock::now();
            auto r = app::commands::ssh_execute_command(state, "main-connection", "true", std::nullopt);
            if (!r.is_ok()) return 1;
            samples["exec.ours"].push_back(seconds_since(t) * 1000);
        }
        for (int i = 0; i < 20; ++i) {
            const auto t = Clock::now();
            // The time includes starting and reaping an ssh process, which is part of the cost of
            // this way of running a command.
            run(mux({"bench", "true"}));
            samples["exec.mux"].push_back(seconds_since(t) * 1000);
        }
    }
    if (!app::commands::ssh_open_shell(app, state, "bench", 120, 40).is_ok()) return 1;
    (void)app::commands::ssh_write(state, "bench", "stty -echo\n");
    // Gives the remote shell time to act on "stty -echo" before the first measured command is
    // typed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t shell_events = 0, shell_bytes = 0;
    double shell_cpu_s = 0, shell_wall_s = 0;
    for (int round = 0; round < rounds; ++round) {
        // Round 0 waits for END-1000, but the command spells it END-$((0+1000)). An echo of the
        // typed text can therefore not match; only the shell's evaluated output does.
        sink.expect("END-" + std::to_string(round + 1000));
        rusage usage_before{};
        // RUSAGE_SELF covers all threads of this process but no child, so neither ssh nor a
        // separate server process is counted.
        getrusage(RUSAGE_SELF, &usage_before);
        auto t = Clock::now();
        (void)app::commands::ssh_write(state, "bench",
                                 "cat ~/text64.txt; echo END-$((" + std::to_string(round) + "+1000))\n");
        if (!sink.wait(std::chrono::seconds(120))) {
            std::fprintf(stderr, "bench-ssh: shell output never finished\n");
            return 1;
        }
        samples["shell.ours"].push_back(file_mib / seconds_since(t));
        shell_wall_s += seconds_since(t);
        rusage usage_after{};
        getrusage(RUSAGE_SELF, &usage_after);
        const auto cpu = [](const rusage& u) {
            return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        shell_cpu_s += cpu(usage_after) - cpu(usage_before);
        {
            // The shell is still open and may emit more, such as a prompt, after the marker, so
            // the counts are read under the lock.
            std::lock_guard lock(sink.mutex);
            shell_events += sink.events;
            shell_bytes += sink.bytes;
        }
        t = Clock::now();
        // -tt forces a terminal although a command is given, so the bytes pass through a remote
        // pseudo-terminal as they do in our shell.
        run(mux({"-tt", "bench", "cat", "text64.txt"}));
        samples["shell.mux"].push_back(file_mib / seconds_since(t));
        t = Clock::now();
        run(with(ssh, {"-tt", "bench", "cat", "text64.txt"}));
        samples["shell.fresh"].push_back(file_mib / seconds_since(t));
    }
    (void)app::commands::ssh_disconnect_all(state);
    // Lets background work end, for up to 10 s, before state and sink go out of scope.
    core::sessions::wait_for_background_jobs(std::chrono::seconds(10));
    run(with(ssh, {"-o", "ControlPath=" + ctl, "-O", "exit", "bench"}));
    // The check matters: kill with -1, the result of a failed spawn, would signal every process
    // that root may signal. The waitpid reaps the master, whether it left through "-O exit" or the
    // signal.
    if (master > 0) {
        kill(master, SIGTERM);
        waitpid(master, nullptr, 0);
    }

    const std::vector<Row> rows = {
        {"connect + authenticate (ssh_connect) vs ssh true", median(samples["connect.ours"]),
         median(samples["connect.ssh"]), "ms", false, "<= 0.50x"},
        {"ssh_execute_command true vs ssh over ControlMaster", median(samples["exec.ours"]),
         median(samples["exec.mux"]), "ms", false, "<= 0.50x"},
        {"shell cat 64 MiB vs ssh -tt over ControlMaster", median(samples["shell.ours"]),
         median(samples["shell.mux"]), "MiB/s", true, ">= 0.80x"},
        {"shell cat 64 MiB vs ssh -tt fresh", median(samples["shell.ours"]), median(samples["shell.fresh"]),
         "MiB/s", true, "(reference)"},
    };
    std::printf("\nSSH core vs OpenSSH (loopback, medians; %d shell rounds, %zu connect rounds, %zu execs)\n\n",
                rounds, samples["connect.ours"].size(), samples["exec.ours"].size());
    std::printf("| %-52s | %12s | %12s | %6s | %-10s |\n", "case", "ours", "OpenSSH", "ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(8, '-').c_str(), std::string(12, '-').c_str());
    for (const Row& r : rows) {
        char ours[32], theirs[32];
        std::snprintf(ours, sizeof ours, "%.1f %s", r.ours, r.unit.c_str());
        std::snprintf(theirs, sizeof theirs, "%.1f %s", r.theirs, r.unit.c_str());
        // The ratio prints as 0.00x when the OpenSSH median is zero, which avoids a division by
        // zero.
        std::printf("| %-52s | %12s | %12s | %5.2fx | %-10s |\n", r.what.c_str(), ours, theirs,
                    r.theirs > 0 ? r.ours / r.theirs : 0.0, r.goal.c_str());
    }
    // With no events there is no average to divide out. The CPU share can exceed 100% when several
    // threads are busy at once.
    if (shell_events) {
        std::printf("\nshell: %zu events, %.0f bytes per event on average; our process used %.0f%% of one core\n",
                    shell_events, static_cast<double>(shell_bytes) / static_cast<double>(shell_events),
                    shell_wall_s > 0 ? 100.0 * shell_cpu_s / shell_wall_s : 0.0);
    }
    return 0;
}
