#pragma once
// Fatal signals (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort): one line on the standard error stream written
// with async-signal-safe calls only, an optional async-signal-safe hook, the
// backtrace file when one is prepared, then the default action, so the
// process still dies with that signal.
#include <string>
#include <string_view>

namespace qn::platform {

using FatalSignalHook = void (*)(int signal_number);

// Installs once; a later call only replaces the hook.
void install_fatal_signal_handler(const char* program_name, FatalSignalHook hook);

// "SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT", or "SIG?" for another
// number. Async-signal-safe (a fixed text).
const char* fatal_signal_name(int signal_number);

inline constexpr std::string_view kBacktraceFileName = "crash_backtrace.txt";

// Makes the handler leave `folder`/crash_backtrace.txt after the hook: the
// signal, the time, the program's load address and one line per frame with
// its address, function and source file:line (from the program's debug
// information, read only when a crash comes). Replaces the file of an
// earlier crash, through a temporary file. Call off the handler; false when
// the folder name is too long or the program cannot be read.
bool prepare_fatal_backtrace(const std::string& folder);

// Writes through a null pointer on the calling thread: a real segmentation
// fault in a function of ours (the crash test command and its tests).
void fault_by_null_write();

}  // namespace qn::platform
