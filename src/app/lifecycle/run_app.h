#pragma once
#include <span>

namespace qn::app {

// The body of the process: builds the configuration, shapes the web view,
// runs the window event loop and returns the process exit code.
int run_app(std::span<char*> args);

}  // namespace qn::app
