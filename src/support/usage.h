#pragma once
// Presence and usage reports: with the telemetry consent the program tells
// the maker's service that it runs and whether its window is looked at, and
// how it is used. Single requests on the shared client: no route list, no
// cool-down, no action-log entry; one network-journal line per answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "support/heartbeat.h"
#include "support/telemetry.h"

namespace qn::support {

inline constexpr std::string_view kPresenceActive = "active";
inline constexpr std::string_view kPresenceIdle = "idle";
inline constexpr std::string_view kPresencePath = "/v1/presence";
inline constexpr std::string_view kUsagePath = "/v1/telemetry";
inline constexpr std::string_view kNoConsentError = "сбор выключен";
inline constexpr std::string_view kNoIdentityError = "нечем представиться";

// The main window as the presence rule sees it; a question the window could
// not answer is none.
struct MainWindowState {
    std::optional<bool> visible;
    std::optional<bool> minimized;
};
// Where the main window's state comes from (none: there is no main window).
// Set once at start; unset: no window.
void set_main_window_source(std::function<std::optional<MainWindowState>()> source);

// "idle" without a main window, or when it is hidden or minimised (a failed
// question counts as shown and not minimised); "active" otherwise. Focus
// does not count.
std::string presence_state(const std::optional<MainWindowState>& window);
std::string presence_state();

// The arguments of one usage report.
struct UsageReport {
    std::string workspace;
    bool is_new_session = false;
    std::optional<std::int64_t> session_seconds;
    std::optional<std::string> feature_counts;  // the text of feature_counts_json
    std::optional<CountMap> workspace_time;
};

// {app_version, hardware_hash, key, state}, members in byte order.
std::string presence_body(const TelemetryIdentity& identity, std::string_view state);
// {feature_counts (the counts' text as a JSON string), hardware_hash,
// is_new_session, key, session_seconds, workspace (64 characters),
// workspace_time}, members in byte order, the optional ones only when given.
std::string usage_body(const TelemetryIdentity& identity, const UsageReport& report);

// POST /v1/presence; journal "присутствие: /v1/presence -> HTTP <status>
// <reason>". Success for 2xx; errors "сбор выключен", "нечем
// представиться", the client's transport text, "HTTP <status> <reason>".
// Blocks on the network.
base::Result<void> send_presence(std::string_view state);
// POST /v1/telemetry; journal "телеметрия: /v1/telemetry -> HTTP <status>".
// True for 200, false for 400 (refused as it is, counts as delivered);
// errors as for presence, with "HTTP <status>" for any other status.
// Blocks on the network.
base::Result<bool> send_telemetry(const UsageReport& report);

}  // namespace qn::support
