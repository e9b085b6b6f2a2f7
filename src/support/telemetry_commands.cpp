/*
 * Feeds the feature counters and the workspace clock that the telemetry thread later drains into
 * its usage reports; counting a feature needs consent, switching the workspace does not.
 */
#include "support/telemetry_commands.h"

#include <string>

#include "base/text.h"
#include "support/heartbeat.h"
#include "support/telemetry.h"

namespace qn::support {

bool telemetry_collecting() { return consent_telemetry_on(); }

void telemetry_note(std::string_view feature, std::optional<std::int64_t> times) {
    const std::int64_t count = times.value_or(1);
    if (count <= 0) return;
    const std::string name(base::text::cut_chars(base::text::trim_unicode(feature), kFeatureNameChars));
    if (name.empty() || !consent_telemetry_on()) return;
    feature_counts_add(name, count);
}

void telemetry_workspace(std::string_view name) {
    // Must come before the name changes, or the elapsed seconds would be booked to the new
    // workspace.
    workspace_tick(telemetry_now());
    set_current_workspace(name);
}

}  // namespace qn::support
