/*
 * Shows GTK's native open or save chooser and reports the outcome through a callback. Showing it
 * does not wait for the user: a heap-allocated Pending carries the callback to the response
 * handler. That handler frees both the Pending and the dialog before it reports.
 */
#include "platform/window/file_dialog.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace brinvale::platform::window {
namespace {

struct Pending {
  std::function<void(std::optional<std::filesystem::path>)> done;
};

void on_response(GtkNativeDialog* dialog, int response, void* data) {
  auto* pending = static_cast<Pending*>(data);
  // Stays empty for every response but accept, and also when the chooser has no local file name to
  // give.
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Moved out because the Pending is deleted before the call. The callback runs last, when nothing
  // here is needed any more.
  auto done = std::move(pending->done);
  delete pending;
  g_object_unref(dialog);
  done(std::move(chosen));
}

GtkFileFilter* make_filter(const app::FileFilter& filter) {
  GtkFileFilter* out = gtk_file_filter_new();
  gtk_file_filter_set_name(out, filter.name.c_str());
  for (const auto& extension : filter.extensions) {
    // "png" becomes the pattern "*.png", while "*" is kept and matches every name.
    gtk_file_filter_add_pattern(out, extension == "*" ? "*" : ("*." + extension).c_str());
  }
  return out;
}

}  // namespace

void show_file_dialog(const app::FileDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done) {
  const bool save = request.kind == app::FileDialogRequest::Kind::SaveFile;
  // The native dialog comes with a reference that belongs to this code; on_response gives it up.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), nullptr,
                                  save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.start_folder) gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
  if (save && request.proposed_name) gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
  // The chooser takes over the new filter's floating reference, so it is not released here.
  for (const auto& filter : request.filters) gtk_file_chooser_add_filter(chooser, make_filter(filter));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace brinvale::platform::window
