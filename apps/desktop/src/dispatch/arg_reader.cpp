/*
 * Looks up one key at a time in a call's arguments and either converts the value or builds the
 * rejection text. The readers share find() for the lookup, missing() for an absent key and
 * invalid() for the common message frame; describe_json_value names what was found instead.
 * Nothing is converted between JSON types: a number is not accepted as a string, nor a string as a
 * number. Values are returned as copies, so they outlive the argument object.
 */
#include "apps/desktop/src/dispatch/arg_reader.hpp"

#include <limits>

namespace app::dispatch {

namespace {

// A string shown in an error is cut here: the text ends up in a toast, and a
// wrongly typed argument may be a whole file.
constexpr std::size_t kShownStringBytes = 200;

// Gives the text as a JSON string literal, so quotes and control characters appear escaped. The
// limit applies before escaping, so the result can be longer than 200 bytes.
std::string quoted(const std::string& text) {
    if (text.size() <= kShownStringBytes) return core::dump_json(core::Json(text));
    // Cut on a code point boundary so the quoted text stays valid UTF-8.
    std::size_t cut = kShownStringBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // If a three-byte character starts at byte 199, text[200] is a continuation byte and the cut
    // moves back to 199. The dots are then inserted before the closing quote.
    std::string shown = core::dump_json(core::Json(text.substr(0, cut)));
    shown.insert(shown.size() - 1, "...");
    return shown;
}

}  // namespace

// Arrays and objects are named by kind only, so their contents never enter the message.
std::string describe_json_value(const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null:
            return "null";
        case core::Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case core::Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case core::Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case core::Json::value_t::number_float:
            return "floating point `" + core::dump_json(value) + "`";
        case core::Json::value_t::string:
            return "string " + quoted(value.get_ref<const std::string&>());
        case core::Json::value_t::array:
            return "sequence";
        case core::Json::value_t::object:
            return "map";
        case core::Json::value_t::binary:
            return "byte array";
        case core::Json::value_t::discarded:
            break;
    }
    return "unknown value";
}

// The pointer refers into the borrowed argument object and must not outlive it. A present null is
// found like any other value; nullptr means absent.
const core::Json* ArgReader::find(std::string_view key) const {
    if (!m_args.is_object()) return nullptr;
    auto it = m_args.find(key);
    return it == m_args.end() ? nullptr : &*it;
}

core::Error ArgReader::invalid(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(m_command).append("`: ").append(reason);
    return core::make_error(std::move(text));
}

// The command is named twice in the result: "invalid args `cols` for command `ssh_resize`: command
// ssh_resize missing required key cols".
core::Error ArgReader::missing(std::string_view key) const {
    std::string reason = "command ";
    reason.append(m_command).append(" missing required key ").append(key);
    return invalid(key, reason);
}

// A null counts as present here, so it is refused as "invalid type: null, expected a string" and
// not as a missing key.
core::Result<std::string> ArgReader::text(std::string_view key) const {
    const core::Json* value = find(key);
    if (!value) return missing(key);
    if (!value->is_string()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
    return value->get<std::string>();
}

// Errors from text() pass through unchanged; only a string that was read is searched for NUL.
core::Result<std::string> ArgReader::text_without_nul(std::string_view key) const {
    auto value = text(key);
    if (value && value->find('\0') != std::string::npos) {
        return invalid(key, "invalid value: " + describe_json_value(core::Json(*value)) +
                                ", expected a string without NUL characters");
    }
    return value;
}

// Absent and null are merged into "no value", but an empty string stays a value.
core::Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    const core::Json* value = find(key);
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
    return std::optional<std::string>{value->get<std::string>()};
}

core::Result<std::uint16_t> ArgReader::u16(std::string_view key) const {
    constexpr auto kMax = std::numeric_limits<std::uint16_t>::max();
    const core::Json* value = find(key);
    if (!value) return missing(key);
    // is_number_integer() is also true for unsigned values, so they are handled first. 65535
    // passes; 65536 is an "invalid value", whereas 80.0 falls to the end as an "invalid type".
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() <= kMax) return static_cast<std::uint16_t>(value->get<std::uint64_t>());
        return invalid(key, "invalid value: " + describe_json_value(*value) + ", expected u16");
    }
    // Signed storage is what a parsed negative number such as -1 has; a non-negative one built in
    // code can have it too.
    if (value->is_number_integer()) {
        const std::int64_t n = value->get<std::int64_t>();
        if (n >= 0 && n <= kMax) return static_cast<std::uint16_t>(n);
        return invalid(key, "invalid value: " + describe_json_value(*value) + ", expected u16");
    }
    return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected u16");
}

core::Result<core::Json> ArgReader::any(std::string_view key) const {
    const core::Json* value = find(key);
    if (!value) return missing(key);
    return *value;
}

// Only the outer type is checked; the elements are left to the command.
core::Result<core::Json> ArgReader::array(std::string_view key) const {
    const core::Json* value = find(key);
    if (!value) return missing(key);
    if (!value->is_array()) return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a sequence");
    return *value;
}

}  // namespace app::dispatch
