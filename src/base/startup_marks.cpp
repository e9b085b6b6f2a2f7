/*
 * Keeps one process-wide list of named time stamps behind a mutex, and echoes each newly accepted
 * one to standard error when tracing is on. Both recording calls end in startup_mark_at, which
 * drops a repeated name or a stamp beyond the limit before anything is printed; readers get a copy
 * of the list.
 */
#include "base/startup_marks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qn::base {

namespace {

constexpr std::size_t max_marks = 256;

struct Marks {
    std::mutex lock;
    std::vector<StartupMark> list;
};

// Built on first use, so a stamp set from another file's static initialiser already finds it.
Marks& marks() {
    static Marks instance;
    return instance;
}

}  // namespace

double monotonic_ms() {
    // steady_clock is CLOCK_MONOTONIC on Linux, the clock other processes see.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

bool startup_trace_on() {
    static const bool on = [] {
        const char* value = std::getenv("QN_STARTUP_TRACE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

void startup_mark_at(std::string_view name, double at_ms) {
    {
        Marks& m = marks();
        std::lock_guard guard(m.lock);
        if (m.list.size() >= max_marks) return;
        for (const auto& mark : m.list) {
            if (mark.name == name) return;
        }
        m.list.push_back(StartupMark{std::string(name), at_ms});
    }
    if (startup_trace_on()) {
        // A string_view need not end in a null, so its length goes along as the precision.
        std::fprintf(stderr, "qn-startup %.3f %.*s\n", at_ms, static_cast<int>(name.size()), name.data());
        std::fflush(stderr);
    }
}

void startup_mark(std::string_view name) { startup_mark_at(name, monotonic_ms()); }

std::vector<StartupMark> startup_marks() {
    Marks& m = marks();
    std::lock_guard guard(m.lock);
    return m.list;
}

}  // namespace qn::base
