#pragma once
// Path texts between the interface, the server and the local disk.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace core::sftp {

// The path as sent to the server: every "\" becomes "/", nothing else
// changes. A NUL byte is refused before anything is sent (libssh2 takes a
// length and would send it): "[Session(-34)] path provided contains a 0 byte".
// A path longer than kMaxServerPathBytes is refused too, naming the path.
core::Result<std::string> to_server_path(std::string_view path);

// No server takes a longer path (Linux: 4,096), and libssh2 cannot send a
// request larger than one channel write: it gives up on it without an error.
inline constexpr std::size_t kMaxServerPathBytes = 16384;

// A listing entry's path: the folder text as received, then "/" unless the
// text is empty or already ends in "/" or "\", then the name.
std::string join_listing_path(std::string_view folder, std::string_view name);

// Whether a name the server listed may become a local file name: not empty,
// not "." or "..", and without "/" or NUL. A hostile server could otherwise
// make a download write outside the chosen folder.
bool is_safe_entry_name(std::string_view name);

}  // namespace core::sftp
