// File dialogs through GtkFileChooserNative: the portal's dialog when one is
// there, GTK's own otherwise. Shown without a nested loop; the answer comes
// from the "response" signal.
#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/linux/gtk_state.h"

namespace qn::platform {

namespace {

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (file == nullptr) return std::nullopt;
    char* path = g_file_get_path(file);  // null for a location that is not local
    g_object_unref(file);
    if (path == nullptr) return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> out;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) {
        char* path = g_file_get_path(G_FILE(it->data));  // null for a location that is not local
        if (path != nullptr) {
            out.emplace_back(path);
            g_free(path);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return out;
}

// One shown dialog: how its choice is read and where it goes.
template <class T>
struct Pending {
    std::function<void(T)> done;
    T (*chosen)(GtkFileChooser*);
};

template <class T>
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending<T>> pending(static_cast<Pending<T>*>(data));
    T out{};
    if (response == GTK_RESPONSE_ACCEPT) out = pending->chosen(GTK_FILE_CHOOSER(dialog));
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    if (pending->done) pending->done(std::move(out));
}

template <class T>
void show_reading(GtkFileChooserNative* native, std::function<void(T)> done, T (*chosen)(GtkFileChooser*)) {
    auto* pending = new Pending<T>{std::move(done), chosen};
    g_signal_connect(native, "response", G_CALLBACK(on_response<T>), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show(GtkFileChooserNative* native, DialogOutcome done) { show_reading(native, std::move(done), chosen_path); }

}  // namespace

// Without a starting folder GTK opens on its "Recent" list, where no folder
// can be chosen.
void start_in_home(GtkFileChooser* chooser) {
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
}

void show_folder_dialog(FolderDialogRequest request, DialogOutcome done) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, gtk::widgets().window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        nullptr, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
    start_in_home(GTK_FILE_CHOOSER(native));
    show(native, std::move(done));
}

// GTK's patterns match case-sensitively, but files come named in any case:
// "qnd" becomes "*.[qQ][nN][dD]".
static std::string any_case_pattern(const std::string& ext) {
    std::string pattern = "*.";
    for (const char c : ext) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

static void add_filters(GtkFileChooser* chooser, const std::vector<FileTypeFilter>& filters) {
    for (const FileTypeFilter& type : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
        gtk_file_filter_set_name(filter, type.label.c_str());
        for (const std::string& ext : type.extensions)
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : any_case_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

void show_open_dialog(OpenDialogRequest request, DialogOutcome done) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, gtk::widgets().window, GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    start_in_home(chooser);
    add_filters(chooser, request.filters);
    show(native, std::move(done));
}

void show_open_files_dialog(OpenDialogRequest request, DialogChoices done) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, gtk::widgets().window, GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    start_in_home(chooser);
    add_filters(chooser, request.filters);
    show_reading(native, std::move(done), chosen_paths);
}

void show_save_dialog(SaveDialogRequest request, DialogOutcome done) {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, gtk::widgets().window,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A folder that is gone leaves the dialog where the home folder put it.
    start_in_home(chooser);
    if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
    gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
    add_filters(chooser, request.filters);
    show(native, std::move(done));
}

}  // namespace qn::platform
