// The opener and dialog plugins on GTK: links go to the desktop's default handler,
// dialogs are native GTK dialogs shown without blocking the loop.

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "host/plugins.hpp"
#include "host/save_dialog_paths.hpp"
#include "shell/shell.hpp"

namespace corvane::shell {

namespace {

// Picks the parent for a new dialog: an active top-level window if there is one, otherwise the
// first one listed, and null when the list is empty.
GtkWindow* active_window() {
  GList* list = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = list; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_window_is_active(w) || !found) found = w;
  }
  // Only the list is ours to free; the windows in it still belong to GTK.
  g_list_free(list);
  return found;
}

// Starts the desktop's handler for the link with /dev/null as its output, so what it prints
// lands neither in our terminal nor in our log. A handler GIO cannot start itself (none
// known, or reached through a portal) is left to GIO's own launch.
bool launch_default_handler(const std::string& url, GError** error) {
  // Null for text without a scheme; info then stays null and GIO's own launch below deals with the
  // link.
  char* scheme = g_uri_parse_scheme(url.c_str());
  GAppInfo* info = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  // Stays -1 when there is no handler, when it is not a desktop-file one, or when /dev/null cannot
  // be opened; all three take the fallback. O_CLOEXEC keeps the descriptor from leaking into other
  // programs started meanwhile.
  const int null_fd =
      info && G_IS_DESKTOP_APP_INFO(info) ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  if (null_fd < 0) {
    if (info) g_object_unref(info);
    return g_app_info_launch_default_for_uri(url.c_str(), nullptr, error);
  }
  // A one-element list on the stack, so there is nothing to free; it only has to last for the call
  // below.
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  // The three descriptors near the end are input, output and error: -1 leaves input at GLib's
  // default, and null_fd takes the other two.
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
      G_DESKTOP_APP_INFO(info), &uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
      nullptr, -1, null_fd, null_fd, error);
  ::close(null_fd);
  g_object_unref(info);
  return launched;
}

// Resolving means that the handler was launched, not that the page opened in it.
void open_url(const nlohmann::json& args, Reply reply) {
  auto url = plugins::checked_open_url(args);
  if (!url) {
    reply.reject_text(url.error().outermost());
    return;
  }
  GError* error = nullptr;
  if (!launch_default_handler(*url, &error)) {
    // The message is copied first, because freeing the error frees its text.
    std::string text = error ? error->message : "could not open the link";
    if (error) g_error_free(error);
    reply.reject_text(text);
    return;
  }
  reply.resolve("null");
}

// A reply kept alive across a dialog's response signal.
struct PendingDialog {
  Reply reply;
  // Read only when an open dialog is answered; message dialogs leave it at its defaults.
  plugins::DialogOptions options;
  bool confirm = false;
};

