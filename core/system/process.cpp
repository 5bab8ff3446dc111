/*
 * Starts a program straight from an argument list and collects what it writes. run_process vets
 * the strings, resolves the program through find_program, spawns the child with two pipes as its
 * output streams, drains both to end of file and only then waits for the exit status. Waiting
 * first could hang on a child that is stuck writing to a full pipe. A non-zero exit is an ordinary
 * result, not an error.
 */
#include "core/system/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/system/os_error.hpp"

extern char** environ;

namespace core::system {

namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test keeps out
// folders, whose execute bit would satisfy access.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Owns a file descriptor; closes it once.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    // Closes the held descriptor before taking the new one. Without an argument the object ends up
    // empty, and a later reset or the destructor then closes nothing.
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Ties the action list to a scope, so the early returns of run_process release it too. Copies are
// barred because two owners would destroy the same list twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Reads both pipes until both reach end of file.
void drain(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
    char buf[65536];
    while (out_fd.get() >= 0 || err_fd.get() >= 0) {
        // poll skips entries with a negative descriptor, so a pipe that has already ended can stay
        // in the array while the other is still read.
        pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        Fd* owners[2] = {&out_fd, &err_fd};
        std::string* sinks[2] = {&out, &err};
        for (int k = 0; k < 2; ++k) {
            // Tests for any event, not just POLLIN: a closed writer may be reported as POLLHUP
            // alone, and the read below then returns 0.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file or a real error sets this descriptor to -1, which lets the outer
                // loop end once both are. An interrupted read is tried again in the next round.
                owners[k]->reset();
            }
        }
    }
}

}  // namespace

std::optional<std::string> find_program_in(std::string_view name, std::string_view search_path) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (is_executable_file(path)) return path;
        return std::nullopt;
    }
    std::size_t start = 0;
    // The bound includes the size itself so that a trailing empty element counts: "/bin:" has size
    // 5, the first pass leaves start at 5, and the second reads an empty folder as ".".
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string folder(search_path.substr(start, end - start));
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program_in(name, path ? path : "/bin:/usr/bin");
}

Result<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) return make_error("argument contains a NUL byte");
    }
    // Checked before the search, because c_str() would end at the NUL and a different, shorter
    // name could be found.
    if (program.find('\0') != std::string_view::npos) return make_error(kProgramNotFoundText);
    const auto resolved = find_program(program);
    if (!resolved) return make_error(kProgramNotFoundText);

    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec, so a process spawned at the same time by another thread
    // does not inherit our ends and keep the pipes open.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return make_error(last_os_error_text());
    // Owned at once, so a failure to make the second pipe closes the first.
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return make_error(last_os_error_text());
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);

    std::vector<char*> argv;
    std::string argv0(program);
    argv.push_back(argv0.data());
    // posix_spawn wants pointers to mutable characters, hence the copies. The vector must not
    // change once its pointers are in argv.
    std::vector<std::string> owned(args);
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so rc is what gets turned
    // into text.
    const int rc = ::posix_spawn(&pid, resolved->c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) return make_error(os_error_text(rc));
    // The parent's write ends must go before draining: a pipe reaches end of file only when every
    // write end is closed.
    out_write.reset();
    err_write.reset();

    ProcessOutput result;
    drain(out_read, err_read, result.stdout_bytes, result.stderr_bytes);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return make_error(last_os_error_text());
    }
    if (WIFSIGNALED(status)) {
        result.exit_code = -1;
        result.term_signal = WTERMSIG(status);
    } else {
        // Exit status 3 gives exit_code 3 and term_signal 0; death by signal 9 gives -1 and 9.
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace core::system
