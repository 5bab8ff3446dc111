/*
 * Reports on the local SSH client and key files as JSON for the caller. check_ssh_installation
 * runs the client and describes the outcome, while check_ssh_keys probes a fixed list of file
 * names in the .ssh folder and gathers one object per private key found. Text that may not be
 * UTF-8, such as paths and program output, goes through lossy_utf8 before it enters the JSON.
 */
#include "core/system/ssh_client.hpp"

#include <sys/stat.h>

#include "core/system/data_files.hpp"
#include "core/system/home_dir.hpp"
#include "core/system/process.hpp"
#include "core/system/text.hpp"
#include "core/system/time_format.hpp"

namespace core::system {

namespace {

// The keys are listed in this order in the result.
constexpr const char* kDefaultKeyNames[] = {"id_ed25519", "id_rsa", "id_ecdsa"};

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::string& path) {
    // The reason for a failed read is dropped, so callers see an unreadable file and an invalid
    // one alike.
    auto text = read_utf8_text_file(path);
    if (!text) return std::nullopt;
    return std::move(text).value();
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
    // An existing trailing slash is not doubled: "/a/" and "/a" both give "/a/b" for the name "b".
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

const char* key_size_label_for_name(const std::string& name) {
    return name.find("ed25519") != std::string::npos ? "256 bits" : "4096 bits";
}

Json check_ssh_installation() {
    auto run = run_process("ssh", {"-V"});
    Json status = Json::object();
    if (!run) {
        status["installed"] = false;
        status["error"] = "SSH not found in PATH";
        status["platform"] = kPlatformName;
        return status;
    }
    const auto found = find_program("ssh");
    status["installed"] = true;
    // ssh prints its version on standard error, not standard output.
    status["version"] = trim_unicode_whitespace(core::lossy_utf8(run->stderr_bytes));
    status["path"] = found ? core::lossy_utf8(*found) : std::string("Unknown path");
    status["platform"] = kPlatformName;
    return status;
}

Result<Json> check_ssh_keys() {
    const auto home = home_dir();
    if (!home) return make_error(kNoHomeDirText);
    const std::string ssh_dir = join_path(*home, ".ssh");

    Json keys = Json::array();
    if (path_exists(ssh_dir)) {
        for (const char* name : kDefaultKeyNames) {
            const std::string private_path = join_path(ssh_dir, name);
            // The private key decides whether an entry appears; a lone .pub file is ignored.
            if (!path_exists(private_path)) continue;
            const std::string public_path = private_path + ".pub";
            std::optional<std::string> public_text;
            if (path_exists(public_path)) public_text = read_utf8_file(public_path);
            const auto created = file_created_time(private_path);

            Json key = Json::object();
            key["type"] = name;
            key["path"] = core::lossy_utf8(private_path);
            key["privateKeyPath"] = core::lossy_utf8(private_path);
            key["publicKeyPath"] = core::lossy_utf8(public_path);
            // True only when the public file was read as valid UTF-8, so a present but unreadable
            // file gives false and empty content.
            key["hasPublicKey"] = public_text.has_value();
            key["publicKeyContent"] = public_text ? trim_unicode_whitespace(*public_text) : std::string();
            key["size"] = key_size_label_for_name(name);
            key["created"] = created ? epoch_millis_text(*created) : std::string();
            keys.push_back(std::move(key));
        }
    }
    Json list = Json::object();
    // Must be worked out before the array is moved from on the next line.
    list["hasKeys"] = !keys.empty();
    list["keys"] = std::move(keys);
    list["sshDir"] = core::lossy_utf8(ssh_dir);
    return list;
}

}  // namespace core::system
