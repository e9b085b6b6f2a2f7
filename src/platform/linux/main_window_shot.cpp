// What the window shots need of the main window: its X11 window, and the
// web view's own snapshot where windows cannot be read.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/linux/gtk_state.h"
#include "platform/window_capture.h"

namespace qn::platform {

namespace {

using SnapshotDone = std::function<void(base::Result<WindowPixels>)>;

// Copies the surface into rows packed without padding; the surface stays the caller's to destroy.
base::Result<WindowPixels> pixels_of(cairo_surface_t* surface) {
    // Both formats take four bytes a pixel, which the size and row arithmetic below relies on. In
    // RGB24 the fourth byte is unused, so it holds no meaningful alpha.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) {
        return base::fail("the snapshot is no 32-bit picture");
    }
    // Drawing still pending must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (width <= 0 || height <= 0 || data == nullptr) return base::fail("the snapshot is empty");
    WindowPixels pixels;
    pixels.width = static_cast<std::uint32_t>(width);
    pixels.height = static_cast<std::uint32_t>(height);
    pixels.bytes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Cairo's 32-bit pixels lie in memory as blue, green, red, alpha here.
    for (int row = 0; row < height; ++row) {
        // The stride may exceed four bytes times the width, so rows are copied one by one. With
        // width 3 and stride 16, row 2 is read from byte 32 and written at byte 24.
        std::memcpy(pixels.bytes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4,
                    data + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                    static_cast<std::size_t>(width) * 4);
    }
    return pixels;
}

// Takes back the handler boxed by webview_snapshot and frees it on return; each path calls it
// once.
void snapshot_ready(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotDone> done(static_cast<SnapshotDone*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (surface == nullptr) {
        std::string text = error != nullptr && error->message != nullptr ? error->message : "no snapshot";
        if (error != nullptr) g_error_free(error);
        (*done)(base::fail(std::move(text)));
        return;
    }
    // The pixels are a copy, so the surface can go before the handler runs.
    auto pixels = pixels_of(surface);
    cairo_surface_destroy(surface);
    (*done)(std::move(pixels));
}

}  // namespace

// No value means there is no main window at all; a failure means there is one, but without an X11
// id to give.
std::optional<base::Result<WindowId>> main_window_id() {
    GtkWindow* window = gtk::widgets().window;
    if (window == nullptr) return std::nullopt;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    // A GTK widget has no GdkWindow until it is realized.
    if (native == nullptr) return base::Result<WindowId>(base::fail("the window has not been shown yet"));
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(native)) return base::Result<WindowId>(static_cast<WindowId>(gdk_x11_window_get_xid(native)));
#endif
    return base::Result<WindowId>(base::fail("the window is not on an X11 display"));
}

// With no view, `done` runs before this returns; otherwise it runs later, from snapshot_ready.
void webview_snapshot(SnapshotDone done) {
    WebKitWebView* view = gtk::widgets().view;
    if (view == nullptr) {
        done(base::fail("the web view is gone"));
        return;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_ready, new SnapshotDone(std::move(done)));
}

}  // namespace qn::platform
