#include "core/ai/strict_json.hpp"

#include <nlohmann/json.hpp>

namespace core::ai {

namespace {

// Builds a JsonNode tree from parser events. Objects append members instead
// of assigning them, which is what keeps duplicates visible.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(JsonNode& root) : m_root(root) {}

    bool null() override { return add(JsonNode{}); }
    bool boolean(bool) override { return add(leaf(JsonNode::Kind::Boolean)); }
    bool number_integer(number_integer_t) override { return add(leaf(JsonNode::Kind::Number)); }
    bool number_unsigned(number_unsigned_t) override { return add(leaf(JsonNode::Kind::Number)); }
    bool number_float(number_float_t, const string_t&) override { return add(leaf(JsonNode::Kind::Number)); }
    bool string(string_t& value) override {
        JsonNode node = leaf(JsonNode::Kind::String);
        node.text = std::move(value);
        return add(std::move(node));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
    bool key(string_t& value) override {
        m_pending_key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static JsonNode leaf(JsonNode::Kind kind) {
        JsonNode node;
        node.kind = kind;
        return node;
    }

    // Places `node` into the innermost open container (or as the root) and
    // returns where it now lives.
    JsonNode* place(JsonNode node) {
        if (m_stack.empty()) {
            m_root = std::move(node);
            return &m_root;
        }
        JsonNode& parent = *m_stack.back();
        if (parent.kind == JsonNode::Kind::Array) {
            parent.items.push_back(std::move(node));
            return &parent.items.back();
        }
        parent.members.push_back(JsonMember{std::move(m_pending_key), std::move(node)});
        return &parent.members.back().value;
    }

    bool add(JsonNode node) {
        place(std::move(node));
        return true;
    }

    bool open(JsonNode::Kind kind) {
        if (static_cast<int>(m_stack.size()) >= kMaxJsonDepth) return false;
        // Pointers stay valid: a container only grows while it is the
        // innermost open one, and its parent does not change meanwhile.
        m_stack.push_back(place(leaf(kind)));
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    JsonNode& m_root;
    std::vector<JsonNode*> m_stack;
    std::string m_pending_key;
};

}  // namespace

std::optional<JsonNode> parse_strict_json(std::string_view text) {
    JsonNode root;
    TreeBuilder builder(root);
    // strict = true: only white space may follow the value.
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok) return std::nullopt;
    return root;
}

const JsonNode* unique_member(const JsonNode& object, std::string_view key) {
    if (object.kind != JsonNode::Kind::Object) return nullptr;
    const JsonNode* found = nullptr;
    for (const auto& member : object.members) {
        if (member.name != key) continue;
        if (found) return nullptr;
        found = &member.value;
    }
    return found;
}

}  // namespace core::ai
