#pragma once
// Path texts between the interface, the server and the local disk.

#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace core::sftp {

// The path as sent to the server: every "\" becomes "/", nothing else
// changes. A NUL byte is refused before anything is sent (libssh2 takes a
// length and would send it): "[Session(-34)] path provided contains a 0 byte".
core::Result<std::string> to_server_path(std::string_view path);

// A listing entry's path: the folder text as received, then "/" unless the
// text is empty or already ends in "/" or "\", then the name.
std::string join_listing_path(std::string_view folder, std::string_view name);

// Whether a name the server listed may become a local file name: not empty,
// not "." or "..", and without "/" or NUL. A hostile server could otherwise
// make a download write outside the chosen folder.
bool is_safe_entry_name(std::string_view name);

}  // namespace core::sftp
