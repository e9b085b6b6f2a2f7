#pragma once
// What every telemetry operation shares: the consent gate, the sender
// identity, the body of a crash report, the settings folder the telemetry
// files live in, the clocks, the jitter of the schedule, the report request
// and the length cut of reported texts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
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

// Where the sender identity comes from. Set once at start (tests set their own).
struct TelemetryIdentitySource {
    std::string application_id;
    // The account key as stored; none when there is none or the store fails.
    std::function<std::optional<std::string>()> account_key;
    // Read in turn; the first that holds a non-blank identifier counts.
    std::vector<std::filesystem::path> machine_id_files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
};
// Replaces the source and forgets the machine identifier computed so far.
void set_telemetry_identity_source(TelemetryIdentitySource source);

// The SHA-256 (64 lower-case hex digits) of the application identifier, a
// line feed and the first non-blank content of `files`: the same on every
// start on one computer, and the system's own identifier never leaves it.
// Empty when no file can be read.
std::string machine_identifier(std::string_view application_id, const std::vector<std::filesystem::path>& files);

// The account key and the machine identifier (computed once per process);
// none when both are blank. The texts are kept as they are.
std::optional<TelemetryIdentity> telemetry_identity();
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

// The clock of the telemetry schedule and of the workspace time: Unix
// seconds, unix_now_secs unless replaced (tests drive their own; an
// end-to-end run may make it run faster).
std::int64_t telemetry_now();
void set_telemetry_clock(std::function<std::int64_t()> clock);

// A whole number in [low, high] from the sub-second part of the system clock
// (in 100 ns steps): low when high <= low. Ranges wider than 2^32 values are
// not supported.
std::uint64_t random_between(std::uint64_t low, std::uint64_t high);
std::uint64_t random_between(std::uint64_t low, std::uint64_t high, std::chrono::system_clock::time_point now);

// One report to the maker's service: POST "https://<service host><path>"
// with the JSON body, on the client client_for_url picks, 15 s for the whole
// request and no route list or cool-down. The status, or the client's
// description of a transport failure. Writes no journal line.
base::Result<unsigned> telemetry_post(std::string_view path, std::string body);

// The first `n` Unicode scalar values of `text` (the whole text when shorter).
std::string cut_chars(std::string_view text, std::size_t n);

}  // namespace qn::support
