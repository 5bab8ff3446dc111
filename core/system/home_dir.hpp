#pragma once
// The current user's home folder as the operating system records it (the
// passwd entry), not the HOME variable. Tests replace the lookup with a seam.

#include <functional>
#include <optional>
#include <string>

namespace core::system {

using HomeDirProvider = std::function<std::optional<std::string>()>;

// The home folder, or nothing when the system has none for this user.
std::optional<std::string> home_dir();

// Replaces the lookup (tests); an empty provider restores the passwd lookup.
// Not meant to be called while other threads use home_dir().
void set_home_dir_provider(HomeDirProvider provider);

// The passwd lookup itself (getpwuid_r of the real user id).
std::optional<std::string> passwd_home_dir();

}  // namespace core::system
