/*
 * Brings the exchange online by fetching the profile, and polls the inbox on request. Activation
 * raises the online flag before its request, then merges the profile into the cache under the
 * store lock and wakes the engine. The lock is taken only after the service has answered, so this
 * code does not hold it while waiting for the network.
 */
#include "fb/activation.h"

#include <string>
#include <utility>

#include "base/text.h"
#include "fb/api/api_call.h"
#include "fb/api/me.h"
#include "fb/engine/engine_task.h"
#include "fb/engine/inbox_poll.h"
#include "fb/store/cache.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

// Strips ASCII blanks only; text made of nothing else becomes empty, which the e-mail fallback
// treats as no address.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

FbResult<Value> failed(FbState& state, FbError error) {
    // Only this code takes the online flag back. After other failures the flag stays set and the
    // engine is woken.
    if (error.code == "fb_disabled") {
        state.online.store(false);
    } else {
        wake_engine(&state);
    }
    return std::unexpected(std::move(error));
}

}  // namespace

FbResult<Value> activate_reply(FbState* given, const KeySource& key) {
    auto present = review_store_state(given);
    if (!present) return std::unexpected(std::move(present.error()));
    FbState& state = **present;
    if (auto on = check_exchange_on(state.folder); !on) return std::unexpected(std::move(on.error()));
    // Raised before the key and the profile are fetched, so from here on the flag can be set
    // although no profile has arrived yet.
    state.online.store(true);
    auto fetched = service_key_or_off(&state, key);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    FbRequest request;
    request.method = "GET";
    request.path_template = "/v1/fb/me";
    request.path = "/v1/fb/me";
    request.key = *fetched;
    auto reply = fb_api_call(request);
    if (!reply) return failed(state, std::move(reply.error()));
    auto me = de_me(*reply);
    if (!me) return failed(state, FbError{200, "net:parse", "", nullptr});
    Value profile = me_json(*me);
    std::optional<std::string> email_local;
    {
        // The guard spans load, change and save, so another holder of the lock cannot have its
        // update overwritten in between.
        auto guard = lock_review_store();
        Cache cache = load_cache(state.folder).value_or(Cache{});
        // The old profile has to be read before `cache.me` is replaced below. A null, empty or
        // blank e-mail from the service all count as missing.
        if (trimmed(me->email.value_or("")).empty() && cache.me.is_object()) {
            const auto cached = cache.me.find("email");
            if (cached != cache.me.end() && cached->is_string()) {
                std::string local = trimmed(cached->get<std::string>());
                if (!local.empty()) email_local = std::move(local);
            }
        }
        cache.me = profile;
        (void)save_cache(state.folder, cache);
    }
    support::actionlog_append("review", "net", "fb.me.load", "ok=true");
    wake_engine(&state);
    // Added after the cache was saved, so the fallback address reaches the caller but is not
    // written as part of the profile.
    if (email_local) profile["email_local"] = *email_local;
    return profile;
}

FbResult<Value> inbox_reply(FbState* state, const KeySource& key) {
    auto ctx = store_client_context(state, key);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    auto polled = poll_inbox(*ctx);
    if (!polled) return polled;
    // Runs only after a successful poll and before the engine is woken, so the engine starts from
    // the updated expiry facts.
    apply_inbox_expiry(ctx->folder);
    wake_engine(state);
    return polled;
}

}  // namespace qn::fb
