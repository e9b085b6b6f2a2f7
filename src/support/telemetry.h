#pragma once
// What every telemetry operation shares: the consent gate, the body of a
// crash report, the settings folder the telemetry files live in, the clock
// and the length cut of reported texts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "support/crash.h"

namespace qn::support {

// The account key and the machine identifier that reports with consent carry.
struct TelemetryIdentity {
    std::string key;
    std::string hardware_hash;
};

inline constexpr std::string_view kTelemetryConsentDoc = "consent_telemetry";

// True while telemetry may be collected and sent: the telemetry consent is
// accepted at its current version.
bool consent_telemetry_on();
// Told when the telemetry consent is given (true) or withdrawn (false); call
// without the consent lock.
void telemetry_consent_changed(bool given);

// The body of a crash report: app_version (30 characters), diag when given,
// error_message (scrubbed, then 3000 characters), error_type (scrubbed, then
// 100), hardware_hash and key only with an identity; members in byte order.
base::json::Value telemetry_identity_json(const CrashRecord& record, const std::optional<TelemetryIdentity>& identity,
                                          const std::optional<base::json::Value>& snapshot);

// The application's settings folder, handed over once by the shell (none
// when it is unknown); the telemetry files live in it.
void set_telemetry_settings_folder(std::optional<std::filesystem::path> folder);
// That folder, made with its parents when missing; none when it is unknown
// or cannot be made.
std::optional<std::filesystem::path> telemetry_app_dir();

// Whole seconds since 1970 on the system clock; 0 before 1970.
std::int64_t unix_now_secs();
std::int64_t unix_now_secs(std::chrono::system_clock::time_point now);

// The first `n` Unicode scalar values of `text` (the whole text when shorter).
std::string cut_chars(std::string_view text, std::size_t n);

}  // namespace qn::support
