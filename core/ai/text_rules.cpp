#include "core/ai/text_rules.hpp"

#include <glib.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "core/common/json.hpp"

namespace core::ai {

std::optional<std::string> unicode_lower(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    // Not g_utf8_strdown: it follows the process locale once GTK has set
    // it, and under a Turkish locale "OPENAI" would become "openaı".
    std::string lower;
    lower.reserve(text.size());
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
        const gunichar ch = g_utf8_get_char(p);
        if (ch == 0x0130) {  // İ: the one letter whose full lower case is two code points
            lower += "i\xcc\x87";
            continue;
        }
        char encoded[6];
        lower.append(encoded, static_cast<std::size_t>(g_unichar_to_utf8(g_unichar_tolower(ch), encoded)));
    }
    return lower;
}

bool is_valid_header_value(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

std::string trim_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = g_ascii_tolower(ch);  // never the locale's rules
    return out;
}

// The value of the charset parameter of a Content-Type, lower-cased, or "".
std::string charset_of(std::string_view content_type) {
    const std::string lower = ascii_lower(content_type);
    std::size_t pos = lower.find(';');
    while (pos != std::string::npos) {
        std::size_t start = pos + 1;
        while (start < lower.size() && (lower[start] == ' ' || lower[start] == '\t')) ++start;
        std::size_t end = lower.find(';', start);
        std::string_view param(lower.data() + start, (end == std::string::npos ? lower.size() : end) - start);
        if (param.substr(0, 8) == "charset=") {
            std::string_view value = param.substr(8);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        pos = end;
    }
    return {};
}

// Converts with iconv; a byte that cannot be converted becomes U+FFFD.
// The result is not yet known to be valid: glibc copies UTF-8 to UTF-8
// unchecked (for every alias of it, such as "UTF-8//"), code points above
// U+10FFFF included.
std::optional<std::string> convert_to_utf8(std::string_view body, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    struct Closer {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};
    std::string out;
    std::string input(body);
    char* in_ptr = input.data();
    std::size_t in_left = input.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            out += "\xEF\xBF\xBD";  // EILSEQ or a truncated sequence at the end
            ++in_ptr;
            --in_left;
        }
    }
    return out;
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return lossy_utf8(body);
    if (auto converted = convert_to_utf8(body, charset)) return lossy_utf8(*converted);
    return lossy_utf8(body);  // an unknown charset reads as UTF-8
}

}  // namespace core::ai
