#pragma once
// API keys of AI credentials in the current user's protected storage: the
// Secret Service over D-Bus (gnome-keyring, KeePassXC, KWallet's bridge...).
// One password item per credential in the default collection, with the
// attributes app = "tessaron" and credentialId = the credential's id.
//
// Every call may block (D-Bus round trips, an unlock prompt on a desktop):
// call from a worker thread, never from the GTK main thread. Calls may run
// at once. When no Secret Service is reachable a call fails at once; a key
// is never kept anywhere else, and no text here ever contains it.

#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace core::keystore {

// Stores `key` for `credential_id`, replacing any key stored for it before.
Result<void> store_api_key(std::string_view credential_id, std::string_view key);

// The key stored for `credential_id`; fails when there is none.
Result<std::string> read_api_key(std::string_view credential_id);

// Removes the key of `credential_id`. Removing a key that is not stored
// succeeds: the caller wants it gone, and it is.
Result<void> delete_api_key(std::string_view credential_id);

}  // namespace core::keystore
