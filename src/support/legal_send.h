#pragma once
// Delivery of the queued consent actions to the maker's service, one request
// at a time and never two runs at once, and the request for the document
// versions the service publishes.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"
#include "support/legal.h"

namespace qn::support {

// What the delivery needs of the shell. Set once at start (tests set their own).
struct LegalSendHooks {
    // The account key as stored; none when there is none or the store fails.
    std::function<std::optional<std::string>()> account_key;
    // An event to every window ("legal-sent"); empty: nowhere.
    std::function<void(const std::string& name, const std::string& payload_json)> emit;
    // Runs a background delivery; empty: the runtime's blocking pool.
    std::function<void(std::function<void()>)> start;
};
void set_legal_send_hooks(LegalSendHooks hooks);

inline constexpr std::string_view kLegalSentEvent = "legal-sent";

// Set while a delivery run is under way.
bool legal_delivery_running();

// {docs: [{doc, version}], license_key, meta: {app_version, email (only when
// not blank), lang, ui}, source: "app"}; the action and the moment stay home.
base::json::Value legal_accept_body(const Pending& record, std::string_view key);
// {doc, license_key}.
base::json::Value legal_revoke_body(const Pending& record, std::string_view key);

// One delivery run: each record of the queue as it stood at the start, oldest
// first, through the service call; the delivered ones (status 2xx) leave the
// queue, compared by all their fields, and the delivered acceptances are
// announced by "legal-sent" {docs}. Without an account key or while another
// run is under way nothing is sent. Answers the records then queued. Blocks
// on the network: not on the main thread.
std::size_t legal_send_queue();
// The same, started through the hooks' `start` without waiting.
void legal_send_in_background();

struct PublishedVersions {
    std::map<std::string, std::optional<std::string>> versions;
    std::map<std::string, std::string> urls;

    bool operator==(const PublishedVersions&) const = default;
};
// The answer's "documents": per name the trimmed "version" string (none when
// it is blank, missing, not a string, or the entry no object) and the "url"
// string as given (no address otherwise). Anything else gives empty maps.
PublishedVersions legal_versions_parse(const base::json::Value& answer);
// GET "/legal/versions.json" through the service call, without the key.
// Errors: the service call's codes, "http:{status}", "net:parse".
base::Result<PublishedVersions> legal_versions_fetch();

}  // namespace qn::support
