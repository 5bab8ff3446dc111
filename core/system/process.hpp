#pragma once
// Child processes without a shell: a program and its argument list, standard
// input from the null device, standard output and standard error captured in
// full, and a wait for the end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.hpp"

namespace core::system {

// The error text of a program that the search path does not hold.
inline constexpr const char* kProgramNotFoundText = "program not found";

struct ProcessOutput {
    int exit_code = 0;       // the exit status; -1 when a signal ended the child
    int term_signal = 0;     // the signal that ended the child, else 0
    std::string stdout_bytes;
    std::string stderr_bytes;

    bool is_success() const { return term_signal == 0 && exit_code == 0; }
};

// The first regular, executable file named `name` in the folders of `search_path`
// (":"-separated; an empty element means the current folder), or nothing.
// A name holding "/" is not searched: it is answered when it is such a file.
std::optional<std::string> find_program_in(std::string_view name, std::string_view search_path);

// find_program_in with the process's PATH ("/bin:/usr/bin" when PATH is unset).
std::optional<std::string> find_program(std::string_view name);

// Runs `program` (searched on PATH unless it holds "/") with `args` and waits
// for it. Both pipes are drained together, so a child that fills one of them
// never blocks. Fails with kProgramNotFoundText when the program is on no
// PATH folder, with the OS error text when it cannot be started, and when an
// argument holds a NUL byte (argv cannot carry one). Any thread may call it.
Result<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args);

}  // namespace core::system
