#pragma once
// How an error quotes a text that came from outside (an argument, a URL):
// at most kMaxQuotedChars characters, so a pasted file or a 10 MB argument
// never becomes a 10 MB error text in a toast.

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::size_t kMaxQuotedChars = 200;

// The first kMaxQuotedChars characters (UTF-8 code points; a stray byte counts
// as one) of `text`, followed by "..." when something was cut.
inline std::string input_excerpt(std::string_view text) {
    std::size_t chars = 0, i = 0;
    while (i < text.size()) {
        if (chars == kMaxQuotedChars) return std::string(text.substr(0, i)) + "...";
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(text);
}

}  // namespace core
