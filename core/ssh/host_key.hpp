#pragma once
// Host-key checking against the user's known_hosts file and OpenSSH's
// system-wide one (plain, hashed and "[host]:port" entries, @revoked lines),
// trust on first use.
//
// A port other than 22 is matched only against "[host]:port" entries, as
// OpenSSH does (libssh2's own port handling would apply a port-less entry to
// every port). New hosts are recorded by appending one line to the user's
// file; no file is ever rewritten, so lines libssh2 cannot parse survive, and
// the system-wide file is only read. Reading, checking and recording run
// under one process-wide lock because parallel connects (command + file
// session, shells, transfers) race to record a new host.

#include <libssh2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/common/result.hpp"
#include "core/ssh/known_hosts.hpp"

namespace core::ssh {

// The name known_hosts uses: "host" for port 22, else "[host]:port".
std::string known_hosts_name(const std::string& host, std::uint16_t port);

// Before the handshake. When keys are recorded for this host, the handshake
// may agree only on their types: a server (or someone in between) that
// offers another type cannot pass as a new host. Unknown hosts get every
// type, Ed25519 first, like OpenSSH.
void offer_known_host_key_types(LIBSSH2_SESSION* session, const KnownHostsFiles& files, const std::string& host,
                                std::uint16_t port);

// After a failed handshake: when keys are recorded for this host and no
// host-key type could be agreed, the server offered none of the recorded
// types, which is a changed key; gives that error. Nothing otherwise.
std::optional<core::Error> unrecorded_host_key_type_error(LIBSSH2_SESSION* session, const KnownHostsFiles& files,
                                                          const std::string& host, std::uint16_t port);

// After the handshake: a revoked key fails ("... the host key is revoked
// ..."); a recorded key passes; a key that differs from one recorded for
// this host, or whose type has no record while another type has, fails with
// "Host key verification failed for {host}:{port}: the host key has
// changed ..."; a host with nothing recorded has its key appended to the
// user's file and passes.
core::Result<void> verify_host_key(LIBSSH2_SESSION* session, const KnownHostsFiles& files, const std::string& host,
                                   std::uint16_t port);

}  // namespace core::ssh
