/*
 * Checks outgoing messages, pictures, reactions and retry keys, maps refused statuses to short
 * codes, and reads the inbox answer into records. Reading runs from support_inbox_items through an
 * ArrayWalk into read_message, which opens a second walk for the attachments; an unreadable
 * element is skipped and the rest still arrive. Outgoing checks work the other way: the first
 * broken rule ends the check with its code. Reactions in both directions pass through
 * support_emoji_ok, so both sides hold the same canonical forms. The mutable state is the hook set
 * behind one mutex; until it is set, support_account_key answers "support:no_key".
 */
#include "support/support_rules.h"

#include <limits>
#include <mutex>

#include <fmt/core.h>

#include "base/json.h"
#include "base/text.h"
#include "net/service_call.h"

namespace qn::support {

namespace json = base::json;

namespace {

std::mutex& support_hooks_lock() {
    static std::mutex lock;
    return lock;
}

// Allocated once and never destroyed, so the hooks stay readable while static destructors run. The
// reference is bare: hold support_hooks_lock() for as long as it is used.
SupportHooks& hooks_slot() {
    static auto* set = new SupportHooks;
    return *set;
}

constexpr std::string_view kVariationSelector = "\xEF\xB8\x8F";  // U+FE0F

// Drops every trailing selector, not just one. A text made of selectors alone becomes empty, which
// matches no form in support_emoji_ok.
std::string_view without_trailing_selectors(std::string_view text) {
    while (text.ends_with(kVariationSelector)) text.remove_suffix(kVariationSelector.size());
    return text;
}

bool is_retry_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || base::text::is_ascii_digit(c) || c == '-';
}

const json::Value* member(const json::Value& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A value of the wrong type counts as absent: an "author" of 5 reads as the fallback, not as "5".
std::string string_or(const json::Value& object, const char* name, std::string fallback) {
    const json::Value* v = member(object, name);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::move(fallback);
}

// An emoji outside the canonical list reads as no reaction, and the message itself is kept.
std::optional<std::string> reaction_of(const json::Value& reactions, const char* side) {
    const json::Value* v = member(reactions, side);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return support_emoji_ok(v->get_ref<const std::string&>());
}

// Accepts a time as text or as a number; a number keeps its JSON spelling, so 1700000000 becomes
// "1700000000". Other types give an empty text.
std::string at_text(const json::Value* v) {
    if (v == nullptr) return {};
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return json::write(*v);
    return {};
}

// Only "ticket_id" can reject a message. Every other member falls back to a default, so a damaged
// optional member costs that member and not the message.
std::optional<InboxMessage> read_message(const json::Value& element) {
    if (!element.is_object()) return std::nullopt;
    const json::Value* ticket = member(element, "ticket_id");
    if (ticket == nullptr) return std::nullopt;
    auto ticket_id = json_int64(*ticket);
    if (!ticket_id) return std::nullopt;
    InboxMessage m;
    m.ticket_id = *ticket_id;
    m.author = string_or(element, "author", "support");
    m.text = string_or(element, "text", "");
    m.at = at_text(member(element, "at"));
    m.status = string_or(element, "status", "");
    if (const json::Value* id = member(element, "id")) m.id = json_int64(*id);
    const json::Value* deleted = member(element, "deleted");
    m.deleted = deleted != nullptr && deleted->is_boolean() && deleted->get<bool>();
    // A deleted message keeps its text and status as sent, but its reactions and attachments stay
    // empty because they are read only after this return.
    if (m.deleted) return m;
    if (const json::Value* r = member(element, "reactions"); r != nullptr && r->is_object()) {
        m.reactions.user = reaction_of(*r, "user");
        m.reactions.support = reaction_of(*r, "support");
    }
    if (const json::Value* a = member(element, "attachments"); a != nullptr && a->is_array()) {
        ArrayWalk walk{a};
        while (auto attachment = support_attachment_json(walk)) m.attachments.push_back(std::move(*attachment));
    }
    return m;
}

inline constexpr std::size_t kAttachmentIdMax = 200;  // bytes

std::optional<InboxAttachment> read_attachment(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    const json::Value* id = member(entry, "id");
    if (id == nullptr) return std::nullopt;
    InboxAttachment a;
    if (id->is_string()) {
        // Text ids are trimmed before the length test, so surrounding white space neither counts
        // towards the limit nor saves a blank id.
        a.id = std::string(base::text::trim_unicode(id->get_ref<const std::string&>()));
    } else if (id->is_number()) {
        a.id = json::write(*id);
    } else {
        return std::nullopt;
    }
    if (a.id.empty() || a.id.size() > kAttachmentIdMax) return std::nullopt;
    a.name = string_or(entry, "name", "");
    if (const json::Value* size = member(entry, "size"); size != nullptr && size->is_number_integer()) {
        const auto n = json_int64(*size);
        // Unsigned values are taken directly because json_int64 refuses those above the signed
        // range, such as 9223372036854775808. A signed value counts only when positive, so -5
        // gives 0 instead of wrapping to a huge size.
        a.size = size->is_number_unsigned() ? size->get<std::uint64_t>() : n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
    }
    if (const json::Value* mime = member(entry, "mime"); mime != nullptr && mime->is_string()) {
        a.mime = base::text::lowercase_ascii(base::text::trim_unicode(mime->get_ref<const std::string&>()));
    }
    // Only a JSON true sets the flag; 1, "true" or a missing member leaves it false.
    const json::Value* safe = member(entry, "inline_safe");
    a.inline_safe = safe != nullptr && safe->is_boolean() && safe->get<bool>();
    return a;
}

}  // namespace

// The unsigned case comes first so that the range is tested before the cast: 9223372036854775807
// passes, one more gives none. Numbers held as floating point give none.
std::optional<std::int64_t> json_int64(const json::Value& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

void set_support_hooks(SupportHooks hooks) {
    std::lock_guard lock(support_hooks_lock());
    hooks_slot() = std::move(hooks);
}

// Returns a copy, so callers run the hooks after the lock is released. A slow hook then blocks
// nobody, and a hook may itself call support_hooks() or set_support_hooks() without deadlock.
SupportHooks support_hooks() {
    std::lock_guard lock(support_hooks_lock());
    return hooks_slot();
}

// Members are judged in order, mime before data, so when both are bad the error names mime. The
// result is filled only once both strings have been read.
base::Result<Attach> Attach::from_json(const json::Value& value) {
    Attach out;
    if (value.is_array()) {
        // The length is tested before the elements are indexed; a longer array is refused too, not
        // cut to two.
        if (value.size() != 2) return std::unexpected(json::invalid_length(value.size(), "struct Attach with 2 elements"));
        auto mime = json::as_string(value[0]);
        if (!mime) return std::unexpected(std::move(mime.error()));
        auto data = json::as_string(value[1]);
        if (!data) return std::unexpected(std::move(data.error()));
        out.mime = std::move(*mime);
        out.data = std::move(*data);
        return out;
    }
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct Attach"));
    const json::Value* mime = member(value, "mime");
    if (mime == nullptr) return std::unexpected(json::missing_field("mime"));
    auto mime_text = json::as_string(*mime);
    if (!mime_text) return std::unexpected(std::move(mime_text.error()));
    const json::Value* data = member(value, "data");
    if (data == nullptr) return std::unexpected(json::missing_field("data"));
    auto data_text = json::as_string(*data);
    if (!data_text) return std::unexpected(std::move(data_text.error()));
    out.mime = std::move(*mime_text);
    out.data = std::move(*data_text);
    return out;
}

// Both limits apply to the trimmed text, so 4000 letters with spaces around them pass. The count
// is in scalar values, not bytes: 4000 four-byte emojis pass at 16000 bytes.
base::Result<std::string> support_text_check(std::string_view text) {
    const std::string_view trimmed = base::text::trim_unicode(text);
    if (trimmed.empty()) return base::fail(std::string(kSupportEmpty));
    if (base::text::scalar_count(trimmed) > kSupportTextMax) return base::fail(std::string(kSupportTooLong));
    return std::string(trimmed);
}

base::Result<std::string> support_account_key() {
    const SupportHooks hooks = support_hooks();
    // An unset hook is tested first because calling an empty std::function throws. It ends as "no
    // key", just like a hook that returns none.
    std::optional<std::string> key = hooks.account_key ? hooks.account_key() : std::nullopt;
    if (!key || base::text::is_blank(*key)) return base::fail(std::string(kSupportNoKey));
    return std::move(*key);
}

// The views point at string literals and the vector is static, so both the reference and its
// entries may be kept. A new form must be listed in the exact bytes to be sent, since
// support_emoji_ok returns the entry itself.
const std::vector<std::string_view>& support_reaction_emojis() {
    static const std::vector<std::string_view> forms = {
        "\xF0\x9F\x91\x8D",          // U+1F44D thumbs up
        "\xF0\x9F\x91\x8E",          // U+1F44E thumbs down
        "\xE2\x9D\xA4\xEF\xB8\x8F",  // U+2764 U+FE0F heart
        "\xF0\x9F\x94\xA5",          // U+1F525 fire
        "\xF0\x9F\x98\x82",          // U+1F602 tears of joy
        "\xF0\x9F\x98\xAE",          // U+1F62E open mouth
        "\xF0\x9F\x98\xA2",          // U+1F622 crying
        "\xF0\x9F\x99\x8F",          // U+1F64F folded hands
        "\xF0\x9F\x91\x8C",          // U+1F44C ok hand
        "\xF0\x9F\x8E\x89",          // U+1F389 party popper
        "\xF0\x9F\xA4\x9D",          // U+1F91D handshake
        "\xF0\x9F\x91\x80",          // U+1F440 eyes
    };
    return forms;
}

// An exact match is tried over the whole list before the looser one. A bare U+2764 fails the first
// pass, then equals the heart without its U+FE0F and comes back as the six-byte form. Thumbs up
// followed by U+FE0F comes back without it. Only trailing selectors are forgiven, so a thumb with
// a skin tone gives none.
std::optional<std::string> support_emoji_ok(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = base::text::trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    const auto& forms = support_reaction_emojis();
    for (std::string_view form : forms) {
        if (form == trimmed) return std::string(form);
    }
    const std::string_view bare = without_trailing_selectors(trimmed);
    for (std::string_view form : forms) {
        if (without_trailing_selectors(form) == bare) return std::string(form);
    }
    return std::nullopt;
}

base::Result<json::Value> support_react_args(std::string_view key, std::int64_t message_id,
                                             const std::optional<std::string>& emoji) {
    // Starts as null, so an absent or blank emoji still writes the "emoji" member. An unknown
    // emoji fails before the body is built.
    json::Value canonical = nullptr;
    if (emoji && !base::text::is_blank(*emoji)) {
        auto form = support_emoji_ok(*emoji);
        if (!form) return base::fail(std::string(kSupportReactBad));
        canonical = std::move(*form);
    }
    json::Value body = json::Value::object();
    body["license_key"] = std::string(key);
    body["message_id"] = message_id;
    body["emoji"] = std::move(canonical);
    return body;
}

bool support_route_missing(std::uint16_t status, std::string_view body) {
    // An empty 404 body gives no evidence about the address, so it is left to count as the key's.
    if (status != 404 || base::text::trim_unicode(body).empty()) return false;
    auto value = json::parse(body);
    // Text that does not parse counts as a web server's page, while valid JSON that is no object,
    // such as [], does not.
    if (!value) return true;
    if (!value->is_object()) return false;
    auto it = value->find("error");
    return it != value->end() && it->is_string() && it->get_ref<const std::string&>() == "not_found";
}

std::string http_status_error(std::uint16_t status) {
    if (status == 400 || status == 413) return std::string(kSupportTooLong);
    if (status == 404) return std::string(kSupportUnknownKey);
    return fmt::format("http:{}", status);
}

// The order of the tests decides. A 404 is the key's even when a message came with it; a present
// but empty message still gives the bare "support:said:" prefix. A 400 without a message falls
// through to "support:too_long", and a 500 drops its message and becomes "http:500".
std::string support_server_error(std::uint16_t status, const std::optional<std::string>& message) {
    if (status == 404) return std::string(kSupportUnknownKey);
    if (message && (status == 400 || status == 409 || status == 413)) return std::string(kSupportSaidPrefix) + *message;
    if (!message && status == 409) return std::string(kSupportClosed);
    return http_status_error(status);
}

// 400 and 404 must be caught before the fallback, which would call them a too long text and an
// unknown key. 413 still reaches it and gives "support:too_long".
std::string support_message_error(std::uint16_t status) {
    if (status == 400) return std::string(kSupportReactBad);
    if (status == 404) return std::string(kSupportMsgGone);
    return http_status_error(status);
}

// Returns the same call on every path, so it can be chained. One bad character drops the whole
// key: "ab_1" adds no header at all. Length is counted in bytes, which equals characters for the
// ASCII that is accepted.
net::ServiceCall& with_idempotency_key(net::ServiceCall& call, const std::optional<std::string>& retry_key) {
    if (!retry_key) return call;
    const std::string_view key = base::text::trim_unicode(*retry_key);
    if (key.empty() || key.size() > kRetryKeyMax) return call;
    for (const char c : key) {
        if (!is_retry_key_char(c)) return call;
    }
    call.headers.emplace_back("Idempotency-Key", std::string(key));
    return call;
}

// Four characters carry three bytes; a remainder of two adds one byte and of three adds two.
// "QUI=" followed by a newline loses the newline and the padding, leaving 3 characters: 3 * 0 + 2
// = 2 bytes. A remainder of one adds nothing. White space inside the text is counted as data,
// which raises the estimate.
std::uint64_t base64_decoded_size(std::string_view data) {
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t' || data.back() == '\n' || data.back() == '\r' ||
                             data.back() == '\f' || data.back() == '\v')) {
        data.remove_suffix(1);
    }
    std::size_t padding = 0;
    while (padding < 2 && !data.empty() && data.back() == '=') {
        data.remove_suffix(1);
        ++padding;
    }
    const std::uint64_t m = data.size();
    const std::uint64_t rest = m % 4;
    return 3 * (m / 4) + (rest == 2 ? 1 : rest == 3 ? 2 : 0);
}

