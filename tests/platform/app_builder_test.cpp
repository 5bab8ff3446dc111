// What the builder promises before any window exists: module order and
// replacement, one managed value per type, the default command handler and
// the default gate for module commands.

#include <gtest/gtest.h>

#include "platform/gtk/application.hpp"

namespace {

// The third field stays null: the tests here read back only the id and the page script.
platform::ModuleSpec module(const std::string& id, const std::string& script) {
    return platform::ModuleSpec{id, script, nullptr};
}

TEST(AppBuilder, KeepsModulesInOrderAndReplacesAnIdInPlace) {
    platform::AppBuilder builder;
    builder.plugin(module("shell", "s1")).plugin(module("dialog", "d")).plugin(module("fs", ""));
    // The list already holds three modules when "shell" comes a second time. The new spec takes
    // over the first position, so the result starts with "shell:s2" and stays three long;
    // appending would leave "shell:s1" in front and a fourth item at the end.
    builder.plugin(module("shell", "s2"));
    std::vector<std::string> seen;
    for (const auto& m : builder.modules()) seen.push_back(m.id + ":" + m.page_script);
    EXPECT_EQ(seen, (std::vector<std::string>{"shell:s2", "dialog:d", "fs:"}));
}

TEST(AppBuilder, BuiltInModulesCarryTheirPageScripts) {
    // Only the command names are searched for, so the rest of a script may change freely as long
    // as the page still calls these commands by name.
    EXPECT_NE(platform::shell_module().page_script.find("plugin:shell|open"), std::string::npos);
    EXPECT_NE(platform::dialog_module().page_script.find("plugin:dialog|confirm"), std::string::npos);
    EXPECT_TRUE(platform::fs_module().page_script.empty());
}

struct Counter {
    int value = 0;
};

TEST(StateRegistry, HoldsOneValuePerType) {
    platform::StateRegistry registry;
    EXPECT_EQ(registry.try_get<Counter>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_unique<Counter>(Counter{1})));
    // A second value of a managed type is refused with false and the first one stays: the lookup
    // below still reads 1, not 2.
    EXPECT_FALSE(registry.manage(std::make_unique<Counter>(Counter{2})));
    ASSERT_NE(registry.try_get<Counter>(), nullptr);
    EXPECT_EQ(registry.try_get<Counter>()->value, 1);
    // Lookup goes by exact type. An int was never managed, so the answer is null although Counter
    // holds one.
    EXPECT_EQ(registry.try_get<int>(), nullptr);
}

TEST(DefaultModuleGate, ServesOnlyImplementedCommandsToLocalPages) {
    const auto gate = platform::default_module_gate();
    auto call = [](const std::string& name) {
        platform::CallRecord c;
        c.name = name;
        return c;
    };
    // The gate answers nullopt to let a call through and the refusal text otherwise. Its second
    // argument alone flips the result for the same command.
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:dialog|message",
                             "plugin:dialog|confirm", "plugin:dialog|open", "plugin:dialog|save", "plugin:shell|open",
                             "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}) {
        EXPECT_EQ(gate(call(name), true), std::nullopt) << name;
        EXPECT_EQ(gate(call(name), false), "Command " + std::string(name) + " not allowed by ACL") << name;
    }
    // The last two names differ from the allowed "plugin:shell|open" only by a capital letter and
    // a trailing space, so names have to match exactly. The refusal repeats the name as it was
    // sent, blank included.
    for (const char* name : {"plugin:shell|execute", "plugin:shell|spawn", "plugin:fs|read_file", "plugin:log|log",
                             "plugin:event|emit", "plugin:window|close", "plugin:Shell|open", "plugin:shell|open "}) {
        EXPECT_EQ(gate(call(name), true), "Command " + std::string(name) + " not allowed by ACL") << name;
    }
}

TEST(AppHandle, EmitterIsCallableWithoutAWindow) {
    // Core code may emit before any page listens; nothing must break.
    platform::AppBuilder builder;
    // The handle comes from a builder that has only been constructed, so the emitter has no window
    // to deliver to.
    auto emit = builder.handle().emitter();
    EXPECT_NO_THROW(emit("ssh:terminal-data", core::Json{{"data", "x"}}));
}

}  // namespace
