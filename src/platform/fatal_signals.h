#pragma once
// Fatal signals (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort): one line on the standard error stream written
// with async-signal-safe calls only, an optional async-signal-safe hook, then
// the default action, so the process still dies with that signal.
namespace qn::platform {

using FatalSignalHook = void (*)(int signal_number);

// Installs once; a later call only replaces the hook.
void install_fatal_signal_handler(const char* program_name, FatalSignalHook hook);

// "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", or "SIG?" for another
// number. Async-signal-safe (a fixed text).
const char* fatal_signal_name(int signal_number);

// Raises SIGSEGV on the calling thread (the crash test command).
void raise_segmentation_fault();

}  // namespace qn::platform
