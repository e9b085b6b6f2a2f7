#pragma once
// The bearer token of every calendar request: the stored one while it is
// valid, else renewed with the stored refresh token. A refusal that means
// the user must sign in again carries the marker "[reauth] ".
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "calendar/context.h"
#include "net/http_client.h"

namespace qn::calendar {

inline constexpr std::string_view kReauthMarker = "[reauth] ";
inline constexpr const char* kNotConnectedText = "Google Calendar не подключён.";

struct AccessToken {
    net::ClientPtr client;  // the default shared client
    std::string token;
};

base::Result<AccessToken> gcal_access_token(const GcalContext& context, const std::string& client_id);

}  // namespace qn::calendar
