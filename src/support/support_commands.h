#pragma once
// The support correspondence with the maker's service: a new request and
// replies with their pictures and diagnostics, the inbox, reactions,
// deletion, closing a ticket and forgetting the account's e-mail address.
// Each command checks its input, adds the account key to one JSON body and
// posts it through the service call; nothing is kept between calls. The
// bodies block on the network: never on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"
#include "support/support_rules.h"

namespace qn::net {
struct HttpResponse;
}

namespace qn::support {

inline constexpr std::string_view kNetParse = "net:parse";

struct SupportSendArgs {
    std::string kind;  // "support", "bugreport" or "suggestion"
    std::string text;
    std::optional<std::string> email;
    std::optional<std::vector<Attach>> attachments;
    std::optional<base::json::Value> diag;  // JSON null counts as none
    std::optional<std::string> retry_key;
    static constexpr auto fields =
        std::tuple{base::field("kind", &SupportSendArgs::kind), base::field("text", &SupportSendArgs::text),
                   base::field("email", &SupportSendArgs::email), base::field("attachments", &SupportSendArgs::attachments),
                   base::field("diag", &SupportSendArgs::diag), base::field("retryKey", &SupportSendArgs::retry_key)};
};

struct SupportSendResult {
    std::int64_t id = 0;
    bool diag_dropped = false;
    std::optional<std::int64_t> message_id;
    static constexpr auto fields =
        std::tuple{base::field("id", &SupportSendResult::id), base::field("diag_dropped", &SupportSendResult::diag_dropped),
                   base::field("message_id", &SupportSendResult::message_id)};
};

struct SupportReplyArgs {
    std::int64_t ticket_id = 0;
    std::string text;
    std::optional<std::vector<Attach>> attachments;
    std::optional<base::json::Value> diag;
    std::optional<std::string> retry_key;
    static constexpr auto fields =
        std::tuple{base::field("ticketId", &SupportReplyArgs::ticket_id), base::field("text", &SupportReplyArgs::text),
                   base::field("attachments", &SupportReplyArgs::attachments), base::field("diag", &SupportReplyArgs::diag),
                   base::field("retryKey", &SupportReplyArgs::retry_key)};
};

struct SupportReplyResult {
    bool ok = true;
    bool diag_dropped = false;
    std::optional<std::int64_t> message_id;
    static constexpr auto fields =
        std::tuple{base::field("ok", &SupportReplyResult::ok), base::field("diag_dropped", &SupportReplyResult::diag_dropped),
                   base::field("message_id", &SupportReplyResult::message_id)};
};

struct SupportReactArgs {
    std::int64_t message_id = 0;
    std::optional<std::string> emoji;  // absent, null or blank: the reaction is cleared
    static constexpr auto fields =
        std::tuple{base::field("messageId", &SupportReactArgs::message_id), base::field("emoji", &SupportReactArgs::emoji)};
};

struct SupportMessageArgs {
    std::int64_t message_id = 0;
    static constexpr auto fields = std::tuple{base::field("messageId", &SupportMessageArgs::message_id)};
};

struct SupportTicketArgs {
    std::int64_t ticket_id = 0;
    static constexpr auto fields = std::tuple{base::field("ticketId", &SupportTicketArgs::ticket_id)};
};

// POST "/v1/support" (60 s an attempt). A 400 to a body with "diag" is
// answered by one resend without it ("diag_dropped" true). A 2xx answer
// without an integer "id" is "net:parse".
base::Result<SupportSendResult> support_send(SupportSendArgs args);
// POST "/v1/support/reply", the same checks and resend; a 2xx body that is
// not JSON counts as {}; "ok" false is an answer.
base::Result<SupportReplyResult> support_reply(SupportReplyArgs args);

// The error code of a refused send, reply or close: the status with the
// answer's "error" text (trimmed; none when missing or blank).
std::string support_error_reply(const net::HttpResponse& response);

// POST "/v1/support/inbox" (20 s): every message of the account, read by
// support_inbox_items; a 2xx answer that is not JSON is "net:parse".
base::Result<std::vector<InboxMessage>> support_inbox();

// The inbox as the service last answered it, kept in the local data folder
// (support_inbox.json, readable by the user only) after every good
// `support_inbox`, so that earlier requests stay readable without the
// service. It belongs to the account whose key fetched it.
struct SavedInbox {
    // Unix milliseconds of the answer.
    std::int64_t saved_at = 0;
    std::vector<InboxMessage> items;
    static constexpr auto fields =
        std::tuple{base::field("saved_at", &SavedInbox::saved_at), base::field("items", &SavedInbox::items)};
};
inline constexpr std::string_view kSavedInboxFile = "support_inbox.json";
// `support_inbox_saved`: none without a key, without a readable file, or when
// the file is another account's.
std::optional<SavedInbox> support_inbox_saved();

// The ticket actions (20 s an attempt): the answer's "ok" when it is a
// boolean, true for any other 2xx answer.
base::Result<bool> support_react(const SupportReactArgs& args);
base::Result<bool> support_delete(const SupportMessageArgs& args);
base::Result<bool> support_close(const SupportTicketArgs& args);
base::Result<bool> account_email_delete();

// The e-mail addresses of the build, for the support section to show.
struct SupportContacts {
    std::string support;
    std::string docs;
    // The maker's site, "https://" and the service host: relative document
    // addresses are joined to it.
    std::string site;
    static constexpr auto fields =
        std::tuple{base::field("support", &SupportContacts::support), base::field("docs", &SupportContacts::docs),
                   base::field("site", &SupportContacts::site)};
};
SupportContacts support_contacts();

}  // namespace qn::support
