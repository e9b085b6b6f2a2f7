#pragma once
// The service host a user or an administrator chose without rebuilding:
// service.json of the settings folder, {"host": "name" or "name:port"}.
// QN_SERVICE_HOST in the environment still wins; without either the build's
// value stands. The file's host passes the same rule as the build's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::net {

inline constexpr std::string_view kServiceFileName = "service.json";

// The build's rule: ASCII letters, digits, "." and "-", optionally ":" and a
// port (here also 1 to 65535).
bool valid_service_host(std::string_view host);

struct ServiceHostChoice {
    std::string host;    // the one requests use now
    std::string source;  // "env", "file" or "build"
    std::string chosen;  // the file's host, "" when none
    std::string build;   // the build's value
};

// Reads the file of `folder` once at start, before the first service call;
// a missing file, one that does not read or a host that fails the rule
// leaves the build's value (the last two with a journal line).
void load_service_host_file(std::optional<std::filesystem::path> folder);

ServiceHostChoice service_host_choice();

// Keeps `host` (trimmed) in the file, or removes the file for none or "",
// and uses it from the next request on unless QN_SERVICE_HOST is set.
// Errors: the rule's Russian sentence, or the write's text.
base::Result<ServiceHostChoice> choose_service_host(std::optional<std::string> host);

}  // namespace qn::net
