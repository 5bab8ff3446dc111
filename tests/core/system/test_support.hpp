/*
 * Sets up state on disk and in the environment and undoes it when the owning object leaves scope.
 * Neither guard can be copied, since two owners would undo the same change twice.
 */
#pragma once
// Small fixtures for the local-system tests: a temporary folder, scripts
// written into it, and environment variables set for one test.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tessaron_test {

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so pattern then holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaron-sys-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full access to the top folder again, in case a test took it away, since
        // remove_all could not empty it otherwise. The error_code overloads keep filesystem errors
        // from being thrown out of the destructor.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The unnamed stream closes at the end of this statement, so the bytes are written before
    // chmod, and a script is no longer open for writing when it is run. chmod sets the exact mode
    // whatever the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// A missing file reads as an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lines of a file; a final empty line (after the last "\n") is dropped.
inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Text without a final newline still yields its last line: "a\nb" gives "a" and "b", and
        // "a\n\n" gives "a" and "".
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body, 0755);
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // Copied before setenv, which may invalidate the pointer from getenv. An unset variable
        // leaves m_old empty, so the destructor unsets it rather than setting it to "". Only the
        // name's pointer is kept, so it must outlive the guard.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace tessaron_test
