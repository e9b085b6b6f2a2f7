/*
 * Answers whether telemetry consent holds, builds the crash report body, and keeps the folder for
 * telemetry files. The shell hands the folder over first; telemetry_app_dir then creates it on
 * demand and gives none until that has happened. The folder and the consent state are guarded by
 * separate locks.
 */
#include "support/telemetry.h"

#include <mutex>
#include <system_error>

#include "base/json.h"
#include "base/text.h"
#include "support/legal_gate.h"
#include "support/scrub.h"

namespace qn::support {

namespace {

std::mutex folder_lock;

// Never destroyed: the detached telemetry thread may still read it while the
// exit runs the static destructors.
std::optional<std::filesystem::path>& settings_folder() {
    static auto* folder = new std::optional<std::filesystem::path>;
    return *folder;
}

}  // namespace

bool consent_telemetry_on() {
    std::lock_guard lock(consent_lock());
    // The state is read and judged under one hold of the lock, so no change made under that lock
    // can fall in between.
    return legal_is_current(live_legal_state(), kTelemetryConsentDoc);
}

// The counters and the heartbeat that consent governs come with the
// telemetry sender; until then there is nothing to start or to empty.
void telemetry_consent_changed(bool) {}

base::json::Value telemetry_identity_json(const CrashRecord& record, const std::optional<TelemetryIdentity>& identity,
                                          const std::optional<base::json::Value>& snapshot) {
    base::json::Value body = base::json::Value::object();
    body["app_version"] = cut_chars(record.app_version, 30);
    // Scrubbing comes before cutting: a cut first could leave half a user name that the scrubber
    // no longer recognises.
    body["error_type"] = cut_chars(scrub_user_name(record.error_type), 100);
    body["error_message"] = cut_chars(scrub_user_name(record.error_message), 3000);
    if (identity) {
        body["key"] = identity->key;
        body["hardware_hash"] = identity->hardware_hash;
    }
    if (snapshot) body["diag"] = *snapshot;
    return body;
}

void set_telemetry_settings_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folder_lock);
    settings_folder() = std::move(folder);
}

std::optional<std::filesystem::path> telemetry_app_dir() {
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard lock(folder_lock);
        // Copied out so that the disk work below runs without the lock.
        folder = settings_folder();
    }
    if (!folder || folder->empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    // A folder that already exists is no error here; failures arrive through the error code
    // instead of an exception.
    if (ec) return std::nullopt;
    return folder;
}

std::int64_t unix_now_secs() { return unix_now_secs(std::chrono::system_clock::now()); }

std::int64_t unix_now_secs(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    // Tested before the cast, which rounds towards zero and would turn 1.5 seconds before 1970
    // into -1. After 1970, 1.9 seconds gives 1.
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::string cut_chars(std::string_view text, std::size_t n) { return std::string(base::text::cut_chars(text, n)); }

}  // namespace qn::support
