#pragma once
// Reads the JSON arguments of one page call, key by key, with the types the
// command contract allows. Each read either yields the value or an error
// whose message is the page's rejection text:
//   invalid args `{key}` for command `{cmd}`: {reason}
// The reason is "command {cmd} missing required key {key}" for an absent key
// and otherwise names the JSON found and the type expected, e.g.
//   invalid type: string "x", expected u16
//
// An ArgReader borrows the command name and the argument object; it is used
// on one thread for one call. A value that is not a JSON object counts as an
// object without keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace app::dispatch {

class ArgReader {
public:
    ArgReader(std::string_view command, const core::Json& args) : m_command(command), m_args(args) {}

    // A JSON string.
    core::Result<std::string> text(std::string_view key) const;
    // A JSON string without a NUL character: a path or a command line, which
    // the system below would cut at the NUL and so act on another text.
    core::Result<std::string> text_without_nul(std::string_view key) const;
    // A JSON string; null or an absent key give no value.
    core::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    // A JSON integer from 0 to 65535; floats are refused even when whole.
    core::Result<std::uint16_t> u16(std::string_view key) const;
    // Any JSON value, null included; only an absent key is refused.
    core::Result<core::Json> any(std::string_view key) const;
    // A JSON array of anything.
    core::Result<core::Json> array(std::string_view key) const;

    std::string_view command() const { return m_command; }

private:
    const core::Json* find(std::string_view key) const;
    core::Error missing(std::string_view key) const;
    core::Error invalid(std::string_view key, std::string_view reason) const;

    std::string_view m_command;
    const core::Json& m_args;
};

// How a JSON value is named in an argument error: `null`, `boolean `true``,
// `integer `5``, `floating point `80.5``, `string "x"`, `sequence`, `map`.
std::string describe_json_value(const core::Json& value);

}  // namespace app::dispatch
