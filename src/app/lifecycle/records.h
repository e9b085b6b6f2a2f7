#pragma once
// Process-wide records: write-once cells filled by the start-up before any
// other thread exists, and the two process flags.
#include <atomic>
#include <optional>
#include <string>

#include "config/app_context.h"

namespace qn::app {

// Set once; a second set is ignored. Readers on any thread.
void set_configured_identifier(std::string identifier);
const std::string* configured_identifier();

void set_effective_browser_args(std::string args);
const std::string* effective_browser_args();

// The application context as the start-up left it; read-only afterwards.
const config::AppContext& install_app_context(config::AppContext context);
const config::AppContext& app_context();

// The origin the page is served from.
inline constexpr std::string_view page_origin = "qn://localhost";

// Set first by shut-down; read by the hang watchdog.
extern std::atomic<bool> app_exiting;
// Starts true; cleared by an autostart and by focus changes.
extern std::atomic<bool> window_focused;

}  // namespace qn::app
