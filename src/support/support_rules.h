#pragma once
// The rules every support command shares: the checks of a message and its
// pictures before anything is sent, the account key, the reaction emojis,
// the retry key header, how the service's refusals become short error codes,
// and the reading of the inbox answer. Plain functions; the only state is
// the hooks the shell sets once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"

namespace qn::net {
struct ServiceCall;
}

namespace qn::support {

// What the support commands need of the shell. Set once at start; tests set their own.
struct SupportHooks {
    // The account key as stored; none when there is none or the store fails.
    std::function<std::optional<std::string>()> account_key;
    // The per-user local data folder of the program (identifier included); none when unknown.
    std::function<std::optional<std::filesystem::path>()> local_data_dir;
    // An event to every window; empty: nowhere.
    std::function<void(const std::string& name, const std::string& payload_json)> emit;
    // Waits out a rate limit; false when the program is stopping. Empty:
    // sleeps on the calling thread until the time is up or `stop` is asked.
    std::function<bool(std::chrono::seconds)> wait;
    // The longest silence inside a downloaded body.
    std::chrono::milliseconds chunk_timeout{30000};
    // Asked when the program ends: requests under way stop at once.
    std::stop_token stop;
};
void set_support_hooks(SupportHooks hooks);
SupportHooks support_hooks();

// The error codes of the support family.
inline constexpr std::string_view kSupportKind = "support:kind";
inline constexpr std::string_view kSupportEmpty = "support:empty";
inline constexpr std::string_view kSupportTooLong = "support:too_long";
inline constexpr std::string_view kSupportAttMany = "support:att_many";
inline constexpr std::string_view kSupportAttKind = "support:att_kind";
inline constexpr std::string_view kSupportAttBig = "support:att_big";
inline constexpr std::string_view kSupportNoKey = "support:no_key";
inline constexpr std::string_view kSupportUnknownKey = "support:unknown_key";
// A 404 that names no key: the service has no such address.
inline constexpr std::string_view kSupportNoRoute = "support:no_route";
inline constexpr std::string_view kSupportClosed = "support:closed";
inline constexpr std::string_view kSupportReactBad = "support:react_bad";
inline constexpr std::string_view kSupportMsgGone = "support:msg_gone";
inline constexpr std::string_view kSupportSaidPrefix = "support:said:";

inline constexpr std::size_t kSupportTextMax = 4000;  // Unicode scalar values
inline constexpr std::size_t kSupportAttachMax = 10;
inline constexpr std::uint64_t kSupportAttachBytesMax = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kSupportAttachTotalMax = 20ull * 1024 * 1024;
inline constexpr std::size_t kRetryKeyMax = 64;

// One picture of a message: its declared type and its bytes in Base64. Read
// from an object {mime, data} (other members ignored) or from an array of
// exactly the two strings, mime first.
struct Attach {
    std::string mime;
    std::string data;
    static constexpr auto fields = std::tuple{base::field("mime", &Attach::mime), base::field("data", &Attach::data)};
    static base::Result<Attach> from_json(const base::json::Value& value);
};

// A status of 200 to 299.
inline bool support_success(unsigned status) { return status >= 200 && status <= 299; }
// A JSON integer of the signed 64-bit range, whichever kind the reader gave it.
std::optional<std::int64_t> json_int64(const base::json::Value& value);

// Trimmed of Unicode white space; "support:empty" when nothing is left,
// "support:too_long" beyond 4000 scalar values.
base::Result<std::string> support_text_check(std::string_view text);

// The key as stored (untrimmed); "support:no_key" when there is none, it
// cannot be read, or it is blank.
base::Result<std::string> support_account_key();

// The twelve reaction emojis in their canonical forms, in the order tried.
const std::vector<std::string_view>& support_reaction_emojis();
// The canonical form of a reaction: the trimmed text itself when it is one,
// else the first form equal to it once trailing U+FE0F are dropped from
// both; none for an absent or blank text and for anything else.
std::optional<std::string> support_emoji_ok(std::optional<std::string_view> text);

// {license_key, message_id, emoji}: the canonical emoji, or null when none
// or a blank one was given; "support:react_bad" for any other emoji.
base::Result<base::json::Value> support_react_args(std::string_view key, std::int64_t message_id,
                                                   const std::optional<std::string>& emoji);

// Whether a 404 says the address itself is unknown rather than the key: its
// body is the service's "not_found" error, or a text that is not JSON (a
// web server's own page). An empty body or any other error is the key's.
bool support_route_missing(std::uint16_t status, std::string_view body);

// Refusals of a send, reply or close: 404 "support:unknown_key"; with the
// service's message, 400, 409 and 413 "support:said:{message}"; 409 without
// one "support:closed"; otherwise http_status_error.
std::string support_server_error(std::uint16_t status, const std::optional<std::string>& message);
// 400 and 413 "support:too_long", 404 "support:unknown_key", else "http:{status}".
std::string http_status_error(std::uint16_t status);
// Refusals of a reaction or deletion: 400 "support:react_bad", 404
// "support:msg_gone", else http_status_error.
std::string support_message_error(std::uint16_t status);

// Adds "Idempotency-Key" with the trimmed retry key when it has 1 to 64
// characters, each an ASCII letter, digit or "-"; any other key is left out
// without a word.
net::ServiceCall& with_idempotency_key(net::ServiceCall& call, const std::optional<std::string>& retry_key);

// The decoded size of a Base64 text, estimated from its length: trailing
// white space dropped, at most two trailing "=" taken as padding.
std::uint64_t base64_decoded_size(std::string_view data);
// More than 10 pictures "support:att_many" (first); then each in turn: a type
// other than exactly "image/jpeg", "image/webp" or "image/png"
// "support:att_kind", over 8 MiB decoded "support:att_big"; after all, over
// 20 MiB together "support:att_big".
base::Result<void> support_attachments_check(const std::vector<Attach>& attachments);

// The inbox records, written in field order; absent values as null.
struct InboxReactions {
    std::optional<std::string> user;
    std::optional<std::string> support;
    static constexpr auto fields =
        std::tuple{base::field("user", &InboxReactions::user), base::field("support", &InboxReactions::support)};
};

struct InboxAttachment {
    std::string id;
    std::string name;
    std::uint64_t size = 0;
    std::string mime;
    bool inline_safe = false;
    static constexpr auto fields =
        std::tuple{base::field("id", &InboxAttachment::id), base::field("name", &InboxAttachment::name),
                   base::field("size", &InboxAttachment::size), base::field("mime", &InboxAttachment::mime),
                   base::field("inline_safe", &InboxAttachment::inline_safe)};
};

struct InboxMessage {
    std::int64_t ticket_id = 0;
    std::string author = "support";
    std::string text;
    std::string at;
    std::string status;
    std::optional<std::int64_t> id;
    bool deleted = false;
    InboxReactions reactions;
    std::vector<InboxAttachment> attachments;
    static constexpr auto fields =
        std::tuple{base::field("ticket_id", &InboxMessage::ticket_id), base::field("author", &InboxMessage::author),
                   base::field("text", &InboxMessage::text), base::field("at", &InboxMessage::at),
                   base::field("status", &InboxMessage::status), base::field("id", &InboxMessage::id),
                   base::field("deleted", &InboxMessage::deleted), base::field("reactions", &InboxMessage::reactions),
                   base::field("attachments", &InboxMessage::attachments)};
};

// A walk over the elements of one JSON array.
struct ArrayWalk {
    const base::json::Value* array = nullptr;
    std::size_t next = 0;
};

// The next element of `walk` that reads as a message (an object whose
// "ticket_id" is an integer in the signed 64-bit range), passing over the
// others; none at the end.
std::optional<InboxMessage> support_ticket_parse(ArrayWalk& walk);
// The next entry that reads as an attachment (an object whose "id" is a
// string or number of 1 to 200 bytes once trimmed); none at the end.
std::optional<InboxAttachment> support_attachment_json(ArrayWalk& walk);
// The messages of an inbox answer's "items", in order; anything else gives none.
std::vector<InboxMessage> support_inbox_items(const base::json::Value& answer);

}  // namespace qn::support
