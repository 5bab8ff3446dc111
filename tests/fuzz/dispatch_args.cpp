// Fuzzes the argument readers of the program's commands: the first byte picks
// a command, the rest is its argument object (or, when it is not JSON, a
// string). Reading must never crash, and every refusal must be the page's
// argument error as valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/desktop/src/dispatch/arg_reader.hpp"
#include "apps/desktop/src/dispatch/command_table.hpp"

namespace {

using app::dispatch::ArgReader;
using core::Json;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void require_argument_error(std::string_view command, const core::Error& error) {
    const std::string prefix = "invalid args `";
    require(error.message.compare(0, prefix.size(), prefix) == 0);
    require(error.message.find("` for command `" + std::string(command) + "`: ") != std::string::npos);
    require(core::lossy_utf8(error.message) == error.message);
}

template <class T>
void check_read(std::string_view command, const core::Result<T>& read) {
    if (!read.is_ok()) require_argument_error(command, read.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto table = app::dispatch::command_table();
    const auto& entry = table[data[0] % table.size()];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    // The raw bytes as a command name must never match unless they are one.
    if (const auto* found = app::dispatch::find_command(rest)) require(found->name == rest);

    Json args = Json::parse(rest, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) args = Json(std::string(rest));

    const ArgReader reader(entry.name, args);
    const core::Result<void> checked = entry.check(reader);
    if (!checked.is_ok()) require_argument_error(entry.name, checked.error());

    // Every reader over every key present, whatever its value.
    if (args.is_object()) {
        for (const auto& item : args.items()) {
            const std::string& key = item.key();
            check_read(entry.name, reader.text(key));
            check_read(entry.name, reader.optional_text(key));
            check_read(entry.name, reader.u16(key));
            check_read(entry.name, reader.any(key));
            check_read(entry.name, reader.array(key));
        }
    }
    return 0;
}
