#pragma once
// The network report: a plain Russian text about the program's network
// situation now, for the diagnostic report the user saves. Building it
// blocks (name resolution, a TCP connection, a TLS handshake).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::net {

std::string network_report();

std::string os_version_text();
std::string dns_check();
std::string tls_probe();
// The text of the first attribute after `prefix` (5 bytes: 06 03 55 04 xx)
// in DER bytes, when its short-form length fits and it is UTF-8.
std::optional<std::string> der_find_string(std::span<const std::uint8_t> der, std::span<const std::uint8_t> prefix);

// Limits of the probes; the handshake one bounds every read and write of it.
struct ProbeLimits {
    std::chrono::milliseconds resolve = std::chrono::seconds(10);
    std::chrono::milliseconds connect = std::chrono::seconds(15);
    std::chrono::milliseconds handshake = std::chrono::seconds(15);
};
void set_probe_limits(ProbeLimits limits);

// ---- Command -----------------------------------------------------------

// `net_report` (no arguments) — a task: the report is built on the blocking
// pool and `done` gets its text as a JSON string. Never an error: a build
// that fails answers "отчёт собрать не удалось".
void net_report(std::function<void(base::Result<base::json::Value>)> done);

}  // namespace qn::net
