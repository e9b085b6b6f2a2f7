/*
 * Answers whether the program draws on Wayland, on X11 or on no display. An open GDK display
 * decides by its own type; until one exists, the environment variables predict it.
 */
#include "platform/desktop_display.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdlib>
#include <sstream>

namespace qn::platform {

DisplayKind display_kind_of(const std::function<std::optional<std::string>(std::string_view)>& variable) {
    auto set = [&](std::string_view name) {
        auto value = variable(name);
        return value && !value->empty();
    };
    const bool wayland = set("WAYLAND_DISPLAY");
    const bool x11 = set("DISPLAY");
    auto backends = variable("GDK_BACKEND");
    // An unset or empty list accepts either kind, and Wayland wins when both are set, as its test
    // comes first. Otherwise the list's order decides: with both displays set, "x11,wayland" gives
    // x11, and an unknown name is passed over.
    if (!backends || backends->empty()) backends = "*";
    std::stringstream list(*backends);
    for (std::string name; std::getline(list, name, ',');) {
        if ((name == "wayland" || name == "*") && wayland) return DisplayKind::wayland;
        if ((name == "x11" || name == "*") && x11) return DisplayKind::x11;
    }
    return DisplayKind::none;
}

DisplayKind desktop_display() {
    if (GdkDisplay* display = gdk_display_get_default()) {
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_DISPLAY(display)) return DisplayKind::x11;
#endif
#ifdef GDK_WINDOWING_WAYLAND
        if (GDK_IS_WAYLAND_DISPLAY(display)) return DisplayKind::wayland;
#endif
        return DisplayKind::none;
    }
    return display_kind_of([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace qn::platform
