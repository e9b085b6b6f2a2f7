// Window operations of the main GTK window. Main thread only.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/linux/gtk_state.h"
#include "platform/window.h"

namespace qn::platform {

namespace {

// May be null, so the functions below check it first; without a window they do nothing or return a
// neutral value.
GtkWindow* win() { return gtk::widgets().window; }

// Also null while the widget is not realized, as GTK makes the GDK window only then. Functions
// built on this can therefore have no answer although win() is set.
GdkWindow* gdk_win() {
    GtkWindow* w = win();
    return w != nullptr ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
}

GdkWindowEdge edge_of(ResizeDirection direction) {
    switch (direction) {
        case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
        case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
        case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
        case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
        case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
        case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
        case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
        case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
    }
    // Reached only by a value outside the named directions, such as a number cast to the enum.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// False also stands for "no GDK window yet", not only for a cleared flag.
bool has_state(GdkWindowState flag) {
    GdkWindow* w = gdk_win();
    return w != nullptr && (gdk_window_get_state(w) & flag) != 0;
}

// Rounds to the nearest whole pixel, halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
// A plain cast would cut towards zero.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// A drag needs the button press that starts it; the page asks for the drag
// from its own mousedown handler, so the press is still held.
base::Result<gtk::LastPress> held_press() {
    // Returned as a copy, so the caller's values stay the same if the shared state changes during
    // the drag call.
    const auto& press = gtk::widgets().press;
    if (win() == nullptr || !press.valid) {
        return base::fail("no mouse button is held");
    }
    return press;
}

}  // namespace

void window_minimize() { if (win() != nullptr) gtk_window_iconify(win()); }
void window_maximize() { if (win() != nullptr) gtk_window_maximize(win()); }
void window_unmaximize() { if (win() != nullptr) gtk_window_unmaximize(win()); }

// Decides by the state GTK knows now. The window manager carries out the change later, so two
// calls in quick succession can both see the old state and ask for the same thing.
void window_toggle_maximize() {
    if (window_is_maximized()) {
        window_unmaximize();
    } else {
        window_maximize();
    }
}

// Acts like the close button: the window gets a delete event, and a handler for it can still keep
// the window open.
void window_close() { if (win() != nullptr) gtk_window_close(win()); }
void window_show() { if (win() != nullptr) gtk_widget_show(GTK_WIDGET(win())); }
void window_hide() { if (win() != nullptr) gtk_widget_hide(GTK_WIDGET(win())); }
// More than focus: gtk_window_present also shows a hidden window and restores a minimized one.
void window_set_focus() { if (win() != nullptr) gtk_window_present(win()); }

void window_set_fullscreen(bool on) {
    if (win() == nullptr) return;
    if (on) {
        gtk_window_fullscreen(win());
    } else {
        gtk_window_unfullscreen(win());
    }
}

// A request to the window manager, which may ignore it.
void window_set_always_on_top(bool on) { if (win() != nullptr) gtk_window_set_keep_above(win(), on ? TRUE : FALSE); }

// The level is a factor, so 1.0 is the normal size and 1.5 is 150 percent.
void webview_set_zoom(double level) {
    if (gtk::widgets().view != nullptr) webkit_web_view_set_zoom_level(gtk::widgets().view, level);
}

// The window manager takes over the pointer from here. It needs the button, the root position and
// the time of the real press to tie the drag to it, so without a held press this fails rather than
// making up values.
base::Result<void> window_start_dragging() {
    auto press = held_press();
    if (!press) return std::unexpected(press.error());
    gtk_window_begin_move_drag(win(), static_cast<gint>(press->button), logical(press->root_x),
                               logical(press->root_y), press->time);
    return {};
}

// Same rule as for moving: the press must still be held. The direction picks the edge or corner
// that follows the pointer, while the opposite side stays in place.
base::Result<void> window_start_resize_dragging(ResizeDirection direction) {
    auto press = held_press();
    if (!press) return std::unexpected(press.error());
    gtk_window_begin_resize_drag(win(), edge_of(direction), static_cast<gint>(press->button), logical(press->root_x),
                                 logical(press->root_y), press->time);
    return {};
}

// GTK counts in logical pixels, so no scale is applied: 800 x 600 on a display of scale 2 covers
// 1600 x 1200 physical pixels, which is what window_inner_size then reports.
void window_set_size_logical(double width, double height) {
    if (win() != nullptr) gtk_window_resize(win(), logical(width), logical(height));
}

void window_set_min_size_logical(double width, double height) {
    if (win() == nullptr) return;
    GdkGeometry geometry{};
    geometry.min_width = logical(width);
    geometry.min_height = logical(height);
    // Only the minimum size is flagged as set, so the zeros in the other fields of geometry are
    // ignored.
    gtk_window_set_geometry_hints(win(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void window_set_position_logical(double x, double y) {
    if (win() != nullptr) gtk_window_move(win(), logical(x), logical(y));
}

bool window_is_maximized() { return win() != nullptr && gtk_window_is_maximized(win()) != FALSE; }
bool window_is_fullscreen() { return has_state(GDK_WINDOW_STATE_FULLSCREEN); }
bool window_is_minimized() { return has_state(GDK_WINDOW_STATE_ICONIFIED); }
bool window_is_focused() { return win() != nullptr && gtk_window_is_active(win()) != FALSE; }
bool window_is_visible() { return win() != nullptr && gtk_widget_get_visible(GTK_WIDGET(win())) != FALSE; }
bool window_is_decorated() { return win() != nullptr && gtk_window_get_decorated(win()) != FALSE; }

// Empty means there is no window at all, which a caller can tell apart from a window that exists
// but is hidden.
std::optional<WindowPresence> window_presence() {
    if (win() == nullptr) return std::nullopt;
    return WindowPresence{window_is_visible(), window_is_minimized()};
}

// GTK 3 scales by whole numbers only. Without a window 1.0 leaves multiplied sizes unchanged.
double window_scale_factor() {
    return win() != nullptr ? static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(win()))) : 1.0;
}

// GTK gives null for a window whose title was never set; a std::string must not be built from
// that.
std::string window_title() {
    const gchar* title = win() != nullptr ? gtk_window_get_title(win()) : nullptr;
    return title != nullptr ? title : "";
}

// The frame extents include the window manager's border and title bar. They are logical, so a
// frame of 800 x 630 at scale 2 gives 1600 x 1260.
PhysicalSize window_outer_size() {
    GdkWindow* w = gdk_win();
    if (w == nullptr) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(w, &frame);
    int scale = gdk_window_get_scale_factor(w);
    return {frame.width * scale, frame.height * scale};
}

// The size without the window manager's frame. It comes from the GTK window and not the GDK one,
// so it has an answer before the window is realized.
PhysicalSize window_inner_size() {
    if (win() == nullptr) return {};
    int width = 0;
    int height = 0;
    gtk_window_get_size(win(), &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win()));
    return {width * scale, height * scale};
}

PhysicalPosition window_outer_position() {
    GdkWindow* w = gdk_win();
    if (w == nullptr) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(w, &frame);
    int scale = gdk_window_get_scale_factor(w);
    return {frame.x * scale, frame.y * scale};
}

// The origin is the top left corner of the content in root coordinates, so it differs from
// window_outer_position by the frame's left and top edges.
PhysicalPosition window_inner_position() {
    GdkWindow* w = gdk_win();
    if (w == nullptr) return {};
    int x = 0;
    int y = 0;
    gdk_window_get_origin(w, &x, &y);
    int scale = gdk_window_get_scale_factor(w);
    return {x * scale, y * scale};
}

// Position and size stay logical here, unlike the physical values above, and so fit the logical
// setters without conversion. At scale 2 a width of 800 is reported as 800, not 1600.
std::optional<WindowGeometry> window_geometry() {
    if (win() == nullptr) return std::nullopt;
    WindowGeometry g;
    gtk_window_get_position(win(), &g.x, &g.y);
    gtk_window_get_size(win(), &g.width, &g.height);
    g.maximized = window_is_maximized();
    g.visible = window_is_visible();
    g.decorated = window_is_decorated();
    g.fullscreen = window_is_fullscreen();
    return g;
}

}  // namespace qn::platform
