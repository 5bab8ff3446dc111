// Fuzz target: provider replies as a hostile or broken server could send
// them. Input: an optional first line holding a Content-Type, then the body.
// Checks: no crash or hang in the strict decoders or the charset decoding;
// decoded error text is always valid UTF-8; trailing white space never
// changes a decision.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ai/records.hpp"
#include "core/ai/text_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace core::ai;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view content_type = newline == std::string_view::npos ? "" : input.substr(0, newline);
    const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);

    std::string text = decode_body_text(body, content_type);
    // NUL is valid UTF-8, but GLib's validator refuses it with a length.
    for (char& ch : text)
        if (ch == '\0') ch = ' ';
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) __builtin_trap();

    const std::string padded = std::string(body) + " \n";
    const auto chat = decode_openai_response(body);
    const auto chat_padded = decode_openai_response(padded);
    if (chat.has_value() != chat_padded.has_value()) __builtin_trap();
    if (chat && chat->choices.size() != chat_padded->choices.size()) __builtin_trap();

    const auto anthropic = decode_anthropic_response(body);
    if (anthropic.has_value() != decode_anthropic_response(padded).has_value()) __builtin_trap();
    const auto models = decode_model_list(body);
    if (models.has_value() != decode_model_list(padded).has_value()) __builtin_trap();
    return 0;
}
