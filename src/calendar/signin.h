#pragma once
// Sign-in to Google Calendar through the OAuth device authorization grant,
// with the user's own client id (sent with every command) and client secret
// (kept only in the credential store, like the tokens won at sign-in).
#include <string>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "calendar/context.h"
#include "platform/credentials.h"

namespace qn::calendar {

inline constexpr const char* kSecretEntry = "gcal-client-secret";
inline constexpr const char* kTokensEntry = "gcal-tokens";
inline constexpr const char* kNoSecretText = "Google Client Secret не задан. Добавьте его в настройках.";

struct SetClientSecretArgs {
    std::string secret;
    static constexpr auto fields = std::tuple{base::field("secret", &SetClientSecretArgs::secret)};
};

struct ClientIdArgs {
    std::string client_id;
    static constexpr auto fields = std::tuple{base::field("clientId", &ClientIdArgs::client_id)};
};

struct PollDeviceAuthArgs {
    std::string client_id;
    std::string device_code;
    static constexpr auto fields = std::tuple{base::field("clientId", &PollDeviceAuthArgs::client_id),
                                              base::field("deviceCode", &PollDeviceAuthArgs::device_code)};
};

base::Result<platform::CredentialEntry> gcal_tokens_entry();
base::Result<platform::CredentialEntry> gcal_secret_entry();
base::Result<std::string> gcal_client_secret(const GcalContext& context);

base::Result<void> gcal_set_client_secret(const GcalContext& context, const SetClientSecretArgs& args);
bool gcal_has_client_secret(const GcalContext& context);
base::Result<void> gcal_clear_client_secret(const GcalContext& context);
bool gcal_is_connected(const GcalContext& context);
base::Result<void> gcal_disconnect(const GcalContext& context);
// The service's device answer, unchanged.
base::Result<base::json::Record> gcal_start_device_auth(const GcalContext& context, const ClientIdArgs& args);
// "pending" or "connected".
base::Result<std::string> gcal_poll_device_auth(const GcalContext& context, const PollDeviceAuthArgs& args);

}  // namespace qn::calendar
