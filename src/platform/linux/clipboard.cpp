/*
 * Bridges GTK's clipboard to the program: reads file paths and pictures, writes pictures and text,
 * and counts owner changes so callers can notice new content. A read starts a GTK request and a
 * timer that share one request object; whichever comes first delivers the result through `done`,
 * and the other then finds it answered. Writes report their result directly. The shared state has
 * no lock, so calls belong on the thread that runs the GTK main loop.
 */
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

    // `answered` is set before `done` runs, so a second answer, even one made from inside `done`,
    // does nothing. Removing the timer also deletes the timer's handle; the request survives
    // through the handle the calling callback still holds.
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
    // Each handle has one owner, a GTK callback or the timer. What they share is the request, so
    // either side may end first.
    std::shared_ptr<PathsRequest> request;
};

// The view points into GTK's selection data, so it must not outlive the callback. A failed
// conversion has a negative length and comes out as empty text.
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
    // After a timeout nobody waits for the second format, so none is requested and the handle is
    // freed on return.
    if (handle->request->answered) return;
    auto paths = paths_of_uri_list(text_of(data));
    if (!paths.empty()) return handle->request->answer(std::move(paths));
    // `release` hands the handle on to on_gnome_files. The timer keeps running from the first
    // request: if the URI list took 2000 ms to come back empty, 1000 ms remain for this one.
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("x-special/gnome-copied-files"),
                                   on_gnome_files, handle.release());
}

gboolean on_request_timeout(gpointer user) {
    auto* handle = static_cast<PathsHandle*>(user);
    // Cleared first so that `answer` does not remove the source now running; the return value ends
    // it, and free_handle then deletes the handle.
    handle->request->timer = 0;
    handle->request->answer(base::fail(clipboard_os_error(ETIMEDOUT)));
    return G_SOURCE_REMOVE;
}

void free_handle(gpointer user) { delete static_cast<PathsHandle*>(user); }

struct ImageRequest {
    ClipboardImageDone done;
    bool answered = false;
    guint timer = 0;

    void answer(base::Result<ClipboardImage> result) {
        if (answered) return;
        answered = true;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        done(std::move(result));
    }
};

struct ImageHandle {
    std::shared_ptr<ImageRequest> request;
};

// The pixbuf's rows without their padding, with an opaque alpha added when it has none.
base::Result<ClipboardImage> rgba_of(GdkPixbuf* source) {
    if (gdk_pixbuf_get_colorspace(source) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(source) != 8) {
        return base::fail("unsupported picture format on the clipboard");
    }
    // Either branch yields a reference of our own, so the single unref below fits both. From here
    // on a pixel has four bytes, which the row size relies on.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source) ? GDK_PIXBUF(g_object_ref(source))
                                                         : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
    if (pixbuf == nullptr) return base::fail("out of memory for the clipboard picture");
    ClipboardImage image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const auto row = static_cast<std::size_t>(image.width) * 4;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.reserve(row * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        image.rgba.append(reinterpret_cast<const char*>(pixels) + static_cast<std::ptrdiff_t>(y) * stride, row);
    }
    g_object_unref(pixbuf);
    return image;
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
    std::unique_ptr<ImageHandle> handle(static_cast<ImageHandle*>(user));
    if (pixbuf == nullptr) return handle->request->answer(base::fail("no image on the clipboard"));
    handle->request->answer(rgba_of(pixbuf));
}

gboolean on_image_timeout(gpointer user) {
    auto* handle = static_cast<ImageHandle*>(user);
    handle->request->timer = 0;
    handle->request->answer(base::fail(clipboard_os_error(ETIMEDOUT)));
    return G_SOURCE_REMOVE;
}

void free_image_handle(gpointer user) { delete static_cast<ImageHandle*>(user); }

}  // namespace

void clipboard_watch() {
    // A second connection would count each owner change twice.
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
    // The timer id is stored before the request starts, so an answer that arrives at once can
    // still cancel the timer.
    request->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, request_bound_ms, on_request_timeout,
                                        new PathsHandle{request}, free_handle);
    gtk_clipboard_request_contents(system_clipboard(), gdk_atom_intern_static_string("text/uri-list"), on_uri_list,
                                   new PathsHandle{request});
}

}  // namespace qn::platform

namespace qn::platform {

void read_clipboard_image(ClipboardImageDone done) {
    clipboard_watch();
    auto request = std::make_shared<ImageRequest>();
    request->done = std::move(done);
    request->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, request_bound_ms, on_image_timeout,
                                        new ImageHandle{request}, free_image_handle);
    gtk_clipboard_request_image(system_clipboard(), on_image, new ImageHandle{request});
}

base::Result<void> write_clipboard_image(std::string_view encoded) {
    clipboard_watch();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(encoded.data()), encoded.size(), &error) &&
                      gdk_pixbuf_loader_close(loader, &error);
    if (!read) {
        std::string why = error != nullptr ? error->message : "the picture could not be decoded";
        if (error != nullptr) g_error_free(error);
        // A loader must be closed before its last reference goes, also when the write failed and
        // the close above was skipped.
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return base::fail(why);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr) {
        g_object_unref(loader);
        return base::fail("the picture could not be decoded");
    }
    // The loader owns the pixbuf, so it is released only after the clipboard has taken its own
    // reference.
    gtk_clipboard_set_image(system_clipboard(), pixbuf);
    g_object_unref(loader);
    return {};
}

base::Result<void> write_clipboard_text(std::string_view text) {
    // With an explicit length the check also rejects text containing a NUL byte.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return base::fail("the text is not UTF-8");
    clipboard_watch();
    gtk_clipboard_set_text(system_clipboard(), text.data(), static_cast<gint>(text.size()));
    return {};
}

}  // namespace qn::platform
