#pragma once
// Glob patterns over window and webview labels (and page addresses): "*"
// matches any run of characters, "?" exactly one byte, everything else itself.
// A pattern is compiled once, when the permission table is built.

#include <string>
#include <string_view>

namespace platform::acl {

class GlobPattern {
public:
    explicit GlobPattern(std::string text) : m_text(std::move(text)) {}

    bool matches(std::string_view subject) const;
    const std::string& text() const { return m_text; }
    bool operator==(const GlobPattern&) const = default;

private:
    std::string m_text;
};

}  // namespace platform::acl
