// The shell module's open scope decides what reaches the desktop's URL
// handler; a wrong answer either opens attacker-chosen schemes or blocks
// ordinary links.

#include <gtest/gtest.h>

#include "platform/gtk/open_scope.hpp"

namespace {

TEST(OpenScope, AcceptsAndRefusesByPattern) {
    struct Case {
        const char* path;
        bool is_allowed;
    };
    const Case cases[] = {
        {"https://ab", true},
        {"http://ab.example/x?a=1&b=$(id)", true},
        {"mailto:ab", true},
        {"tel:12", true},
        {"https://\xC3\xA9\xC3\xA9", true},  // \w is Unicode-aware
        {"https://a", false},                 // one word character, nothing after it
        {"https://", false},
        {"mailto:a", false},
        {"tel:+123", false},
        {"file:///etc/passwd", false},
        {"ftp://ab.example", false},
        {"HTTPS://ab", false},
        {"https://a\nb", false},              // the line feed is not matched by '.'
        {"javascript:alert(1)", false},
        {"-https://ab", false},               // never an option for a launcher
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_open_allowed(c.path), c.is_allowed) << c.path;
}

TEST(OpenScope, RefusesInvalidUtf8AndEmbeddedNul) {
    EXPECT_FALSE(platform::is_open_allowed(std::string_view("https://ab\xFF", 11)));
    EXPECT_FALSE(platform::is_open_allowed(std::string_view("https://ab\0cd", 13)));
}

}  // namespace
