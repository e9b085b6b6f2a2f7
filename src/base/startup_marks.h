#pragma once
// Time stamps of the start, from the process entry to the first usable frame
// of the interface. With QN_STARTUP_TRACE=1 every stamp is also written to the
// standard error stream as it happens, as "qn-startup <ms> <name>", where ms
// is the system's monotonic clock, so that a program that started this one
// can compare it with its own clock.
#include <string>
#include <string_view>
#include <vector>

namespace qn::base {

// Milliseconds of the system's monotonic clock (CLOCK_MONOTONIC).
double monotonic_ms();

struct StartupMark {
    std::string name;
    double at_ms = 0;  // monotonic_ms() when it was set
};

// Records a stamp; only the first of each name counts, and at most 256 are
// kept. Any thread; cheap.
void startup_mark(std::string_view name);
// Records a stamp taken earlier (for instance by the page) under `name`.
void startup_mark_at(std::string_view name, double at_ms);

// The stamps so far, in the order they were set.
std::vector<StartupMark> startup_marks();

// True when QN_STARTUP_TRACE is exactly "1" (read once).
bool startup_trace_on();

}  // namespace qn::base
