#pragma once
// The authentication roads of connect_and_authenticate, on a session whose
// handshake and host-key check have passed.

#include <libssh2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/common/result.hpp"
#include "core/ssh/connection_config.hpp"

namespace core::ssh {

// Key file (when privateKey is present, even empty), else password (when
// present), else the agent's first identity and then the default keys
// id_rsa, id_ed25519, id_ecdsa, id_dsa of ~/.ssh. Gives the key path that
// authenticated (absent for password and agent). Prints the "[Auth] " lines.
core::Result<std::optional<std::string>> authenticate(LIBSSH2_SESSION* session,
                                                      const ConnectionConfig& config);

// ["a", "b"]: each entry double-quoted with quotes, backslashes and control
// characters escaped.
std::string format_error_list(const std::vector<std::string>& errors);

}  // namespace core::ssh
