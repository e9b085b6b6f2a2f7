#pragma once
// The host's side of platform/microphone.h. Main thread.
#include <webkit2/webkit2.h>

#include <string>

namespace qn::platform::gtk {

// Answers the view's permission requests; the main page is the one under
// `page_scheme`://localhost/.
void install_microphone_rule(WebKitWebView* view, const std::string& page_scheme);

}  // namespace qn::platform::gtk
