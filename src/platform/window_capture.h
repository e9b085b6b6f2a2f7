#pragma once
// Pictures of desktop windows and of the screen. A capture holds a display
// connection of its own: open it on the thread that uses it (a blocking-pool
// thread, never the main thread) and drop it there; it never touches the
// window toolkit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

// A window as the windowing system names it.
using WindowId = std::uint64_t;

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Rows from top to bottom, four bytes a pixel: blue, green, red and a fourth
// byte that means nothing.
struct WindowPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bytes;
};

// A top-level window of the desktop: its class (the second part of its
// WM_CLASS), whether it is shown, and its place when that could be read.
struct TopWindow {
    WindowId id = 0;
    std::string class_name;
    bool viewable = false;
    std::optional<ScreenRect> rect;
};

class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // The window's place on the screen, without the frame a window manager
    // puts around it; the system's description on failure.
    virtual base::Result<ScreenRect> window_rect(WindowId window) = 0;
    // The window's own pixels, `width` × `height` from its top left corner.
    virtual base::Result<WindowPixels> window_pixels(WindowId window, std::uint32_t width, std::uint32_t height) = 0;
    // What the screen shows in `area`, whatever lies over it; what falls
    // outside the screen is black.
    virtual base::Result<WindowPixels> screen_pixels(const ScreenRect& area) = 0;
    // The top-level windows, topmost first.
    virtual std::vector<TopWindow> top_windows() = 0;
};

// A capture of the desktop's X11 display; fails where there is none.
base::Result<std::unique_ptr<WindowCapture>> open_window_capture();

// The main window as the capture names it: none when there is no main
// window; a failure while it has no native window, or where the desktop is
// not X11. Main thread.
std::optional<base::Result<WindowId>> main_window_id();

// What the web view shows, as its own snapshot (for desktops whose windows
// cannot be read). Main thread; `done` runs there once.
void webview_snapshot(std::function<void(base::Result<WindowPixels>)> done);

}  // namespace qn::platform
