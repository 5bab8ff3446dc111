#pragma once
// One JSON type for the whole program. Objects keep insertion order because
// several replies and request bodies fix their member order.

#include <nlohmann/json.hpp>
#include <string>

namespace core {

using Json = nlohmann::ordered_json;

// Serialises compactly; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing (terminal output and file names are arbitrary bytes).
std::string dump_json(const Json& value);

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace core
