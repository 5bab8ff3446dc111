#include "core/system/text.hpp"

#include <cstdint>

#include "core/common/json.hpp"

namespace core::system {

bool is_valid_utf8(std::string_view bytes) {
    // The lossy decoder changes the text exactly when some sequence is invalid.
    return core::lossy_utf8(bytes) == bytes;
}

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` of valid UTF-8; sets `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    const std::uint8_t c = b(0);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > s.size()) {  // truncated input: step over one byte
        len = 1;
        return 0xFFFD;
    }
    if (c < 0x80) return c;
    if (c < 0xE0) return ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    if (c < 0xF0) return ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    // Walk forward and remember where the last non-blank code point ended.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t len = 1;
        const char32_t c = decode_at(text, i, len);
        i += len;
        if (!is_white_space(c)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace core::system
