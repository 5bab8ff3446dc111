#pragma once
// A strict reading of provider replies. Unlike a plain DOM, an object keeps
// every member it had, duplicates included, so a record reader can insist
// that each member it needs appears exactly once. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::ai {

struct JsonMember;

struct JsonNode {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;                                     // String only
    std::vector<JsonNode> items;                          // Array only
    std::vector<JsonMember> members;  // Object only, in order, duplicates kept
};

struct JsonMember {
    std::string name;
    JsonNode value;
};

// Nesting deeper than this is refused: the tree is freed recursively.
inline constexpr int kMaxJsonDepth = 128;

// Parses exactly one JSON value followed by nothing but white space.
// Syntax errors, invalid UTF-8, lone surrogates and too deep nesting give nullopt.
std::optional<JsonNode> parse_strict_json(std::string_view text);

// The member `key` of an object when it appears exactly once; nullptr when it
// is absent or repeated.
const JsonNode* unique_member(const JsonNode& object, std::string_view key);

}  // namespace core::ai
