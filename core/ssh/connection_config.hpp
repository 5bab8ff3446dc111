#pragma once
// The settings of one SSH connection and their one reading from a command's
// `config` argument.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace core::ssh {

struct ConnectionConfig {
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    std::optional<std::string> private_key;  // present also when empty
    std::optional<std::string> password;     // untrimmed; "" is a password
};

// Reads {host, port, username, privateKey, password}. Fails with
// "Missing host" / "Missing username" when those are not JSON strings (a
// config that is not an object fails at the host). Host, user name and key
// path are trimmed of Unicode White_Space; a port that is not a non-negative
// JSON integer reads as 22, otherwise its low 16 bits are taken.
core::Result<ConnectionConfig> read_connection_config(const core::Json& config);

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace core::ssh
