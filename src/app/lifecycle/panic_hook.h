#pragma once
// What happens when the program dies of its own fault: an uncaught exception
// (std::terminate) or a fatal signal. Both print one line; the crash record
// is handed to `crash_sink` when one is set.
#include <functional>
#include <string>
#include <string_view>

namespace qn::app {

inline constexpr std::string_view panic_without_message = "panic без сообщения";

// The text of the exception in flight: its what(), a thrown text, or
// "panic без сообщения".
std::string current_panic_text();

// Installs both hooks; a later call replaces the sink. `crash_sink` runs on
// the thread that terminates and must not throw.
void install_panic_hook(std::function<void(const std::string& text)> crash_sink);

}  // namespace qn::app