// Returns as soon as the dialog is shown. The reply moves into a heap PendingDialog, which the
// response handler answers and then deletes.
void message_dialog(const nlohmann::json& args, Reply reply, bool confirm) {
  auto message = plugins::read_dialog_message(args);
  if (!message) {
    reply.reject_text(message.error().outermost());
    return;
  }
  // The "%s" keeps a message such as "100% done" from being read as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(
      active_window(), GTK_DIALOG_MODAL, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvane");
  auto* pending = new PendingDialog{std::move(reply), {}, confirm};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<PendingDialog*>(data);
                     if (p->confirm) {
                       // Anything but OK counts as a no, including closing the window, which GTK
                       // reports as a response of its own.
                       p->reply.resolve(response == GTK_RESPONSE_OK ? "true" : "false");
                     } else {
                       p->reply.resolve("null");
                     }
                     delete p;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

// An extension "flac" becomes the pattern "*.flac", while "*" stays as it is and matches every
// name.
void add_filters(GtkFileChooser* chooser, const plugins::DialogOptions& options) {
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = ext == "*" ? std::string("*") : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void file_dialog(const nlohmann::json& args, Reply reply, bool save) {
  auto options = plugins::read_dialog_options(args);
  if (!options) {
    reply.reject_text(options.error().outermost());
    return;
  }
  // Saving wins over `directory`, which counts only for an open dialog.
  GtkFileChooserAction action = save                 ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options->title ? options->title->c_str() : (save ? "Save" : "Open");
  // The native chooser is a plain GObject, not a widget: the reference made here is ours and lasts
  // until the response handler drops it.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, active_window(), action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, !save && options->multiple);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options->default_path) {
      // "/music/list.txt" opens in /music, if that folder exists, with list.txt as the proposed
      // name; a bare "list.txt" sets only the name.
      std::filesystem::path p(*options->default_path);
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  } else if (options->default_path && std::filesystem::is_directory(*options->default_path)) {
    // An open dialog uses the default path only when it is an existing folder; a path to a file is
    // ignored.
    gtk_file_chooser_set_current_folder(chooser, options->default_path->c_str());
  }
  add_filters(chooser, *options);

  // Moves the options away, so the title, default path and filters must have been applied before
  // this.
  auto* pending = new PendingDialog{std::move(reply), std::move(*options), false};
  // A 0 is stored as a null pointer, which is why the handler's test against nullptr tells open
  // from save.
  g_object_set_data(G_OBJECT(native), "cv-save", GINT_TO_POINTER(save ? 1 : 0));
  g_signal_connect(native, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<PendingDialog*>(data);
                     bool is_save = g_object_get_data(G_OBJECT(d), "cv-save") != nullptr;
                     std::vector<std::string> picked;
                     // With any other response, such as Cancel, `picked` stays empty.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* l = files; l; l = l->next) {
                         picked.emplace_back(static_cast<char*>(l->data));
                         g_free(l->data);
                       }
                       g_slist_free(files);
                     }
                     if (is_save) {
                       // Recorded before the reply, so the path is already known when the page
                       // learns of it; a cancelled save records nothing.
                       if (!picked.empty()) save_dialog::record_path(picked.front());
                       // Quoted because the reply takes JSON text: the path goes out as a string
                       // literal, a cancelled save as a bare null.
                       p->reply.resolve(picked.empty() ? "null" : cv::json::quote(picked.front()));
                     } else {
                       p->reply.resolve(plugins::open_dialog_answer(p->options, picked));
                     }
                     delete p;
                     // Drops the reference from gtk_file_chooser_native_new, last because the
                     // chooser is read above.
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

Plugin opener_plugin() {
  return Plugin{"opener", std::string(plugins::opener_page_script()),
                [](const std::string& command, const nlohmann::json& args, Reply reply) {
                  if (command == "open_url") return open_url(args, std::move(reply));
                  // An unknown command is rejected by name, so the page's call still gets an
                  // answer.
                  reply.reject_text("Command plugin:opener|" + command + " not found");
                }};
}

// Message and confirm share message_dialog, open and save share file_dialog; the last argument
// tells them apart.
Plugin dialog_plugin() {
  return Plugin{"dialog", std::string(plugins::dialog_page_script()),
                [](const std::string& command, const nlohmann::json& args, Reply reply) {
                  // Automated runs answer dialogs from the environment instead of showing them.
                  if (const char* automation = std::getenv("CORVANE_AUTOMATION");
                      automation && std::string_view(automation) == "1") {
                    // Without prepared answers, or with none for this command, the real dialog is
                    // shown even in an automated run.
                    if (auto answers = plugins::test_dialog_answers()) {
                      if (auto answer = plugins::test_dialog_answer(*answers, command)) {
                        // Must come before the move in the next line, which gives the answer's
                        // text away.
                        if (command == "save") save_dialog::record_answer(*answer);
                        return reply.resolve(std::move(*answer));
                      }
                    }
                  }
                  if (command == "message") return message_dialog(args, std::move(reply), false);
                  if (command == "confirm") return message_dialog(args, std::move(reply), true);
                  if (command == "open") return file_dialog(args, std::move(reply), false);
                  if (command == "save") return file_dialog(args, std::move(reply), true);
                  reply.reject_text("Command plugin:dialog|" + command + " not found");
                }};
}

}  // namespace corvane::shell
