// Page-triggered downloads (an <a download> of a blob, for example) are
// saved where the user chooses in a native save dialog.

#include "platform/gtk/gobject_util.hpp"
#include "platform/gtk/internal.hpp"

namespace platform {

// Asks the user where to save each download that the web context starts. attach_downloads hooks
// every new download, and on_decide_destination then opens a native save dialog and returns
// without waiting. The dialog's response later sets the destination or cancels the download. The
// first window that still has a native window becomes the dialog's parent; with none, the dialog
// has no parent.
static GtkWindow* first_window(Application::Impl& app) {
    for (auto& w : app.windows)
        if (w->window) return w->window;
    return nullptr;
}

static gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
    auto* app = static_cast<Application::Impl*>(data);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Save File", first_window(*app),
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (suggested && *suggested) {
        // Only the file's name counts; a suggested path never picks the folder.
        gchar* base = g_path_get_basename(suggested);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
        g_free(base);
    }
    // Keeps the download alive while the dialog is open; the response handler gives this reference
    // back.
    g_object_ref(download);
    g_signal_connect(chooser, "response", gcb([](GtkNativeDialog* dialog, gint response, gpointer d) {
                         auto* dl = static_cast<WebKitDownload*>(d);
                         gchar* file = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                         // No file means the dialog was dismissed or the choice has no local path;
                         // both cancel the download, which would otherwise keep waiting for a
                         // destination.
                         if (file) {
                             gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
                             // The dialog has already asked before replacing a file, and without
                             // this flag WebKit would fail the download when the file exists.
                             webkit_download_set_allow_overwrite(dl, TRUE);
                             webkit_download_set_destination(dl, uri);
                             g_free(uri);
                             g_free(file);
                         } else {
                             webkit_download_cancel(dl);
                         }
                         g_object_unref(dl);
                         // Releases the reference that gtk_file_chooser_native_new returned, which
                         // kept the dialog alive after the function above had ended.
                         g_object_unref(dialog);
                     }),
                     download);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // Answered later from the dialog's response.
    return TRUE;
}

void attach_downloads(Application::Impl& app) {
    g_signal_connect(app.context, "download-started", gcb([](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                         g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
                     }),
                     &app);
}

}  // namespace platform
