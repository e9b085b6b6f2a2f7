#pragma once
// A private connection to the X11 display for one thread. XCB answers each
// request's error with its reply, so nothing here goes through Xlib's one
// process-wide error handler, which the window toolkit owns.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/window_capture.h"

namespace qn::platform::x11 {

// Frees what XCB handed out with malloc.
struct FreeDeleter {
    void operator()(void* p) const;
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// "BadWindow (X error 3)": the error's name and number.
std::string error_text(const xcb_generic_error_t* error);
// The same for a reply that failed without an error (the connection broke).
std::string error_text(const Reply<xcb_generic_error_t>& error);

class Display {
public:
    // The display DISPLAY names; fails when it cannot be reached.
    static base::Result<std::unique_ptr<Display>> open();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    int width() const { return screen_->width_in_pixels; }
    int height() const { return screen_->height_in_pixels; }

    // Pixels of a drawable, converted to blue, green, red, fourth byte.
    base::Result<WindowPixels> image(xcb_drawable_t drawable, int x, int y, std::uint32_t width,
                                     std::uint32_t height);

private:
    Display(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

}  // namespace qn::platform::x11
