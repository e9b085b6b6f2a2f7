#pragma once
// What the page hands the host besides commands: messages on its message
// channel, files dropped on the web view, and the keys kept from the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/host.h"

namespace qn::platform::gtk {

// Main thread, once, while the window is built.
void install_page_input(WebKitUserContentManager* content, WebKitWebView* view, GtkWindow* window,
                        const HostConfig& config);

}  // namespace qn::platform::gtk
