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
// the thread that terminates and must not throw; `signal_hook` runs in the
// fatal-signal handler and must be async-signal-safe.
void install_panic_hook(std::function<void(const std::string& text)> crash_sink,
                        void (*signal_hook)(int signal_number) = nullptr);

// The crash record behind both hooks and behind exceptions caught at the
// runtime's task boundary: a panic goes to support::panic_crash_text, a
// fatal signal to support::crash_record_in_signal, and the frames of a fatal
// signal (an abort after a panic among them) to crash_backtrace.txt beside
// the record.
void install_crash_record_hooks();

}  // namespace qn::app
