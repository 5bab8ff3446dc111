#include "core/common/json.hpp"

namespace core {

std::string dump_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Examines the UTF-8 sequence at s[i]. Returns its length when it is valid;
// otherwise 0 and sets *bad to the length of its maximal ill-formed prefix
// (at least 1), which is replaced by a single U+FFFD as Unicode recommends.
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    *bad = 1;
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char want_lo = k == 1 ? lo : 0x80;
        const unsigned char want_hi = k == 1 ? hi : 0xBF;
        if (i + k >= s.size() || byte(i + k) < want_lo || byte(i + k) > want_hi) {
            *bad = k;
            return 0;
        }
    }
    return n;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 1;
        const std::size_t n = valid_sequence_length(bytes, i, &bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace core
