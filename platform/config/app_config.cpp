/*
 * Turns version and URL text into checked values and compares two application contexts.
 * SemVer::parse() takes the text apart from its right end, build metadata first, then pre-release,
 * then the three numbers, and hands the pieces to the helpers in the unnamed namespace. Bad input
 * comes back as a core::Result error that quotes the full text. The functions keep no state
 * between calls.
 */
#include "platform/config/app_config.hpp"

#include <cctype>
#include <charconv>

namespace platform {

namespace {

bool is_identifier_char(char c) {
    // The cast matters: std::isalnum() is undefined for a negative value, which a byte above 0x7f
    // gives where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric pre-release
// identifiers carry no leading zero.
bool valid_identifiers(std::string_view text, bool is_pre_release) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // `<=` allows one more pass after a trailing dot. For "a." the first pass leaves start at 2,
    // equal to the size, and the second finds an empty identifier and rejects it. For "a" start
    // becomes 2, past size 1, and the loop ends.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view id = text.substr(start, dot - start);
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            if (!is_identifier_char(c)) return false;
            all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
        }
        // "0" passes and "01" does not; "0a" passes because it is not all digits.
        if (is_pre_release && all_digits && id.size() > 1 && id[0] == '0') return false;
        start = dot + 1;
    }
    return true;
}

core::Result<std::uint64_t> parse_number(std::string_view text, std::string_view full) {
    const auto fail = [&](const char* why) {
        return core::make_error("parse version \"" + std::string(full) + "\": " + why);
    };
    if (text.empty()) return fail("empty version number");
    if (text.size() > 1 && text[0] == '0') return fail("leading zero in a version number");
    std::uint64_t value = 0;
    // For an unsigned type from_chars() takes no sign or space and stops at the first non-digit,
    // so "3x" leaves `end` short of the text and fails below. 18446744073709551616, one past the
    // 64-bit maximum, is reported as out of range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) return fail("version number too large");
    if (ec != std::errc() || end != text.data() + text.size()) return fail("unexpected character");
    return value;
}

}  // namespace

core::Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // '+' is looked for before '-' because build metadata may hold hyphens: in "1.0.0+a-b" the
    // hyphen belongs to the build, not to a pre-release.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!valid_identifiers(v.build, false))
            return core::make_error("parse version \"" + std::string(text) + "\": invalid build metadata");
        rest = rest.substr(0, plus);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(v.pre, true))
            return core::make_error("parse version \"" + std::string(text) + "\": invalid pre-release");
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos)
            return core::make_error("parse version \"" + std::string(text) + "\": expected major.minor.patch");
        auto number = parse_number(rest.substr(0, dot), text);
        if (!number) return number.error();
        *parts[i] = number.value();
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

core::Result<std::string> parse_absolute_url(std::string_view text) {
    const auto fail = [&](const char* why) {
        return core::make_error("parse URL \"" + std::string(text) + "\": " + why);
    };
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("relative URL without a base");
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return fail("invalid scheme");
    for (char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return fail("invalid scheme");
    }
    const std::string_view rest = text.substr(colon + 1);
    // Turns down "localhost:3000", where "localhost" has passed as a scheme.
    if (!rest.starts_with("//")) return fail("expected \"//\" after the scheme");
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.empty() || authority.starts_with(':')) return fail("empty host");
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail("invalid character");
    }
    return std::string(text);
}

bool AppContext::operator==(const AppContext& other) const {
    // The asset provider holds views onto constant data: equal when both view
    // the same data.
    const AssetTable& a = assets.table();
    const AssetTable& b = other.assets.table();
    // Addresses decide, not contents: equal bytes stored in two places count as different here,
    // whereas RgbaImage falls back to comparing pixels.
    const auto same = [](auto x, auto y) { return x.data() == y.data() && x.size() == y.size(); };
    const bool same_assets = same(a.files.entries, b.files.entries) &&
                             same(a.files.displacements, b.files.displacements) &&
                             a.files.hash_key == b.files.hash_key &&
                             same(a.script_hashes, b.script_hashes) &&
                             same(a.page_hashes.entries, b.page_hashes.entries) &&
                             same(a.page_hashes.displacements, b.page_hashes.displacements) &&
                             a.page_hashes.hash_key == b.page_hashes.hash_key;
    return config == other.config && package == other.package &&
           default_window_icon == other.default_window_icon && app_icon == other.app_icon &&
           permissions == other.permissions && same_assets &&
           module_page_scripts == other.module_page_scripts;
}

}  // namespace platform
