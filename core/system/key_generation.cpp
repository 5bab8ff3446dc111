/*
 * Creates an SSH key pair in the user's .ssh folder by running ssh-keygen and describes it as
 * JSON. Input checks come first, then the folder, then the test for an existing key, and only then
 * the process. Failures take two forms: a Result error when the input, the folder or the launch
 * fails, and a JSON answer with success false when the key exists or ssh-keygen reports failure.
 */
#include "core/system/key_generation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/system/data_files.hpp"
#include "core/system/home_dir.hpp"
#include "core/system/os_error.hpp"
#include "core/system/process.hpp"
#include "core/system/ssh_client.hpp"
#include "core/system/time_format.hpp"

namespace core::system {

namespace {

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// mkdir -p: missing parents get the usual mode, the last folder `leaf_mode`.
Result<void> create_folder_with_parents(const std::string& path, mode_t leaf_mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return make_error(os_error_text(EEXIST));
    }
    const auto slash = path.find_last_of('/');
    // Recursion stops at a folder that exists or at a path with no parent to make: "/home/u/.ssh"
    // leads to "/home/u", then "/home", whose only slash is at 0.
    if (slash != std::string::npos && slash > 0) {
        auto parent = create_folder_with_parents(path.substr(0, slash), 0777);
        if (!parent) return parent;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(path.c_str(), leaf_mode) != 0 && errno != EEXIST) return make_error(last_os_error_text());
    return {};
}

Json refusal(std::string error) {
    Json answer = Json::object();
    answer["success"] = false;
    answer["error"] = std::move(error);
    return answer;
}

}  // namespace

std::string default_key_comment() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays and a cut-off name is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "tessaron@localhost";
    return std::string("tessaron@") + host;
}

Result<Json> generate_ssh_key(const std::string& key_type, const std::optional<std::string>& email) {
    // The type becomes part of the file name, so a slash could lead the path out of .ssh, and a
    // NUL would cut it short.
    if (key_type.find('/') != std::string::npos || key_type.find('\0') != std::string::npos) {
        return make_error("Invalid key type: it must not contain \"/\" or a NUL character");
    }
    if (email && email->find('\0') != std::string::npos) {
        return make_error("Invalid comment: it must not contain a NUL character");
    }
    const auto home = home_dir();
    if (!home) return make_error(kNoHomeDirText);
    const std::string ssh_dir = join_path(*home, ".ssh");
    // The folder holds private keys: only its owner may list or enter it.
    if (auto made = create_folder_with_parents(ssh_dir, 0700); !made) return made.error();

    const std::string key_name = "id_" + key_type;
    const std::string key_path = join_path(ssh_dir, key_name);
    // Tested beforehand because ssh-keygen asks a question before it overwrites a key.
    if (path_exists(key_path)) return refusal("Key already exists at " + core::lossy_utf8(key_path));

    std::vector<std::string> args{"-t", key_type};
    if (key_type == "rsa") {
        args.push_back("-b");
        args.push_back("4096");
    }
    args.insert(args.end(), {"-C", email ? *email : default_key_comment(), "-f", key_path, "-N", ""});
    auto run = run_process("ssh-keygen", args);
    // Here the program could not be run; the next test covers one that ran and failed, whose
    // stderr becomes the answer's text.
    if (!run) return run.error();
    if (!run->is_success()) return refusal(core::lossy_utf8(run->stderr_bytes));

    const std::string public_path = key_path + ".pub";
    auto public_text = read_utf8_text_file(public_path);
    // The pair already exists by now, so an unreadable public file still gives success, with empty
    // key text.
    const std::string public_key = public_text ? *public_text : std::string();

    Json key = Json::object();
    key["success"] = true;
    // JSON text must be UTF-8, so paths are converted for the answer only; file access above uses
    // the original bytes.
    key["keyPath"] = core::lossy_utf8(key_path);
    key["path"] = core::lossy_utf8(key_path);
    key["privateKeyPath"] = core::lossy_utf8(key_path);
    key["publicKeyPath"] = core::lossy_utf8(public_path);
    key["publicKey"] = public_key;
    key["publicKeyContent"] = public_key;
    key["type"] = key_name;
    key["size"] = key_type == "ed25519" ? "256 bits" : "4096 bits";
    key["created"] = rfc3339_utc(now_utc());
    return key;
}

}  // namespace core::system
