/*
 * Merges the page's time stamps into the native start-up marks and logs two durations measured
 * from the first mark. The page's stamps are moved to the monotonic clock first, because otherwise
 * they could not be subtracted from native ones.
 */
#include "app/lifecycle/startup_report.h"

#include <atomic>
#include <chrono>

#include <nlohmann/json.hpp>

#include "base/startup_marks.h"
#include "support/actionlog.h"

namespace qn::app {

namespace {

std::atomic<bool> g_reported{false};

// The page stamps with the wall clock; the native marks use the monotonic one.
double monotonic_of_wall(double wall_ms) {
    const double wall_now =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The stamp's age is carried over: one taken 300 ms ago becomes 4700 when the monotonic clock
    // shows 5000.
    return base::monotonic_ms() - (wall_now - wall_ms);
}

double since(const std::vector<base::StartupMark>& marks, const std::string& name, double first) {
    for (const auto& mark : marks) {
        if (mark.name == name) return mark.at_ms - first;
    }
    // Marks a missing stamp; it reaches the log as -1.
    return -1;
}

}  // namespace

base::Result<void> startup_ready(const StartupReadyArgs& args) {
    // Test and set are one step, so concurrent calls cannot both report. A first call with an
    // empty list uses up the report too.
    if (g_reported.exchange(true)) return {};
    for (std::size_t i = 0; i < args.marks.size(); ++i) {
        const bool last = i + 1 == args.marks.size();
        base::startup_mark_at(last ? std::string("usable") : "page " + args.marks[i].name,
                              monotonic_of_wall(args.marks[i].at));
    }
    const auto marks = base::startup_marks();
    if (marks.empty()) return {};
    const double first = marks.front().at_ms;
    nlohmann::ordered_json detail;
    detail["windowMs"] = static_cast<long long>(since(marks, "window_mapped", first));
    detail["usableMs"] = static_cast<long long>(since(marks, "usable", first));
    support::actionlog_append("app", "app", "app.start", detail.dump());
    return {};
}

}  // namespace qn::app
