/*
 * Builds the one context the running program uses for its calendar calls, from the system's
 * credential store, the system clock and two service bases that environment variables can replace.
 */
#include "calendar/context.h"

#include <chrono>
#include <cstdlib>

namespace qn::calendar {
namespace {

std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    std::string out = value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
    while (out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const GcalContext& gcal_system_context() {
    // Built on the first call, so changes to the environment after that have no effect.
    static const GcalContext context{&platform::system_credential_store(), &unix_now,
                                     env_or("QN_GCAL_OAUTH_BASE", "https://oauth2.googleapis.com"),
                                     env_or("QN_GCAL_API_BASE", "https://www.googleapis.com")};
    return context;
}

}  // namespace qn::calendar
