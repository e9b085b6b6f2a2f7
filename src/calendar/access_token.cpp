/*
 * Hands out a bearer token for calendar requests. The stored token record is read first, and while
 * its expiry lies in the future its token is returned without any network traffic. Otherwise the
 * refresh token is traded for a new access token, the updated record is written back to the
 * credential store, and only then is the token returned. Failures come back as user-visible text,
 * marked when signing in again is the cure.
 */
#include "calendar/access_token.h"

#include "base/json.h"
#include "calendar/google_http.h"
#include "calendar/signin.h"
#include "calendar/token_blob.h"

namespace qn::calendar {
namespace {

constexpr const char* kRenewFailedText = "Не удалось обновить токен Google";

// The marker goes in front so that a caller can tell these refusals by prefix. A 400 with code
// "invalid_grant" and description "Token revoked" gives "[reauth] Token revoked"; a 500 without a
// description gives the plain renewal text.
std::string refusal_text(unsigned status, const base::json::Record& answer) {
    std::string text = string_member(answer, "error_description").value_or(kRenewFailedText);
    const std::string code = string_member(answer, "error").value_or("");
    if (status == 401 || code == "invalid_grant" || code == "unauthorized_client") {
        return std::string(kReauthMarker) + text;
    }
    return text;
}

// Takes the record by value and changes just the access token and its expiry, so the refresh token
// is stored again as it was.
base::Result<AccessToken> renew(const GcalContext& context, const platform::CredentialEntry& entry, TokenBlob blob,
                                const std::string& client_id) {
    auto secret = gcal_client_secret(context);
    if (!secret) return std::unexpected(secret.error());
    auto sent = gcal_post_form(context.oauth_base + "/token",
                               {{"client_id", client_id},
                                {"client_secret", *secret},
                                {"refresh_token", blob.refresh_token},
                                {"grant_type", "refresh_token"}},
                               std::string(kRenewFailedText) + ": ");
    if (!sent) return base::fail(sent.error());
    // The body is parsed before the status is looked at because a refusal explains itself in JSON
    // too. A refusal with an unparsable body is therefore reported as a malformed answer, without
    // the marker.
    auto answer = read_answer(sent->body);
    if (!answer) return base::fail("Некорректный ответ Google: " + answer.error().message);
    if (!is_success(sent->status())) return base::fail(refusal_text(sent->status(), *answer));
    // An answer without a usable token keeps the old record: storing it
    // would hand out an empty token as if the renewal had worked.
    auto access = string_member(*answer, "access_token");
    if (!access || access->empty()) return base::fail(kRenewFailedText);
    blob.access_token = std::move(*access);
    blob.expires_at = expires_at_from(context.now(), expires_in_of(*answer));
    auto text = write_token_blob(blob);
    if (!text) return std::unexpected(text.error());
    // Storing comes before returning: if the write fails, the caller gets the error and not the
    // new token, and the old record is not reported as renewed.
    if (auto stored = context.store->store(entry, *text); !stored) return std::unexpected(stored.error());
    return AccessToken{net::client_for_url(""), std::move(blob.access_token)};
}

}  // namespace

base::Result<AccessToken> gcal_access_token(const GcalContext& context, const std::string& client_id) {
    auto entry = gcal_tokens_entry();
    if (!entry) return std::unexpected(entry.error());
    auto stored = context.store->read(*entry);
    // Any failure to read the entry is reported as not being connected; the store's own error is
    // dropped.
    if (!stored) return base::fail(kNotConnectedText);
    auto blob = read_token_blob(*stored);
    if (!blob) return std::unexpected(blob.error());
    // The comparison is strict, so a token whose expiry equals the current second is already
    // renewed.
    if (context.now() < blob->expires_at) return AccessToken{net::client_for_url(""), std::move(blob->access_token)};
    return renew(context, *entry, std::move(*blob), client_id);
}

}  // namespace qn::calendar
