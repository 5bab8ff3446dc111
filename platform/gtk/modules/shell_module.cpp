// The shell module: opens an address with the desktop's default handler.
// No shell is involved and the handler is not waited for.

#include "platform/gtk/internal.hpp"
#include "platform/gtk/open_scope.hpp"
#include "platform/gtk/page_scripts.hpp"

namespace platform {

ModuleSpec shell_module() {
    ModuleSpec spec;
    spec.id = "shell";
    spec.page_script = kLinkClickScript;
    spec.handle = [](ModuleCall&& call) {
        if (call.command != "open") {
            call.reply.reject("command plugin:shell|" + call.command + " not found");
            return;
        }
        if (!call.args.contains("path") || !call.args["path"].is_string()) {
            call.reply.reject("invalid args `path` for command `open`: expected a string");
            return;
        }
        const std::string path = call.args["path"].get<std::string>();
        if (!is_open_allowed(path)) {
            call.reply.reject("the address is outside the shell open scope");
            return;
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(path.c_str(), nullptr, &error)) {
            std::string text = error ? error->message : "no handler";
            g_clear_error(&error);
            call.reply.reject("open \"" + path + "\": " + text);
            return;
        }
        call.reply.resolve(nullptr);
    };
    return spec;
}

ModuleSpec fs_module() {
    ModuleSpec spec;
    spec.id = "fs";
    // The interface uses no file-system command and the scope is empty.
    spec.handle = [](ModuleCall&& call) {
        call.reply.reject("command plugin:fs|" + call.command + " is not available");
    };
    return spec;
}

}  // namespace platform
