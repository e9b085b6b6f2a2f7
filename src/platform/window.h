#pragma once
// Operations on the main window that the page may ask for. All of them must
// be called on the main thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::platform {

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

// Parses the direction names the page uses ("East", "NorthWest", …).
base::Result<ResizeDirection> parse_resize_direction(std::string_view name);

void window_minimize();
void window_maximize();
void window_unmaximize();
void window_toggle_maximize();
void window_close();  // a close request, handled like the user's close button
void window_show();
void window_hide();
void window_set_focus();
void window_set_fullscreen(bool on);
void window_set_always_on_top(bool on);
// The page zoom of the web view (1 is 100 %).
void webview_set_zoom(double level);
base::Result<void> window_start_dragging();
base::Result<void> window_start_resize_dragging(ResizeDirection direction);
void window_set_size_logical(double width, double height);
void window_set_min_size_logical(double width, double height);
void window_set_position_logical(double x, double y);
bool window_is_maximized();
bool window_is_fullscreen();
bool window_is_focused();
bool window_is_visible();
bool window_is_minimized();
bool window_is_decorated();
// Whether the main window is shown and whether it is minimised; none when
// there is no main window.
struct WindowPresence {
    bool visible = false;
    bool minimized = false;
};
std::optional<WindowPresence> window_presence();
double window_scale_factor();
PhysicalSize window_outer_size();
PhysicalSize window_inner_size();
PhysicalPosition window_outer_position();
PhysicalPosition window_inner_position();
std::string window_title();

// Place and state of the window in logical pixels, as the window state keeps it.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
};
std::optional<WindowGeometry> window_geometry();

}  // namespace qn::platform
