/*
 * Turns a JSON object into a ConnectionConfig, stopping at the first required string that is
 * missing. string_member filters each text field by presence and type; trim_unicode_whitespace
 * then cleans host, user name and key path, while the password passes through unchanged. Trimming
 * decodes UTF-8 one code point at a time from both ends, so the middle of the text is not touched.
 * Nothing here keeps state between calls.
 */
#include "core/ssh/connection_config.hpp"

namespace core::ssh {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at text[i]; sets *len. Invalid bytes decode
// as themselves with length 1 (they are never white space).
char32_t decode_at(std::string_view text, std::size_t i, std::size_t* len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    // The lead byte gives the length: for U+00A0, bytes C2 A0, 0xC2 >> 5 is 6, so n is 2. The loop
    // below then builds (0x02 << 6) | 0x20 = 0xA0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
        *len = 1;
        // Lies outside every range in is_white_space, so a broken byte ends the trimming and is
        // kept.
        return 0xFFFFFFFF;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            *len = 1;
            return 0xFFFFFFFF;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    *len = n;
    return cp;
}

// A member of the wrong type counts as absent, so a numeric host gives "Missing host" and a null
// password gives no password.
std::optional<std::string> string_member(const core::Json& config, const char* key) {
    if (!config.is_object()) return std::nullopt;
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_white_space(decode_at(text, begin, &len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               end - start < 4) {
            --start;
        }
        std::size_t len = 1;
        const char32_t cp = decode_at(text, start, &len);
        // The decoded length must reach end exactly. For "a", a space and a stray 0x80, the step
        // back lands on the space with length 1; without this test the space and the stray byte
        // would both be cut.
        if (start + len != end || !is_white_space(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

core::Result<ConnectionConfig> read_connection_config(const core::Json& config) {
    ConnectionConfig out;
    const auto host = string_member(config, "host");
    if (!host) return core::make_error("Missing host");
    out.host = trim_unicode_whitespace(*host);

    out.port = 22;
    if (config.is_object()) {
        const auto it = config.find("port");
        // The parser gives non-negative integers as unsigned; a value built in
        // C++ from a signed int is accepted too when it is not negative.
        if (it != config.end() && it->is_number_unsigned()) {
            out.port = static_cast<std::uint16_t>(it->get<std::uint64_t>() & 0xFFFF);
        } else if (it != config.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
            out.port = static_cast<std::uint16_t>(it->get<std::int64_t>() & 0xFFFF);
        }
    }

    const auto user = string_member(config, "username");
    if (!user) return core::make_error("Missing username");
    out.username = trim_unicode_whitespace(*user);

    if (const auto key = string_member(config, "privateKey")) {
        out.private_key = trim_unicode_whitespace(*key);
    }
    out.password = string_member(config, "password");
    return out;
}

}  // namespace core::ssh
