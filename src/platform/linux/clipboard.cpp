#include <gtk/gtk.h>

#include <cerrno>
#include <memory>

#include "platform/clipboard.h"

namespace qn::platform {

namespace {

std::uint32_t g_changes = 0;
bool g_watching = false;

// A clipboard owner that never answers must not hold the page's call.
constexpr guint request_bound_ms = 3000;

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer) { ++g_changes; }

struct PathsRequest {
    ClipboardPathsDone done;
    bool answered = false;
    guint timer = 0;

    void answer(base::Result<std::vector<std::string>> result) {
        if (answered) return;
        answered = true;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        done(std::move(result));
    }
};

// Owned by the pending GTK callbacks and the timer; freed by the last one.
struct PathsHandle {
    std::shared_ptr<PathsRequest> request;
};

std::string_view text_of(GtkSelectionData* data) {
    const gint length = gtk_selection_data_get_length(data);
    const guchar* bytes = gtk_selection_data_get_data(data);
    if (length <= 0 || bytes == nullptr) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)};
}

void on_gnome_files(GtkClipboard*, GtkSelectionData* data, gpointer user) {
    std::unique_ptr<PathsHandle> handle(static_cast<PathsHandle*>(user));
    auto paths = paths_of_gnome_copied_files(text_of(data));
    if (paths.empty()) return handle->request->answer(base::fail(clipboard_os_error(ENODATA)));
    handle->request->answer(std::move(paths));
}

void on_uri_list(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
    std::unique_ptr<PathsHandle> handle(static_cast<PathsHandle*>(user));
    if (handle->request->answered) return;
    auto paths = paths_of_uri_list(text_of(data));
    if (!paths.empty()) return handle->request->answer(std::move(paths));
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("x-special/gnome-copied-files"),
                                   on_gnome_files, handle.release());
}

gboolean on_request_timeout(gpointer user) {
    auto* handle = static_cast<PathsHandle*>(user);
    handle->request->timer = 0;
    handle->request->answer(base::fail(clipboard_os_error(ETIMEDOUT)));
    return G_SOURCE_REMOVE;
}

void free_handle(gpointer user) { delete static_cast<PathsHandle*>(user); }

}  // namespace

void clipboard_watch() {
    if (g_watching) return;
    g_watching = true;
    g_signal_connect(system_clipboard(), "owner-change", G_CALLBACK(on_owner_change), nullptr);
}

std::uint32_t clipboard_seq() {
    clipboard_watch();
    return g_changes;
}

void read_clipboard_file_paths(ClipboardPathsDone done) {
    clipboard_watch();
    auto request = std::make_shared<PathsRequest>();
    request->done = std::move(done);
    request->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, request_bound_ms, on_request_timeout,
                                        new PathsHandle{request}, free_handle);
    gtk_clipboard_request_contents(system_clipboard(), gdk_atom_intern_static_string("text/uri-list"), on_uri_list,
                                   new PathsHandle{request});
}

}  // namespace qn::platform
