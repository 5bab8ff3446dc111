#include "apps/desktop/src/commands/commands.hpp"

namespace app::commands {

Result<Json> ai_chat_request(const Text&, const Text&, const Text&, const Json&, const OptText&) {
    return not_available("ai_chat_request");
}
Result<Json> ai_test_chat(const Text&, const Text&, const Text&, const OptText&) {
    return not_available("ai_test_chat");
}
Result<Json> ai_list_models(const Text&, const Text&, const OptText&) { return not_available("ai_list_models"); }
Result<Json> ai_store_key(const Text&, const Text&) { return not_available("ai_store_key"); }
Result<Json> ai_read_key(const Text&) { return not_available("ai_read_key"); }
Result<Json> ai_delete_key(const Text&) { return not_available("ai_delete_key"); }

}  // namespace app::commands
