// The review double's share links: the listing in its two lists, a request
// to a known code, codes approved in advance, decisions, end dates, own
// aliases, removal, and asks to extend a link that refuse a second ask
// within `extend_every` seconds ("rate_limited" with `retry_after`).
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "fakes/fake_review.h"

namespace qn::fakes {
namespace {

using nlohmann::ordered_json;

ReviewReply link_refusal(int status, const char* code, const char* message) {
    return ReviewReply::json(status, {{"error", code}, {"message", message}});
}

// An unset value is sent as null rather than left out.
template <class T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// `side` and shares_email are not sent: the side shows in the list that holds the link.
ordered_json link_json(const ReviewLink& l) {
    return {{"link_id", l.id},
            {"code", l.code},
            {"name", l.name},
            {"email", or_null(l.email)},
            {"label", or_null(l.label)},
            {"alias", or_null(l.alias)},
            {"status", l.status},
            {"until", or_null(l.until)},
            {"created_at", l.created_at},
            {"extend_asked_at", l.extend_asked_at},
            {"extend_retry_at", or_null(l.extend_retry_at)}};
}

// A member that must be text or null when present.
bool text_or_null(const ordered_json& body, const char* name) {
    // A missing member passes too, so callers that need it check contains() themselves. contains()
    // comes first because reading a missing key of a const object is undefined in nlohmann::json.
    return !body.contains(name) || body[name].is_string() || body[name].is_null();
}

// Missing and null both give an empty value, which is how a null from the client clears a field.
std::optional<std::string> opt_text(const ordered_json& body, const char* name) {
    if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
    return body[name].get<std::string>();
}

void random_bytes(unsigned char* into, int count) {
    // RAND_bytes returns 1 on success; going on after a failure would hand out the buffer's
    // leftover content as random.
    if (RAND_bytes(into, count) != 1) throw std::runtime_error("no random bytes");
}

}  // namespace

std::string random_share_code() {
    static const char* const kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    unsigned char bytes[26];
    random_bytes(bytes, sizeof bytes);
    std::string code;
    // 256 is a multiple of the 32 letters, so masking five bits favours none: byte 91 gives 91 &
    // 31 = 27, the character "3".
    for (unsigned char b : bytes) code += kLetters[b & 31];
    return code;
}

std::int64_t random_link_id() {
    std::uint64_t n = 0;
    random_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n);
    // The remainder runs from 0 to 2^53 - 2 and the added one shifts it to 1 to 2^53 - 1, so 0 is
    // never drawn.
    return static_cast<std::int64_t>(n % ((std::uint64_t{1} << 53) - 1)) + 1;
}

