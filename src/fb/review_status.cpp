/*
 * Answers the commands for the exchange's switch, the status snapshot and the one-time notice. The
 * stored state lives in the preferences as times: off_at present means switched off, notice_at
 * present means acknowledged. Changes load, edit and save under the store lock, while plain reads
 * fall back to defaults when a file cannot be read. The online flag in the state is separate, and
 * the code here clears it but does not set it.
 */
#include "fb/review_status.h"

#include <utility>

#include "fb/engine/queue_snapshot.h"
#include "fb/store/cache.h"
#include "fb/store/prefs.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace {

using base::json::Value;

Value switch_state(bool on) { return Value{{"on", on}}; }

}  // namespace

FbResult<Value> online_reply(FbState* state, std::optional<bool> on) {
    auto present = review_store_state(state);
    if (!present) return std::unexpected(std::move(present.error()));
    FbState& s = **present;
    if (!on) {
        // Unreadable preferences count as the defaults: the exchange is on.
        const bool off = load_prefs(s.folder).value_or(Prefs{}).off_at.has_value();
        if (off) s.online.store(false);
        return switch_state(!off);
    }
    {
        auto guard = lock_review_store();
        // A file that could not be read is not saved over.
        auto prefs = load_prefs(s.folder);
        // Equality here means a change is due, because off_at stands for off. Stored off and
        // wanted on gives true == true; stored on and wanted off gives false == false.
        if (prefs && prefs->off_at.has_value() == *on) {
            if (*on) {
                prefs->off_at.reset();
            } else {
                prefs->off_at = store_now_secs();
            }
            (void)save_prefs(s.folder, *prefs);
            support::actionlog_append("review", "cmd", *on ? "fb.online.on" : "fb.online.off");
        }
    }
    // Outside the condition above, so the running flag drops even when the preferences were
    // unreadable or already said off.
    if (!*on) s.online.store(false);
    return switch_state(*on);
}

FbResult<Value> status_reply(const FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    Cache cache = load_cache(state->folder).value_or(Cache{});
    Value threads = Value::array();
    // The cache is a local copy, so its parts can be moved out. The map's keys are dropped and its
    // values go out as a plain array.
    for (auto& [id, thread] : cache.threads) threads.push_back(std::move(thread));
    return Value{{"me", std::move(cache.me)},
                 {"links", std::move(cache.links)},
                 {"threads", std::move(threads)},
                 {"saved_at", cache.saved_at},
                 {"queue", queue_snapshot(state->folder)},
                 {"registry", registry_items_json(state->folder).value_or(Value::object())},
                 {"stub", true}};
}

FbResult<bool> notice_needed_reply(const FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    // Unreadable preferences become defaults without a notice_at, so the notice is shown in that
    // case.
    return !load_prefs(state->folder).value_or(Prefs{}).notice_at.has_value();
}

FbResult<Value> notice_ack_reply(const FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    auto guard = lock_review_store();
    auto prefs = load_prefs(state->folder);
    if (!prefs) return std::unexpected(fb_error(kDiskIo));
    // A repeated acknowledgement succeeds without writing, which keeps the first time.
    if (prefs->notice_at) return Value(nullptr);
    prefs->notice_at = store_now_secs();
    if (!save_prefs(state->folder, *prefs)) return std::unexpected(fb_error(kDiskIo));
    return Value(nullptr);
}

}  // namespace qn::fb
