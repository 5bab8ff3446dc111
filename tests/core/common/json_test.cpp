/*
 * Checks how ill-formed UTF-8 is repaired, first in plain strings and then inside a JSON dump,
 * where a bad byte must not throw.
 */
#include <gtest/gtest.h>

#include "core/common/json.hpp"

namespace {

TEST(LossyUtf8, ReplacesIllFormedSequences) {
    struct Case { const char* name; std::string in, out; };
    // U+FFFD in UTF-8. A sequence cut short gives one, but bytes that can never form a character
    // give one each: E2 82 yields one, the surrogate ED A0 80 three.
    const std::string r = "\xEF\xBF\xBD";
    for (const auto& c : {
             Case{"ascii", "abc", "abc"},
             Case{"valid multibyte", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
             Case{"lone continuation", "a\x80" "b", "a" + r + "b"},
             Case{"truncated three-byte is one replacement", "\xE2\x82" "A", r + "A"},
             Case{"invalid lead", "\xFF\xFE", r + r},
             Case{"overlong", "\xC0\xAF", r + r},
             Case{"surrogate", "\xED\xA0\x80", r + r + r},
             Case{"truncated at end", "ok\xF0\x9F\x98", "ok" + r},
         }) {
        EXPECT_EQ(core::lossy_utf8(c.in), c.out) << c.name;
    }
}

TEST(DumpJson, ReplacesInvalidUtf8InsteadOfThrowing) {
    core::Json j = {{"b", 1}, {"a", std::string("x\xFFy")}};
    EXPECT_EQ(core::dump_json(j), "{\"b\":1,\"a\":\"x\xEF\xBF\xBDy\"}");  // order kept
}

}  // namespace
