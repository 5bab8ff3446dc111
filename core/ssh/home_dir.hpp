#pragma once
// The current user's profile folder and the files SSH keeps in it.

#include <filesystem>
#include <functional>
#include <optional>

namespace core::ssh {

// The home folder from the user's passwd entry (never $HOME), or nothing when
// the system reports none. Any thread.
std::optional<std::filesystem::path> user_home_dir();

// Where host keys are recorded: <home>/.ssh/known_hosts; nothing without a home.
std::optional<std::filesystem::path> known_hosts_path();

// OpenSSH's system-wide host keys, /etc/ssh/ssh_known_hosts (read only).
std::optional<std::filesystem::path> system_known_hosts_path();

// Test seams: replace the home lookup or a known_hosts location (nullptr
// restores the default). Set them before connecting; not synchronised with
// running connects.
using PathProvider = std::function<std::optional<std::filesystem::path>()>;
void set_home_dir_provider(PathProvider provider);
void set_known_hosts_provider(PathProvider provider);
void set_system_known_hosts_provider(PathProvider provider);

}  // namespace core::ssh
