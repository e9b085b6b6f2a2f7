/*
 * Runs the device sign-in against the OAuth endpoints and keeps what it wins in the credential
 * store. Starting posts the client id and hands back the service's answer; polling reads the
 * stored client secret, exchanges the device code and, on success, writes the tokens as one text.
 * The secret and the tokens live in separate entries, so clearing one leaves the other. A secret
 * must be stored before polling, while starting works without it. Nothing is cached here: the
 * queries ask the store anew.
 */
#include "calendar/signin.h"

#include "base/json.h"
#include "calendar/google_http.h"
#include "calendar/token_blob.h"

namespace qn::calendar {
namespace {

constexpr const char* kReachText = "Не удалось связаться с Google: ";
constexpr const char* kBadAnswerText = "Некорректный ответ Google: ";
constexpr const char* kStartRefusedText = "Google вернул ошибку при запуске авторизации";
constexpr const char* kAuthRefusedText = "Google вернул ошибку авторизации";

// A bad entry, an absent one and a store error all give false. The content is not parsed, so a
// token text that read_token_blob would refuse still counts as connected.
bool entry_readable(const GcalContext& context, const base::Result<platform::CredentialEntry>& entry) {
    return entry && context.store->read(*entry).has_value();
}

// An entry that is already absent counts as removed, so disconnecting or clearing twice is no
// error. Other store failures keep their message.
base::Result<void> forget(const GcalContext& context, const base::Result<platform::CredentialEntry>& entry) {
    if (!entry) return std::unexpected(entry.error());
    auto removed = context.store->remove(*entry);
    if (!removed && !removed.error().no_entry) return base::fail(removed.error().message);
    return {};
}

// The token answer as the record to keep; nullopt when it carries no usable access token.
std::optional<TokenBlob> blob_from(const GcalContext& context, const base::json::Record& answer) {
    auto access = string_member(answer, "access_token");
    if (!access || access->empty()) return std::nullopt;
    // A missing refresh token becomes an empty string, because the stored form requires all three
    // members. With now at 1000 and a lifetime of 3600 the expiry is 4540.
    return TokenBlob{std::move(*access), string_member(answer, "refresh_token").value_or(""),
                     expires_at_from(context.now(), expires_in_of(answer))};
}

base::Result<std::string> keep_tokens(const GcalContext& context, const base::json::Record& answer) {
    auto blob = blob_from(context, answer);
    if (!blob) return base::fail(kAuthRefusedText);
    auto text = write_token_blob(*blob);
    if (!text) return std::unexpected(text.error());
    auto entry = gcal_tokens_entry();
    if (!entry) return std::unexpected(entry.error());
    // Storing comes last, so a failure in an earlier step leaves the store untouched.
    if (auto stored = context.store->store(*entry, *text); !stored) return std::unexpected(stored.error());
    return std::string("connected");
}

// Sorts an unsuccessful poll answer: the two codes by which the device grant tells a client to
// keep polling become "pending", while another code, or none, ends in an error.
base::Result<std::string> poll_refusal(const base::json::Record& answer) {
    if (!answer.is_object() || answer.empty()) return base::fail(kAuthRefusedText);
    const std::string code = string_member(answer, "error").value_or("");
    if (code == "authorization_pending" || code == "slow_down") return std::string("pending");
    return base::fail(string_member(answer, "error_description").value_or(kAuthRefusedText));
}

}  // namespace

base::Result<platform::CredentialEntry> gcal_tokens_entry() { return platform::credential_entry(kGcalService, kTokensEntry); }

base::Result<platform::CredentialEntry> gcal_secret_entry() { return platform::credential_entry(kGcalService, kSecretEntry); }

base::Result<std::string> gcal_client_secret(const GcalContext& context) {
    auto entry = gcal_secret_entry();
    if (!entry) return std::unexpected(entry.error());
    auto value = context.store->read(*entry);
    // The store's own error is replaced by the text that sends the user to the settings, whatever
    // made the read fail.
    if (!value) return base::fail(kNoSecretText);
    return std::move(*value);
}

base::Result<void> gcal_set_client_secret(const GcalContext& context, const SetClientSecretArgs& args) {
    auto entry = gcal_secret_entry();
    if (!entry) return std::unexpected(entry.error());
    return context.store->store(*entry, args.secret);
}

bool gcal_has_client_secret(const GcalContext& context) { return entry_readable(context, gcal_secret_entry()); }

base::Result<void> gcal_clear_client_secret(const GcalContext& context) { return forget(context, gcal_secret_entry()); }

bool gcal_is_connected(const GcalContext& context) { return entry_readable(context, gcal_tokens_entry()); }

base::Result<void> gcal_disconnect(const GcalContext& context) { return forget(context, gcal_tokens_entry()); }

base::Result<base::json::Record> gcal_start_device_auth(const GcalContext& context, const ClientIdArgs& args) {
    auto sent = gcal_post_form(context.oauth_base + "/device/code",
                               {{"client_id", args.client_id}, {"scope", std::string(kGcalScope)}}, kReachText);
    if (!sent) return base::fail(sent.error());
    auto answer = read_answer(sent->body);
    // The body is parsed before the status is looked at, so an error page that is not JSON is
    // reported as a malformed answer and not as a refusal.
    if (!answer) return base::fail(kBadAnswerText + answer.error().message);
    if (is_success(sent->status())) return std::move(*answer);
    return base::fail(string_member(*answer, "error_description").value_or(kStartRefusedText));
}

base::Result<std::string> gcal_poll_device_auth(const GcalContext& context, const PollDeviceAuthArgs& args) {
    // The secret is read first, so without one no request is sent.
    auto secret = gcal_client_secret(context);
    if (!secret) return std::unexpected(secret.error());
    auto sent = gcal_post_form(context.oauth_base + "/token",
                               {{"client_id", args.client_id},
                                {"client_secret", *secret},
                                {"device_code", args.device_code},
                                {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}},
                               kReachText);
    if (!sent) return base::fail(sent.error());
    auto answer = read_answer(sent->body);
    if (!answer) return base::fail(kBadAnswerText + answer.error().message);
    // An unsuccessful status is the usual reply while the user has not yet approved the device, so
    // it is sorted by its code and not failed outright.
    if (!is_success(sent->status())) return poll_refusal(*answer);
    return keep_tokens(context, *answer);
}

}  // namespace qn::calendar
