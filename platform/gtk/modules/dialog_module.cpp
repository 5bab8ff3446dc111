// The dialog module: native message, confirmation, open and save dialogs.
// Each dialog is shown without a nested main loop; its response answers the
// call, so other commands keep flowing while it is open.

#include "platform/gtk/gobject_util.hpp"
#include "platform/gtk/internal.hpp"
#include "platform/gtk/page_scripts.hpp"

namespace platform {

namespace {

// The page API may pass the options directly or under "options".
const core::Json& options_of(const core::Json& args) {
    // The result refers into `args`, so it stays valid only while the call's arguments live.
    // show_message and show_chooser read it before they return, and their response handlers use
    // PendingDialog instead.
    if (args.contains("options") && args["options"].is_object()) return args["options"];
    return args;
}

// A missing key and a value of the wrong type both give the fallback, so a numeric "title" is
// ignored rather than rejected. Only `message` is checked strictly, in show_message.
std::string text_option(const core::Json& o, const char* key, std::string fallback = {}) {
    if (o.contains(key) && o[key].is_string()) return o[key].get<std::string>();
    return fallback;
}

// Only a JSON true counts: "multiple": 1 or "multiple": "true" reads as false.
bool bool_option(const core::Json& o, const char* key) {
    return o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

// Null when the call has no window; GTK then shows the dialog without a parent.
GtkWindow* parent_of(const ModuleCall& call) { return call.window ? call.window->window : nullptr; }

// Carries the reply from the function that shows a dialog to its response handler, which runs
// after that function has returned. It is allocated once per dialog and deleted by the handler.
// The ReplyHandle copy shares its state with the one in the call, so an answer through either
// counts for both.
struct PendingDialog {
    ReplyHandle reply;
    bool is_multiple = false;
};

void show_message(ModuleCall&& call, bool is_confirm) {
    const core::Json& o = options_of(call.args);
    if (!o.contains("message") || !o["message"].is_string()) {
        call.reply.reject("invalid args `message` for command `" + call.command + "`: expected a string");
        return;
    }
    const std::string kind = text_option(o, "kind", "info");
    // An explicit "error" or "warning" wins over the question icon. A confirm without `kind` falls
    // back to "info", matches neither and gets the question icon; a message with an unknown kind
    // gets the info icon.
    const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                : is_confirm ? GTK_MESSAGE_QUESTION
                                             : GTK_MESSAGE_INFO;
    // The text goes in as an argument of "%s", so a percent sign in the page's message is shown as
    // it is and not read as a format directive.
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(call), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               is_confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               o["message"].get<std::string>().c_str());
    const std::string title = text_option(o, "title");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    auto* pending = new PendingDialog{call.reply, false};
    if (!is_confirm) {
        // message returns at once; the box stays until dismissed.
        call.reply.resolve(nullptr);
    }
    // For confirm, OK or Yes answers true; Cancel and closing the box (GTK_RESPONSE_DELETE_EVENT)
    // answer false. For message the call was already resolved with null above, so ReplyHandle
    // ignores this second answer and the handler only cleans up.
    g_signal_connect(dialog, "response", gcb([](GtkDialog* d, gint response, gpointer data) {
                         auto* p = static_cast<PendingDialog*>(data);
                         p->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                         delete p;
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show_all(dialog);
}

// Malformed entries are skipped one by one, so a single bad filter or extension does not discard
// the others. Without a "filters" array the chooser stays unfiltered.
void add_filters(GtkFileChooser* chooser, const core::Json& o) {
    if (!o.contains("filters") || !o["filters"].is_array()) return;
    for (const auto& f : o["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_option(f, "name", "Files").c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
            for (const auto& ext : f["extensions"]) {
                if (!ext.is_string()) continue;
                // Extensions come without a dot: "png" becomes "*.png". A lone "*" is kept as it
                // is, because "*.*" would miss names that contain no dot.
                const std::string pattern = ext.get<std::string>() == "*" ? "*" : "*." + ext.get<std::string>();
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
        }
        // A new filter has a floating reference, which the chooser takes over here, so it is not
        // released in this function.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void show_chooser(ModuleCall&& call, bool is_save) {
    const core::Json& o = options_of(call.args);
    // A save dialog yields one file name, so `directory` and `multiple` are ignored for it.
    const bool is_directory = !is_save && bool_option(o, "directory");
    const bool is_multiple = !is_save && bool_option(o, "multiple");
    const GtkFileChooserAction action = is_save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : is_directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = text_option(o, "title", is_save ? "Save File" : is_directory ? "Open Folder" : "Open File");
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent_of(call), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, is_multiple);
    if (is_save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o);
    const std::string default_path = text_option(o, "defaultPath");
    if (!default_path.empty()) {
        // An existing directory becomes the start folder in open and save mode alike. Any other
        // path is split into folder and name for saving, or preselected as a file for opening.
        if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        } else if (is_save) {
            gchar* dir = g_path_get_dirname(default_path.c_str());
            gchar* base = g_path_get_basename(default_path.c_str());
            // A bare "report.txt" has the dirname ".", which passes the directory test, so the
            // absolute check is what keeps the working directory from becoming the start folder.
            // With "/data/report.txt" and an existing /data, the dialog starts in /data with
            // "report.txt" as the suggested name.
            if (g_path_is_absolute(default_path.c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR))
                gtk_file_chooser_set_current_folder(chooser, dir);
            gtk_file_chooser_set_current_name(chooser, base);
            g_free(dir);
            g_free(base);
        } else {
            gtk_file_chooser_set_filename(chooser, default_path.c_str());
        }
    }
    auto* pending = new PendingDialog{call.reply, is_multiple};
    // The shape of the answer depends on the request: an array when `multiple` was set, even for
    // one file, otherwise a single string. Any response but ACCEPT, such as cancelling, resolves
    // with null instead of rejecting.
    g_signal_connect(native, "response", gcb([](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* p = static_cast<PendingDialog*>(data);
                         core::Json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GtkFileChooser* c = GTK_FILE_CHOOSER(dialog);
                             if (p->is_multiple) {
                                 result = core::Json::array();
                                 GSList* files = gtk_file_chooser_get_filenames(c);
                                 for (GSList* it = files; it; it = it->next) {
                                     // File names are bytes without a fixed encoding while JSON
                                     // strings must be UTF-8, hence the conversion. The strings
                                     // and the list belong to the caller: each string is freed
                                     // here, the list cells after the loop.
                                     result.push_back(core::lossy_utf8(static_cast<char*>(it->data)));
                                     g_free(it->data);
                                 }
                                 g_slist_free(files);
                             } else if (gchar* file = gtk_file_chooser_get_filename(c)) {
                                 result = core::lossy_utf8(file);
                                 g_free(file);
                             }
                         }
                         p->reply.resolve(result);
                         delete p;
                         // The native chooser is not a widget that GTK keeps alive as a toplevel.
                         // The reference from its creation holds it while it is open and is
                         // dropped only here, after the file names have been read.
                         g_object_unref(dialog);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// Both pairs of commands share one function and differ only in its flag. An unknown command is
// rejected, so the page's call does not stay pending.
ModuleSpec dialog_module() {
    ModuleSpec spec;
    spec.id = "dialog";
    spec.page_script = kDialogScript;
    spec.handle = [](ModuleCall&& call) {
        if (call.command == "message") show_message(std::move(call), false);
        else if (call.command == "confirm") show_message(std::move(call), true);
        else if (call.command == "open") show_chooser(std::move(call), false);
        else if (call.command == "save") show_chooser(std::move(call), true);
        else call.reply.reject("command plugin:dialog|" + call.command + " not found");
    };
    return spec;
}

}  // namespace platform