// Limits are inclusive: a picture of exactly 8 MiB passes. Three of 7 MiB pass one by one but fail
// together at 21 MiB. The first bad picture decides the code, so an oversized first one is
// reported before a wrong type in the second. With at most ten pictures of 8 MiB, the sum stays
// far below the 64-bit limit.
base::Result<void> support_attachments_check(const std::vector<Attach>& attachments) {
    if (attachments.size() > kSupportAttachMax) return base::fail(std::string(kSupportAttMany));
    std::uint64_t total = 0;
    for (const Attach& a : attachments) {
        if (a.mime != "image/jpeg" && a.mime != "image/webp" && a.mime != "image/png") {
            return base::fail(std::string(kSupportAttKind));
        }
        const std::uint64_t size = base64_decoded_size(a.data);
        if (size > kSupportAttachBytesMax) return base::fail(std::string(kSupportAttBig));
        total += size;
    }
    if (total > kSupportAttachTotalMax) return base::fail(std::string(kSupportAttBig));
    return {};
}

std::optional<InboxMessage> support_ticket_parse(ArrayWalk& walk) {
    if (walk.array == nullptr || !walk.array->is_array()) return std::nullopt;
    while (walk.next < walk.array->size()) {
        // The position moves on before the result is known, so a rejected element is never tried
        // again and the loop must end. For [5, {"ticket_id": 7}] the first call returns ticket 7
        // with next at 2, and the second returns none.
        if (auto message = read_message((*walk.array)[walk.next++])) return message;
    }
    return std::nullopt;
}

// Works like support_ticket_parse, with its position kept in the caller's walk; read_message calls
// it until it gives none.
std::optional<InboxAttachment> support_attachment_json(ArrayWalk& walk) {
    if (walk.array == nullptr || !walk.array->is_array()) return std::nullopt;
    while (walk.next < walk.array->size()) {
        if (auto attachment = read_attachment((*walk.array)[walk.next++])) return attachment;
    }
    return std::nullopt;
}

std::vector<InboxMessage> support_inbox_items(const json::Value& answer) {
    std::vector<InboxMessage> out;
    if (!answer.is_object()) return out;
    const json::Value* items = member(answer, "items");
    if (items == nullptr || !items->is_array()) return out;
    // An upper bound, since skipped elements leave the result shorter. The walk only points into
    // the answer, while the messages own their strings.
    out.reserve(items->size());
    ArrayWalk walk{items};
    while (auto message = support_ticket_parse(walk)) out.push_back(std::move(*message));
    return out;
}

}  // namespace qn::support
