// The window capture on X11: a window's own pixels by GetImage of its
// window, the screen's by GetImage of the root, and the top-level windows by
// walking the root's children (a window manager's frames hold the real
// windows, which carry WM_CLASS).
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/linux/xcb_display.h"
#include "platform/window_capture.h"

namespace qn::platform {

namespace {

using x11::Reply;

// Nothing is cached between calls: each one asks the server afresh over the connection this object
// owns. A window can therefore vanish between two requests, and the later one then gives an error
// or an empty answer.
class X11Capture final : public WindowCapture {
public:
    explicit X11Capture(std::unique_ptr<x11::Display> display) : display_(std::move(display)) {}

    base::Result<ScreenRect> window_rect(WindowId window) override {
        xcb_connection_t* c = display_->connection();
        const auto id = static_cast<xcb_window_t>(window);
        // Both requests go out before either reply is awaited, so the two answers cost about one
        // round trip.
        auto geometry_cookie = xcb_get_geometry(c, id);
        // The geometry's own x and y are relative to the parent, which under a window manager is a
        // frame. Translating the window's point 0,0 to the root gives its place on the screen.
        auto place_cookie = xcb_translate_coordinates(c, id, display_->root(), 0, 0);
        xcb_generic_error_t* raw = nullptr;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, &raw));
        Reply<xcb_generic_error_t> geometry_error(raw);
        // The first error now belongs to geometry_error; a stale pointer reaching place_error
        // would be freed twice.
        raw = nullptr;
        Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c, place_cookie, &raw));
        Reply<xcb_generic_error_t> place_error(raw);
        if (!geometry) return base::fail(x11::error_text(geometry_error));
        if (!place) return base::fail(x11::error_text(place_error));
        return ScreenRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
    }

    base::Result<WindowPixels> window_pixels(WindowId window, std::uint32_t width, std::uint32_t height) override {
        return display_->image(static_cast<xcb_drawable_t>(window), 0, 0, width, height);
    }

    base::Result<WindowPixels> screen_pixels(const ScreenRect& area) override {
        WindowPixels out;
        out.width = static_cast<std::uint32_t>(std::max(area.width, 0));
        out.height = static_cast<std::uint32_t>(std::max(area.height, 0));
        // The result keeps the full size of the asked area, and whatever lies off the screen stays
        // zero. The server refuses a GetImage that reaches outside the root, so only the clipped
        // part is requested below.
        out.bytes.assign(static_cast<std::size_t>(out.width) * out.height * 4, '\0');
        const int left = std::max(area.x, 0);
        const int top = std::max(area.y, 0);
        const int right = std::min(area.x + area.width, display_->width());
        const int bottom = std::min(area.y + area.height, display_->height());
        // An empty area, or one wholly off the screen, succeeds with the zeroed picture and sends
        // no request.
        if (right <= left || bottom <= top) return out;
        auto part = display_->image(display_->root(), left, top, static_cast<std::uint32_t>(right - left),
                                    static_cast<std::uint32_t>(bottom - top));
        if (!part) return std::unexpected(part.error());
        const std::size_t row_bytes = static_cast<std::size_t>(part->width) * 4;
        for (std::uint32_t row = 0; row < part->height; ++row) {
            // Shifts the clipped part to its place in the full area. With area x -10, y -5 and
            // width 100, the first row starts at (5 * 100 + 10) * 4 = byte 2040.
            const std::size_t to = ((static_cast<std::size_t>(top - area.y) + row) * out.width +
                                    static_cast<std::size_t>(left - area.x)) * 4;
            std::memcpy(out.bytes.data() + to, part->bytes.data() + row * row_bytes, row_bytes);
        }
        return out;
    }

    // The result runs from the topmost window down. The id is that of the window carrying
    // WM_CLASS, not of its frame, and a root child with no such window near its top is left out.
    std::vector<TopWindow> top_windows() override {
        std::vector<TopWindow> windows;
        auto children = children_of(display_->root());
        // The tree lists the stack from the bottom.
        std::reverse(children.begin(), children.end());
        for (xcb_window_t frame : children) {
            auto client = client_of(frame, 0);
            if (!client) continue;
            TopWindow top;
            top.id = client->first;
            top.class_name = std::move(client->second);
            top.viewable = viewable(client->first);
            // When the rectangle can't be read, the window is still listed, with the default one.
            if (auto rect = window_rect(client->first)) top.rect = *rect;
            windows.push_back(std::move(top));
        }
        return windows;
    }

private:
    // A failed query gives an empty list, so a window that has just gone looks like one without
    // children.
    std::vector<xcb_window_t> children_of(xcb_window_t window) {
        xcb_connection_t* c = display_->connection();
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) return {};
        const xcb_window_t* list = xcb_query_tree_children(tree.get());
        // The list lies inside the reply, so it is copied out before the reply is freed.
        return {list, list + xcb_query_tree_children_length(tree.get())};
    }

    // The class of WM_CLASS ("instance\0class\0"), when the window has one.
    std::optional<std::string> class_of(xcb_window_t window) {
        xcb_connection_t* c = display_->connection();
        // The length counts four-byte units, so at most 1024 bytes of the property are read.
        auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(c, cookie, nullptr));
        // A window without the property still gets a reply, but with type none and format 0, which
        // this test turns into nullopt.
        if (!property || property->format != 8 || property->type != XCB_ATOM_STRING) return std::nullopt;
        const char* data = static_cast<const char*>(xcb_get_property_value(property.get()));
        const std::string value(data, static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
        const std::size_t end = value.find('\0');
        // Without a zero byte there is no class part. The empty string still marks the window as
        // carrying WM_CLASS, so client_of stops at it.
        if (end == std::string::npos) return std::string();
        // For "xterm\0XTerm\0" the first zero is at 5, the rest is "XTerm\0", and the cut at its
        // zero leaves "XTerm".
        const std::string rest = value.substr(end + 1);
        return rest.substr(0, rest.find('\0'));
    }

    // The window that carries WM_CLASS: the frame itself (no window manager)
    // or a window inside it, a few levels down at most.
    std::optional<std::pair<xcb_window_t, std::string>> client_of(xcb_window_t window, int depth) {
        if (auto name = class_of(window)) return std::pair{window, std::move(*name)};
        // The root's child is depth 0, so its children and grandchildren are tested too, but
        // nothing below them.
        if (depth >= 2) return std::nullopt;
        // Depth first, in the server's bottom-to-top order; the first window found ends the
        // search.
        for (xcb_window_t child : children_of(window)) {
            if (auto found = client_of(child, depth + 1)) return found;
        }
        return std::nullopt;
    }

    bool viewable(xcb_window_t window) {
        xcb_connection_t* c = display_->connection();
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped, so a mapped window
        // inside an unmapped frame gives false. So does a failed request.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    std::unique_ptr<x11::Display> display_;
};

}  // namespace

base::Result<std::unique_ptr<WindowCapture>> open_window_capture() {
    auto display = x11::Display::open();
    if (!display) return std::unexpected(display.error());
    return std::unique_ptr<WindowCapture>(new X11Capture(std::move(*display)));
}

}  // namespace qn::platform
