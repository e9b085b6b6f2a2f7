/*
 * Builds the presence and usage bodies as JSON and posts each as a single blocking request. Both
 * senders follow one path: consent and identity, body, post, a journal line, then the HTTP status
 * turned into a result. The window source is the only state held here; it sits behind a mutex
 * because the code that sets it and the telemetry thread that asks for the presence state can run
 * on different threads.
 */
#include "support/usage.h"

#include <mutex>

#include "base/json.h"
#include "net/http_request.h"
#include "net/netlog.h"
#include "net/settings.h"

namespace qn::support {

namespace {

struct WindowSource {
    std::mutex lock;
    std::function<std::optional<MainWindowState>()> read;
};
// Allocated once and never freed, so a thread still asking for the window state during the exit
// finds the mutex alive.
WindowSource& window_source() {
    static auto* source = new WindowSource;
    return *source;
}

// Consent first, then the identity: nothing is built or sent without both.
base::Result<TelemetryIdentity> may_send() {
    if (!consent_telemetry_on()) return base::fail(std::string(kNoConsentError));
    auto identity = telemetry_identity();
    if (!identity) return base::fail(std::string(kNoIdentityError));
    return std::move(*identity);
}

}  // namespace

void set_main_window_source(std::function<std::optional<MainWindowState>()> source) {
    std::lock_guard lock(window_source().lock);
    window_source().read = std::move(source);
}

std::string presence_state(const std::optional<MainWindowState>& window) {
    if (!window) return std::string(kPresenceIdle);
    const bool shown = window->visible.value_or(true);
    const bool minimized = window->minimized.value_or(false);
    return std::string(shown && !minimized ? kPresenceActive : kPresenceIdle);
}

std::string presence_state() {
    std::function<std::optional<MainWindowState>()> read;
    {
        // Only the copy is made under the lock; the call comes after it is released, so a slow
        // window query, or one that sets the source again, cannot hold up or deadlock on this
        // mutex. An unset source counts as no window, hence idle.
        std::lock_guard lock(window_source().lock);
        read = window_source().read;
    }
    return presence_state(read ? read() : std::nullopt);
}

std::string presence_body(const TelemetryIdentity& identity, std::string_view state) {
    base::json::Value body = base::json::Value::object();
    body["app_version"] = std::string(net::app_version());
    body["hardware_hash"] = identity.hardware_hash;
    body["key"] = identity.key;
    body["state"] = std::string(state);
    return base::json::write(body);
}

std::string usage_body(const TelemetryIdentity& identity, const UsageReport& report) {
    base::json::Value body = base::json::Value::object();
    body["key"] = identity.key;
    body["hardware_hash"] = identity.hardware_hash;
    body["workspace"] = cut_chars(report.workspace, kWorkspaceNameChars);
    body["is_new_session"] = report.is_new_session;
    // An absent optional leaves its member out altogether, so the service can tell "not reported"
    // from a reported 0.
    if (report.session_seconds) body["session_seconds"] = *report.session_seconds;
    if (report.feature_counts) body["feature_counts"] = *report.feature_counts;
    if (report.workspace_time) {
        base::json::Value times = base::json::Value::object();
        for (const auto& [name, seconds] : *report.workspace_time) times[name] = seconds;
        body["workspace_time"] = std::move(times);
    }
    return base::json::write(body);
}

base::Result<void> send_presence(std::string_view state) {
    auto identity = may_send();
    if (!identity) return std::unexpected(identity.error());
    auto status = telemetry_post(kPresencePath, presence_body(*identity, state));
    if (!status) return std::unexpected(status.error());
    const std::string shown = std::to_string(*status) + " " + std::string(net::http_reason_phrase(*status));
    // Written before the status is judged, so refusals are journaled too; a transport failure has
    // already returned and leaves no line.
    net::netlog_push("присутствие: " + std::string(kPresencePath) + " -> HTTP " + shown);
    if (*status < 200 || *status > 299) return base::fail("HTTP " + shown);
    return {};
}

base::Result<bool> send_telemetry(const UsageReport& report) {
    auto identity = may_send();
    if (!identity) return std::unexpected(identity.error());
    auto status = telemetry_post(kUsagePath, usage_body(*identity, report));
    if (!status) return std::unexpected(status.error());
    net::netlog_push("телеметрия: " + std::string(kUsagePath) + " -> HTTP " + std::to_string(*status));
    if (*status == 200) return true;
    // False is a value, not an error. The telemetry loop tests only whether the result holds one,
    // so a report refused with 400 is not repeated, while a 503 becomes an error and its counts go
    // back into the next report.
    if (*status == 400) return false;
    return base::fail("HTTP " + std::to_string(*status));
}

}  // namespace qn::support
