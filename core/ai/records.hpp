#pragma once
// The JSON records exchanged with the AI providers: the two chat request
// bodies and the replies (chat answers and model lists). Replies are read
// strictly: every listed member is required, appears once and has its type;
// other members are ignored. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace core::ai {

// Request body of the OpenAI-compatible providers.
struct OpenAIChatRequest {
    std::string model;
    Json messages;  // an array of any JSON values, sent unchanged
    float temperature = 0.7f;
};

// Request body of Anthropic's messages endpoint. Anthropic takes the system
// prompt in its own member, not as a message.
struct AnthropicChatRequest {
    std::string model;
    Json messages;
    std::uint32_t max_tokens = 4096;
    std::optional<std::string> system = std::nullopt;  // written last, and only when present
};

// Moves the system messages (objects whose `role` is "system" and whose
// `content` is text) out of `messages`, joining their texts with a blank
// line; every other element stays where it was. nullopt: none was found.
std::optional<std::string> take_system_prompt(Json& messages);

// Compact JSON bodies, members in the order of the records. Object members
// inside `messages` come out sorted by key.
std::string to_body(const OpenAIChatRequest& request);
std::string to_body(const AnthropicChatRequest& request);

struct ChatMessage {
    std::string role;
    std::string content;
};
struct OpenAIChoice {
    ChatMessage message;
};
struct OpenAIResponse {
    std::vector<OpenAIChoice> choices;
};
struct AnthropicContent {
    std::string text;
};
struct AnthropicResponse {
    std::vector<AnthropicContent> content;
};
struct OpenAIModel {
    std::string id;
};
struct OpenAIModelList {
    std::vector<OpenAIModel> data;
};

// Each answers nullopt when the body does not read as the record.
std::optional<OpenAIResponse> decode_openai_response(std::string_view body);
std::optional<AnthropicResponse> decode_anthropic_response(std::string_view body);
std::optional<OpenAIModelList> decode_model_list(std::string_view body);

}  // namespace core::ai
