#pragma once
// State shared by the GTK host modules; main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qn::platform::gtk {

struct LastPress {
    bool valid = false;
    guint button = 0;
    double root_x = 0;
    double root_y = 0;
    guint32 time = 0;
};

struct Widgets {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    LastPress press;
};

Widgets& widgets();

}  // namespace qn::platform::gtk
