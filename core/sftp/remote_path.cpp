/*
 * Plain text functions that touch neither server nor disk: they convert a path for sending, build
 * the path of a listed entry, and judge whether a listed name can be used locally.
 */
#include "core/sftp/remote_path.hpp"

#include <algorithm>

#include "core/common/input_excerpt.hpp"

namespace core::sftp {

core::Result<std::string> to_server_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return core::make_error("[Session(-34)] path provided contains a 0 byte");
    }
    // Exactly 16384 bytes still pass. The replacement below swaps one byte for one, so the result
    // keeps the checked length.
    if (path.size() > kMaxServerPathBytes) {
        return core::make_error("remote path \"" + core::input_excerpt(path) + "\": longer than " +
                                std::to_string(kMaxServerPathBytes) + " bytes");
    }
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string join_listing_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // "/srv" and "/srv/" both give "/srv/a" for the name "a"; an empty folder gives "a".
    if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
    out += name;
    return out;
}

bool is_safe_entry_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace core::sftp