// Runs under the mutex_ taken by answer(); false passes the request on to the next group.
bool FakeReview::answer_links(const ReviewRequest& request, ReviewReply& out) {
    static const std::regex link_route(R"(/v1/fb/links/(-?\d+)/(decide|until|alias|remove|ask-extend))");
    // A fixed link_now lets a test step past extend_retry_at without waiting.
    const std::int64_t now = state_.link_now != 0 ? state_.link_now : static_cast<std::int64_t>(std::time(nullptr));
    if (request.path == "/v1/fb/links" && request.method == "GET") {
        // Both lists exist from the start, so a side without links is sent as [] and not left out.
        ordered_json lists{{"send_to", ordered_json::array()}, {"accept_from", ordered_json::array()}};
        for (const auto& link : state_.links) lists[link.side].push_back(link_json(link));
        out = ReviewReply::json(200, lists);
        return true;
    }
    if (request.method != "POST" || !request.path.starts_with("/v1/fb/links/")) return false;
    // Bad JSON gives a discarded value instead of an exception, so `object` is false; it is not
    // refused yet, because remove and ask-extend need no body.
    const auto body = ordered_json::parse(request.body, nullptr, false);
    const bool object = body.is_object();

    if (request.path == "/v1/fb/links/request" || request.path == "/v1/fb/links/preapprove") {
        const bool preapprove = request.path.ends_with("preapprove");
        // The test for an object comes first, as value() throws on anything else. A request must
        // carry share_email as a boolean: when missing, the null default fails the test.
        if (!object || !body.contains("code") || !body["code"].is_string() || !text_or_null(body, "until") ||
            !text_or_null(body, "label") || (!preapprove && !body.value("share_email", ordered_json()).is_boolean())) {
            return out = link_refusal(400, "bad_request", "неверный запрос"), true;
        }
        ReviewLink link;
        link.id = random_link_id();
        link.code = body["code"].get<std::string>();
        link.created_at = now;
        // Approval in advance looks up no peer, so an unknown code is accepted and the name stays
        // empty.
        if (preapprove) {
            link.side = "accept_from";
            link.status = "preapproved";
            link.label = opt_text(body, "label");
            link.until = opt_text(body, "until");
        } else {
            const auto peer = state_.peers.find(link.code);
            // Refusals return before the push_back, so a refused request leaves no link.
            if (peer == state_.peers.end()) return out = link_refusal(404, "code_not_accepted", "код не найден"), true;
            if (!peer->second.requests_enabled) return out = link_refusal(403, "requests_disabled", "запросы закрыты"), true;
            link.name = peer->second.name;
            link.shares_email = body["share_email"].get<bool>();
        }
        state_.links.push_back(link);
        out = ReviewReply::json(200, {{"link_id", link.id}, {"status", link.status}});
        return true;
    }

    std::smatch parts;
    if (!std::regex_match(request.path, parts, link_route)) return false;
    const std::int64_t id = std::stoll(parts[1].str());
    const std::string what = parts[2].str();
    auto link = std::ranges::find(state_.links, id, &ReviewLink::id);
    if (link == state_.links.end()) return out = link_refusal(404, "not_found", "нет такой ссылки"), true;
    if (what == "remove") {
        state_.links.erase(link);
        return out = ReviewReply::json(200, {{"ok", true}}), true;
    }
    if (what == "ask-extend") {
        if (link->side != "send_to") return out = link_refusal(409, "link_not_allowed", "ссылка не ваша"), true;
        // With extend_every at 86400 an ask at 1000 sets the retry time to 87400; asking at 1400
        // gets 429 with retry_after 86000, and at exactly 87400 it passes.
        if (link->extend_retry_at && *link->extend_retry_at > now) {
            return out = ReviewReply::json(429, {{"error", "rate_limited"},
                                                 {"message", "слишком часто"},
                                                 {"retry_after", *link->extend_retry_at - now}}),
                   true;
        }
        link->extend_asked_at = now;
        link->extend_retry_at = now + state_.extend_every;
        return out = ReviewReply::json(200, {{"asked_at", now}}), true;
    }
    if (!object) return out = link_refusal(400, "bad_request", "нужен объект"), true;
    if (what == "alias") {
        // The member must be there, null clearing the alias; this comes before the side check, so
        // both sides can name a link.
        if (!body.contains("alias") || !text_or_null(body, "alias")) return out = link_refusal(400, "bad_request", "нет alias"), true;
        link->alias = opt_text(body, "alias");
        return out = ReviewReply::json(200, {{"link_id", id}, {"alias", or_null(link->alias)}}), true;
    }
    if (link->side != "accept_from") return out = link_refusal(409, "link_not_allowed", "ссылка не ваша"), true;
    if (!text_or_null(body, "until") || !text_or_null(body, "label")) {
        return out = link_refusal(400, "bad_request", "неверный срок"), true;
    }
    if (what == "decide") {
        if (!body.value("allow", ordered_json()).is_boolean()) return out = link_refusal(400, "bad_request", "нет allow"), true;
        // Only a pending link can be decided, so a preapproved one is refused here as well.
        if (link->status != "pending") return out = link_refusal(409, "not_pending", "запрос уже решён"), true;
        const bool allow = body["allow"].get<bool>();
        link->status = allow ? "allowed" : "declined";
        if (allow) {
            // Allowing without `until` removes the end date, while the label changes only when
            // sent.
            link->until = opt_text(body, "until");
            if (body.contains("label")) link->label = opt_text(body, "label");
        }
        return out = ReviewReply::json(200, {{"link_id", id}, {"status", link->status}}), true;
    }
    // until
    if (!body.contains("until")) return out = link_refusal(400, "bad_request", "нет until"), true;
    link->until = opt_text(body, "until");
    if (body.contains("label")) link->label = opt_text(body, "label");
    // Only a text date brings an expired link back; null clears the date and leaves it expired.
    // The text itself is not compared with the clock.
    if (link->status == "expired" && link->until) link->status = "allowed";
    return out = ReviewReply::json(200, {{"link_id", id}, {"until", or_null(link->until)}}), true;
}

}  // namespace qn::fakes
