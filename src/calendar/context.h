#pragma once
// What every calendar call works with: the credential store, the clock and
// the two service bases. The program uses the system's; tests put in their own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/credentials.h"

namespace qn::calendar {

inline constexpr std::string_view kGcalService = platform::kAppCredentialService;
inline constexpr std::string_view kGcalScope = "https://www.googleapis.com/auth/calendar";

struct GcalContext {
    platform::CredentialStore* store = nullptr;
    std::function<std::int64_t()> now;  // UTC, whole Unix seconds
    std::string oauth_base;             // "/device/code" and "/token" below it
    std::string api_base;               // "/calendar/v3" below it
};

// The system's store and clock; the bases from QN_GCAL_OAUTH_BASE and
// QN_GCAL_API_BASE (read once) or Google's own.
const GcalContext& gcal_system_context();

std::int64_t unix_now();

}  // namespace qn::calendar
