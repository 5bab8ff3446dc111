/*
 * Matches a whole subject against one wildcard pattern by walking both strings and, on a mismatch,
 * letting the latest "*" swallow one more byte.
 */
#include "platform/acl/glob_pattern.hpp"

namespace platform::acl {

bool GlobPattern::matches(std::string_view subject) const {
    // Greedy match with one back-track point (the last "*"): linear in
    // practice, never exponential.
    const std::string_view pattern = m_text;
    std::size_t p = 0, s = 0;
    std::size_t star = std::string_view::npos, star_s = 0;
    while (s < subject.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_s = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == subject[s])) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            // With "a*bc" on "abbc", "c" fails against the second "b"; the star then takes the
            // first "b" and matching resumes at the second.
            p = star + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace platform::acl
