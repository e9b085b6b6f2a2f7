/*
 * Checks an account key by asking the service for its profile, and stores, rechecks or removes it.
 * Saving and rechecking both go through the same check, which turns each outcome into a JSON
 * answer with a "state" instead of an error. Errors proper are left for an unusable key and for
 * failures of the key store. The journal gets the state, not the profile or the key.
 */
#include "fb/account_sign_in.h"

#include <utility>

#include "base/text.h"
#include "fb/api/account_key.h"
#include "fb/api/api_call.h"
#include "fb/api/me.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

constexpr std::string_view kMeRoute = "/v1/fb/me";

// The bytes no header value may hold (a horizontal tab may).
bool has_control_byte(std::string_view key) {
    // The loop variable is unsigned because bytes from 0x80 up would be negative in a signed char
    // and so count as control bytes; UTF-8 text passes here.
    for (unsigned char c : key) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
    }
    return false;
}

FbError bad_key(std::string message) {
    FbError error = fb_error(kBadKeyCode);
    error.message = std::move(message);
    return error;
}

Value state_of(std::string_view state) { return Value{{"state", state}}; }

Value failure_answer(const FbError& error) {
    Value out;
    // The order matters: 401 and 403 are judged by status alone, whatever the code. "offline"
    // needs both status 0 and a "net:" code, so an unreadable profile (status 200, "net:parse")
    // ends as "unchecked".
    if (error.http == 401 || error.http == 403) {
        out = state_of("refused");
        out["http"] = error.http;
    } else if (error.http == 0 && error.code.starts_with("net:")) {
        out = state_of("offline");
    } else {
        out = state_of("unchecked");
        out["http"] = error.http;
    }
    out["code"] = error.code;
    return out;
}

void note(std::string_view name, const Value& answer) {
    const std::string state = answer.value("state", "");
    // "offline" is logged as a success too; "refused" and "unchecked" are logged as failures.
    support::actionlog_append("app", "cmd", name, "state=" + state, state == "signed_in" || state == "offline");
}

}  // namespace

Value check_account_key(const std::string& key, const FbState* state) {
    if (state != nullptr) {
        // Comes before the request is built, so a switched-off exchange sends nothing. Without a
        // state there is no folder to ask about and the check goes ahead.
        if (auto on = check_exchange_on(state->folder); !on) return failure_answer(on.error());
    }
    FbRequest request;
    request.method = "GET";
    request.path_template = std::string(kMeRoute);
    request.path = std::string(kMeRoute);
    request.key = key;
    request.timeout = kKeyCheckTimeout;
    auto reply = fb_api_call(request);
    if (!reply) return failure_answer(reply.error());
    auto me = de_me(*reply);
    if (!me) return failure_answer(FbError{200, "net:parse", "", nullptr});
    Value out = state_of("signed_in");
    out["name"] = me->name;
    out["email"] = me->email ? Value(*me->email) : Value(nullptr);
    out["code"] = me->code;
    return out;
}

FbResult<Value> save_account_key(const std::string& given, const FbState* state) {
    // Trimming comes first, so a line break pasted at the end of a key is dropped and not reported
    // as a control character; one inside the key still is.
    const std::string key(base::text::trim_unicode(given));
    if (key.empty()) return std::unexpected(bad_key("пустой ключ"));
    if (has_control_byte(key)) return std::unexpected(bad_key("в ключе есть управляющие символы"));
    Value answer = check_account_key(key, state);
    // A key the service refused is not kept; whatever was stored before stays.
    const bool keep = answer.value("state", "") != "refused";
    if (keep) {
        // A failed store ends the call here: the caller gets the error, not the check's answer,
        // and nothing is journalled.
        if (auto stored = set_account_key(key); !stored) return std::unexpected(std::move(stored.error()));
    }
    answer["stored"] = keep;
    note("account.key.save", answer);
    return answer;
}

FbResult<Value> recheck_account_key(const FbState* state, const KeySource& key) {
    auto stored = key();
    if (!stored) {
        // A missing key is an ordinary answer, given without a request or a journal line; other
        // store errors are passed on.
        if (stored.error().code == kNoKeyCode) return state_of("none");
        return std::unexpected(std::move(stored.error()));
    }
    Value answer = check_account_key(*stored, state);
    note("account.key.check", answer);
    return answer;
}

FbResult<Value> account_key_presence(const KeySource& key) {
    auto stored = key();
    // Only "no key" may become false; a store that failed says nothing about presence.
    if (!stored && stored.error().code != kNoKeyCode) return std::unexpected(std::move(stored.error()));
    return Value{{"present", stored.has_value()}};
}

FbResult<void> sign_out() {
    // The journal line follows only a removal that succeeded.
    if (auto removed = remove_account_key(); !removed) return removed;
    support::actionlog_append("app", "cmd", "account.key.remove", std::nullopt, true);
    return {};
}

}  // namespace qn::fb
