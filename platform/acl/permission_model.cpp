/*
 * Builds the text keys that commands are filed under: "core:window" with command "close" gives
 * "plugin:window|close".
 */
#include "platform/acl/permission_model.hpp"

namespace platform::acl {

std::string module_name_of(const std::string& manifest_key) {
    constexpr std::string_view kCorePrefix = "core:";
    // compare stops at the end of a shorter key, so "fs" is merely unequal and comes back
    // unchanged.
    if (manifest_key.compare(0, kCorePrefix.size(), kCorePrefix) == 0) return manifest_key.substr(kCorePrefix.size());
    return manifest_key;
}

std::string command_key(const std::string& manifest_key, const std::string& command) {
    return "plugin:" + module_name_of(manifest_key) + "|" + command;
}

}  // namespace platform::acl
