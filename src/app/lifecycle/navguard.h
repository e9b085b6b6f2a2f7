#pragma once
// Keeps the main web view on the interface's own pages.
#include <functional>
#include <string>
#include <string_view>

namespace qn::app {

// Allows a navigation of the web view `label` to `url`: any for other web
// views; for "main" only the interface's own origin ("qn://localhost") and
// exactly "about:blank". A refusal writes one line to the refusal sink.
bool navigation_guard(std::string_view label, std::string_view url);

// Where refusal lines go (the network journal once it exists; standard
// error until then).
void set_navigation_refusal_sink(std::function<void(const std::string& line)> sink);

}  // namespace qn::app
