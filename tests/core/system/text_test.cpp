/*
 * Pins down, table by table, which byte strings count as UTF-8 and which characters trimming
 * removes from the ends.
 */
#include "core/system/text.hpp"

#include <gtest/gtest.h>

using core::system::is_valid_utf8;
using core::system::trim_unicode_whitespace;

TEST(Utf8, StrictValidation) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The limits sit next to each other: F4 8F BF BF is U+10FFFF, the last code point, and F4 90
    // 80 80 would be U+110000. C0 AF would decode to "/", which must be written as one byte.
    // Strings with a NUL carry their length, or they would end there.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii with CR LF", "a\r\nb", true},
        {"byte-order mark", "\xEF\xBB\xBFx", true},
        {"four-byte max", "\xF4\x8F\xBF\xBF", true},
        {"NUL is text", std::string("a\0b", 3), true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE2\x82", false},
        {"lone continuation", "\x80", false},
        {"UTF-16LE text", std::string("\xFF\xFEh\0i\0", 6), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    };
    // The first literal is split because a hex escape takes every hex digit after it, and the "a"
    // would be read as part of it. Inner spaces stay.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"ssh-ed25519 AAAA me@host\n", "ssh-ed25519 AAAA me@host"},
        {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},            // NBSP and ideographic space
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},               // U+2028, U+2029
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not White_Space
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},               // a BOM stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}
