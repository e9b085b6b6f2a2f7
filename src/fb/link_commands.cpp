/*
 * Turns link actions into POST requests. The public link calls put their arguments into a JSON
 * body, where they have one, and link_post hands it with the route and link id to direct_call,
 * whose result or error comes back unchanged. Optional texts pass through given_text first, so a
 * blank text counts as not given.
 */
#include "fb/link_commands.h"

#include <utility>

#include "base/text.h"
#include "fb/api/request_rules.h"
#include "fb/thread_messages.h"

namespace qn::fb {

using base::json::Value;

namespace {

Value text_or_null(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// `until` always (text or null), `label` only when given.
void add_terms(Value& body, const LinkTerms& terms) {
    // An absent `until` is still written, as null, while an absent label leaves its key out: a
    // blank until with the label " a " gives {"until": null, "label": "a"}.
    body["until"] = text_or_null(given_text(terms.until));
    if (auto label = given_text(terms.label)) body["label"] = std::move(*label);
}

FbResult<Value> link_post(const FbState* state, const KeySource& key, std::string_view route, std::int64_t id,
                          std::optional<Value> body = std::nullopt) {
    return direct_call(state, key, "POST", route, id, std::move(body));
}

}  // namespace

// Missing, empty and all-blank texts give nullopt, so callers need one test; other texts come back
// trimmed, as an owned copy.
std::optional<std::string> given_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = base::text::trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

Value link_request_body(std::string_view code, bool share_email, const std::optional<std::string>& email) {
    Value body{{"code", std::string(base::text::trim_unicode(code))}, {"share_email", false}};
    // The address goes out only with both the consent flag and a non-blank email. With share_email
    // true and "  " as email, the body keeps share_email false and has no email key.
    if (auto shared = given_text(email); share_email && shared) {
        body["share_email"] = true;
        body["email"] = std::move(*shared);
    }
    return body;
}

FbResult<Value> link_request(const FbState* state, std::string_view code, bool share_email,
                             const std::optional<std::string>& email, const KeySource& key) {
    return link_post(state, key, "/v1/fb/links/request", kNoId, link_request_body(code, share_email, email));
}

FbResult<Value> link_preapprove(const FbState* state, std::string_view code, const LinkTerms& terms,
                                const KeySource& key) {
    Value body{{"code", std::string(base::text::trim_unicode(code))}};
    add_terms(body, terms);
    return link_post(state, key, "/v1/fb/links/preapprove", kNoId, std::move(body));
}

FbResult<Value> link_decide(const FbState* state, std::int64_t link_id, bool allow, const LinkTerms& terms,
                            const KeySource& key) {
    Value body{{"allow", allow}};
    // A refusal carries no terms; whatever the caller passed in them is ignored.
    if (allow) add_terms(body, terms);
    return link_post(state, key, "/v1/fb/links/{id}/decide", link_id, std::move(body));
}

FbResult<Value> link_until(const FbState* state, std::int64_t link_id, const LinkTerms& terms, const KeySource& key) {
    // With neither term given the body is {"until": null}, not an empty object.
    Value body = Value::object();
    add_terms(body, terms);
    return link_post(state, key, "/v1/fb/links/{id}/until", link_id, std::move(body));
}

FbResult<Value> link_alias(const FbState* state, std::int64_t link_id, const std::optional<std::string>& alias,
                           const KeySource& key) {
    // Null stands when the alias is missing or blank, so the key is present in every request.
    Value body{{"alias", nullptr}};
    // Cut after trimming; blanks the cut leaves at the end stay.
    if (auto given = given_text(alias)) body["alias"] = std::string(base::text::cut_chars(*given, kLinkAliasChars));
    return link_post(state, key, "/v1/fb/links/{id}/alias", link_id, std::move(body));
}

FbResult<Value> link_remove(const FbState* state, std::int64_t link_id, const KeySource& key) {
    return link_post(state, key, "/v1/fb/links/{id}/remove", link_id);
}

}  // namespace qn::fb
