#pragma once
// What the user's computer already has for SSH: the client program and the
// default key files in ~/.ssh. Stateless; callable from any worker thread.

#include <string>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace core::system {

// The lower-case name of the system this build is for.
inline constexpr const char* kPlatformName = "linux";
inline constexpr const char* kNoHomeDirText = "Could not find home directory";

// The file name of a default key ("id_ed25519") joined to the .ssh folder.
std::string join_path(const std::string& folder, const std::string& name);

// "256 bits" when `name` contains "ed25519", else "4096 bits".
const char* key_size_label_for_name(const std::string& name);

// Runs `ssh -V`. {installed:true, version, path, platform} when the client
// started (whatever its exit status), else {installed:false, error, platform}.
Json check_ssh_installation();

// The default keys found in ~/.ssh: {hasKeys, keys:[...], sshDir}. Fails only
// when the user has no home folder.
Result<Json> check_ssh_keys();

}  // namespace core::system
