/*
 * Turns chat requests into JSON text and provider replies into plain records. On the way out,
 * `take_system_prompt` can first pull the system texts out of the messages, and the `to_body`
 * overloads then assemble the body by hand so that its outer members keep a fixed order. On the
 * way in, each decoder parses the body into a `JsonNode` tree, looks members up through the small
 * helpers and copies the texts out, so the records outlive the tree. One unreadable element makes
 * the whole reply nullopt.
 */
#include "core/ai/records.hpp"

#include <charconv>

#include "core/ai/strict_json.hpp"

namespace core::ai {

namespace {

// Each element written back as the same value, object members sorted by key
// at every depth (the plain json type keeps its objects in a sorted map).
std::string dump_messages(const Json& messages) {
    // The trip through text converts between the two JSON types; array elements keep their order,
    // so the conversation does too.
    const nlohmann::json sorted = nlohmann::json::parse(dump_json(messages));
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Quotes and escapes `text` as a JSON string; `replace` turns invalid UTF-8 into U+FFFD where the
// default handler would throw.
std::string json_text(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The shortest text that reads back as the same float: 0.7f gives "0.7",
// where widening to double first would print 0.699999988079071.
std::string shortest_float(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // `to_chars` writes no terminating NUL, so the end must come from `result.ptr`.
    return std::string(buffer, result.ptr);
}

// The pointer leads into the tree and is valid only as long as it. An empty string still gives a
// non-null pointer, so "" counts as present.
const std::string* string_member(const JsonNode& object, std::string_view key) {
    const JsonNode* node = unique_member(object, key);
    if (!node || node->kind != JsonNode::Kind::String) return nullptr;
    return &node->text;
}

const std::vector<JsonNode>* array_member(const JsonNode& object, std::string_view key) {
    const JsonNode* node = unique_member(object, key);
    if (!node || node->kind != JsonNode::Kind::Array) return nullptr;
    return &node->items;
}

std::optional<ChatMessage> read_chat_message(const JsonNode& node) {
    const std::string* role = string_member(node, "role");
    const std::string* content = string_member(node, "content");
    if (!role || !content) return std::nullopt;
    return ChatMessage{*role, *content};
}

}  // namespace

std::string to_body(const OpenAIChatRequest& request) {
    return "{\"model\":" + json_text(request.model) + ",\"messages\":" + dump_messages(request.messages) +
           ",\"temperature\":" + shortest_float(request.temperature) + "}";
}

std::string to_body(const AnthropicChatRequest& request) {
    std::string body = "{\"model\":" + json_text(request.model) + ",\"messages\":" +
                       dump_messages(request.messages) + ",\"max_tokens\":" + std::to_string(request.max_tokens);
    if (request.system) body += ",\"system\":" + json_text(*request.system);
    return body + "}";
}

std::optional<std::string> take_system_prompt(Json& messages) {
    if (!messages.is_array()) return std::nullopt;
    std::optional<std::string> prompt;
    Json kept = Json::array();
    for (auto& message : messages) {
        // `contains` must come before `[]`, which on a non-const object would insert a null member
        // for a missing key.
        const bool is_system = message.is_object() && message.contains("role") && message["role"] == "system" &&
                               message.contains("content") && message["content"].is_string();
        if (!is_system) {
            kept.push_back(std::move(message));
            continue;
        }
        const auto& text = message["content"].get_ref<const std::string&>();
        // Tests whether a prompt exists, not whether it is empty: "A" then "B" gives "A\n\nB", and
        // "" then "B" gives "\n\nB".
        prompt = prompt ? *prompt + "\n\n" + text : text;
    }
    // `text` refers into the old array, so this replacement has to wait until the loop is done.
    messages = std::move(kept);
    return prompt;
}

std::optional<OpenAIResponse> decode_openai_response(std::string_view body) {
    const auto root = parse_strict_json(body);
    if (!root) return std::nullopt;
    const auto* choices = array_member(*root, "choices");
    if (!choices) return std::nullopt;
    OpenAIResponse response;
    for (const JsonNode& choice : *choices) {
        // A choice that is not an object also ends here, since `unique_member` gives nullptr for
        // it.
        const JsonNode* message = unique_member(choice, "message");
        if (!message) return std::nullopt;
        auto chat_message = read_chat_message(*message);
        if (!chat_message) return std::nullopt;
        response.choices.push_back(OpenAIChoice{std::move(*chat_message)});
    }
    // An empty `choices` array decodes successfully to no choices, so check before taking the
    // first.
    return response;
}

std::optional<AnthropicResponse> decode_anthropic_response(std::string_view body) {
    const auto root = parse_strict_json(body);
    if (!root) return std::nullopt;
    const auto* content = array_member(*root, "content");
    if (!content) return std::nullopt;
    AnthropicResponse response;
    for (const JsonNode& element : *content) {
        const std::string* text = string_member(element, "text");
        // An element without a text member fails the reply even when others have one.
        if (!text) return std::nullopt;
        response.content.push_back(AnthropicContent{*text});
    }
    return response;
}

std::optional<OpenAIModelList> decode_model_list(std::string_view body) {
    const auto root = parse_strict_json(body);
    if (!root) return std::nullopt;
    const auto* data = array_member(*root, "data");
    if (!data) return std::nullopt;
    OpenAIModelList list;
    for (const JsonNode& model : *data) {
        const std::string* id = string_member(model, "id");
        if (!id) return std::nullopt;
        list.data.push_back(OpenAIModel{*id});
    }
    return list;
}

}  // namespace core::ai
