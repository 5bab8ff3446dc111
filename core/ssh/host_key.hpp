#pragma once
// Host-key checking against the user's known_hosts file (OpenSSH format:
// plain, hashed and "[host]:port" entries), trust on first use.
//
// A port other than 22 is matched only against "[host]:port" entries, as
// OpenSSH does (libssh2's own port handling would apply a port-less entry to
// every port). New hosts are recorded by appending one line; the file is
// never rewritten, so lines libssh2 cannot parse survive. Reading, checking
// and recording run under one process-wide lock because parallel connects
// (command + file session, shells, transfers) race to record a new host.

#include <libssh2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/common/result.hpp"

namespace core::ssh {

// The name known_hosts uses: "host" for port 22, else "[host]:port".
std::string known_hosts_name(const std::string& host, std::uint16_t port);

// Before the handshake: prefer the host-key types already recorded for this
// host, so a host recorded by OpenSSH (Ed25519) is not negotiated as ECDSA
// and reported unknown. Unknown hosts get Ed25519 first, like OpenSSH.
void prefer_known_host_key_types(LIBSSH2_SESSION* session,
                                 const std::optional<std::filesystem::path>& known_hosts,
                                 const std::string& host, std::uint16_t port);

// After the handshake: MATCH passes, NOTFOUND records the key and passes,
// MISMATCH fails with "Host key verification failed for {host}:{port}: ...".
core::Result<void> verify_host_key(LIBSSH2_SESSION* session,
                                   const std::optional<std::filesystem::path>& known_hosts,
                                   const std::string& host, std::uint16_t port);

}  // namespace core::ssh
