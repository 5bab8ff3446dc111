/*
 * Forwards the commands about the local machine to core::system and shapes their replies. None
 * needs the AppState. The two checks and key generation pass their result through unchanged, while
 * the others turn a failure into the error reply.
 */
#include "apps/desktop/src/commands/commands.hpp"
#include "core/system/data_files.hpp"
#include "core/system/external_link.hpp"
#include "core/system/key_generation.hpp"
#include "core/system/ssh_client.hpp"

namespace app::commands {

Result<Json> check_ssh_installation() { return core::system::check_ssh_installation(); }

Result<Json> check_ssh_keys() { return core::system::check_ssh_keys(); }

Result<Json> generate_ssh_key(const Text& key_type, const OptText& email) {
    return core::system::generate_ssh_key(key_type, email);
}

// Success has no value to report, so the page gets null.
Result<Json> export_data_to_file(const Text& path, const Text& data) {
    if (auto written = core::system::write_file_bytes(path, data); !written) return written.error();
    return Json(nullptr);
}

// The text is moved into the reply, which avoids copying a large file.
Result<Json> read_data_from_file(const Text& path) {
    auto text = core::system::read_utf8_text_file(path);
    if (!text) return text.error();
    return Json(std::move(text).value());
}

Result<Json> open_external_link(const Text& url) {
    if (auto opened = core::system::open_external_link(url); !opened) return opened.error();
    return Json(nullptr);
}

}  // namespace app::commands
