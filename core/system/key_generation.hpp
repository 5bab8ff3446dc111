#pragma once
// Generates a default SSH key pair in ~/.ssh with ssh-keygen.

#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace core::system {

// Creates ~/.ssh (mode 0700) when missing and runs
//   ssh-keygen -t TYPE [-b 4096 when TYPE is "rsa"] -C COMMENT -f ~/.ssh/id_TYPE -N ""
// with no shell and stdin from the null device. Answers the generated key,
// or {success:false, error} when the key file exists (nothing is run) or the
// generator exits non-zero (its stderr, unchanged). Fails with an error text
// when there is no home folder, .ssh cannot be made, the generator cannot be
// started, or `key_type` holds "/" or NUL (it becomes part of a file name).
// `email` is the comment when given (even ""); else "tessaron@{hostname}".
Result<Json> generate_ssh_key(const std::string& key_type, const std::optional<std::string>& email);

// The comment used when the caller gives none.
std::string default_key_comment();

}  // namespace core::system
