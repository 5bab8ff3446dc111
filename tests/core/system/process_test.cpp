/*
 * Runs small shell commands through run_process and checks what comes back: both output streams,
 * the exit status or signal, and the message when the child cannot start. A child that starts and
 * then fails is still an ok result, so callers must also ask is_success. The last test covers the
 * PATH search alone, on folders built for it.
 */
#include "core/system/process.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "tests/core/system/test_support.hpp"

using core::system::find_program_in;
using core::system::run_process;
using tessaron_test::TempDir;

TEST(RunProcess, CapturesBothStreamsAndExitStatusSeparately) {
    auto run = run_process("sh", {"-c", "printf out; printf 'err\\r\\n' >&2; exit 3"});
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->stdout_bytes, "out");
    EXPECT_EQ(run->stderr_bytes, "err\r\n");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->is_success());
}

TEST(RunProcess, LargeOutputOnBothPipesDoesNotDeadlock) {
    // 4 MiB on stderr first, then 4 MiB on stdout: reading one pipe after the
    // other would stall once the unread pipe's 64 KiB buffer is full.
    auto run = run_process("sh", {"-c", "head -c 4194304 /dev/zero >&2; head -c 4194304 /dev/zero"});
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->stderr_bytes.size(), 4194304u);
    EXPECT_EQ(run->stdout_bytes.size(), 4194304u);
    EXPECT_TRUE(run->is_success());
}

TEST(RunProcess, StandardInputIsTheNullDevice) {
    // `cat` would wait forever on an inherited terminal or pipe.
    auto run = run_process("sh", {"-c", "cat; echo done; readlink /proc/self/fd/0"});
    ASSERT_TRUE(run) << run.message();
    // An immediate end of input lets cat finish, and readlink then names what descriptor 0 is open
    // on.
    EXPECT_EQ(run->stdout_bytes, "done\n/dev/null\n");
}

TEST(RunProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
    const std::vector<std::string> args{"", "a b", "$(id)", "'\"`", "-", "\xC3\xA9"};
    // After -c and the script, sh takes the next word as $0, so the literal "sh" fills that slot
    // and args begin at $1. With '|' after each one, the empty first argument shows up as the
    // leading bar.
    std::vector<std::string> argv{"-c", "printf '%s|' \"$@\"", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_process("sh", argv);
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->stdout_bytes, "|a b|$(id)|'\"`|-|\xC3\xA9|");
}

TEST(RunProcess, StartFailures) {
    TempDir dir;
    tessaron_test::write_file(dir / "not-exec", "#!/bin/sh\n", 0644);
    tessaron_test::write_file(dir / "garbage", std::string("\x01\x02\x03\x04garbage", 11), 0755);

    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string error;
    };
    // A missing name, a file without the execute bit and a folder all give the same text. The
    // garbage file is executable and so is found, but the kernel rejects its format with errno 8.
    // The length 8 keeps the NUL and the "b" after it in the argument.
    const Case cases[] = {
        {"tessaron-no-such-program", {}, "program not found"},
        {dir / "not-exec", {}, "program not found"},
        {dir.path(), {}, "program not found"},
        {dir / "garbage", {}, "Exec format error (os error 8)"},
        {"sh", {"-c", std::string("echo a\0b", 8)}, "argument contains a NUL byte"},
    };
    for (const auto& c : cases) {
        auto run = run_process(c.program, c.args);
        ASSERT_FALSE(run) << c.program;
        EXPECT_EQ(run.message(), c.error) << c.program;
    }
}

TEST(RunProcess, SignalledChildReportsTheSignal) {
    // $$ is the shell's own process id, so the direct child dies by the signal and has no exit
    // status of its own.
    auto run = run_process("sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->term_signal, SIGKILL);
    EXPECT_FALSE(run->is_success());
}

TEST(FindProgram, SearchOrderAndFileKinds) {
    TempDir a, b, c;
    tessaron_test::write_script(b / "tool", "exit 0\n");
    tessaron_test::write_script(c / "tool", "exit 0\n");
    tessaron_test::write_file(a / "tool", "x", 0644);  // not executable: skipped
    // Folders normally carry execute bits too, so a permission test alone would stop at this one
    // instead of going on to c.
    std::filesystem::create_directory(a / "dir-tool");
    tessaron_test::write_script(c / "dir-tool", "exit 0\n");

    const std::string path = a.path() + ":" + b.path() + ":" + c.path();
    EXPECT_EQ(find_program_in("tool", path), b / "tool");
    EXPECT_EQ(find_program_in("dir-tool", path), c / "dir-tool");
    EXPECT_EQ(find_program_in("missing", path), std::nullopt);
    EXPECT_EQ(find_program_in("tool", ""), std::nullopt);
    EXPECT_EQ(find_program_in("", path), std::nullopt);
    // A name with a slash is taken as a path and needs no search list, hence the empty one.
    EXPECT_EQ(find_program_in(c / "tool", ""), c / "tool");
}
