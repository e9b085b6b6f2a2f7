/*
 * Changes the user's profile on the service and brings the local store into line afterwards.
 * `me_save` caches the profile it got back, while `me_delete` empties the journal and cache and
 * sets the off switch. In both, the request comes first and a failed one returns before any store
 * file is written; the store lock is taken only for the local part.
 */
#include "fb/own_account.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "fb/api/api_call.h"
#include "fb/api/me.h"
#include "fb/api/request_rules.h"
#include "fb/engine/thread_records.h"
#include "fb/store/journal.h"
#include "fb/store/prefs.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

constexpr const char* kMeRoute = "/v1/fb/me";

// What deleting left on this computer.
struct LocalDrop {
    std::size_t jobs = 0;
    bool off_kept = false;
    std::vector<std::string> unsaved;  // the store files that could not be written
};

// The jobs are counted before the journal is overwritten; a journal that cannot be loaded leaves
// the count at 0. Each file is written whether or not an earlier one failed, and one hold of the
// lock covers all of it.
LocalDrop drop_local_state(const std::filesystem::path& folder, std::int64_t now) {
    LocalDrop drop;
    auto guard = lock_review_store();
    if (auto journal = load_journal(folder)) drop.jobs = journal->ups.size() + journal->dls.size() + journal->msgs.size();
    // The switch first: with it on disk neither the engine nor a command
    // calls the service for the deleted profile, whatever else fails.
    if (auto prefs = load_prefs(folder)) {
        prefs->off_at = now;
        drop.off_kept = save_prefs(folder, *prefs).has_value();
    }
    // Covers preferences that could not be loaded as well as a failed save, since `off_kept` stays
    // false in both cases.
    if (!drop.off_kept) drop.unsaved.emplace_back(kPrefsFileName);
    if (!save_journal(folder, Journal{})) drop.unsaved.emplace_back(kJournalFileName);
    if (!save_cache(folder, Cache{})) drop.unsaved.emplace_back(kCacheFileName);
    return drop;
}

std::int64_t count_of(const Value& answer, std::string_view name) { return json_int(answer, name).value_or(0); }

}  // namespace

Value me_save_body(const std::optional<std::string>& name, std::optional<bool> requests_enabled) {
    Value body = Value::object();
    // Trimmed before the cut, so leading blanks do not use up any of the 60 characters.
    if (name) body["name"] = std::string(base::text::cut_chars(base::text::trim_unicode(*name), kProfileNameChars));
    if (requests_enabled) body["requests_enabled"] = *requests_enabled;
    return body;
}

FbResult<Value> rotate_code(const FbState* state, const KeySource& key) {
    return direct_call(state, key, "POST", "/v1/fb/me/rotate-code", kNoId);
}

FbResult<Value> me_save(const FbState* state, const std::optional<std::string>& name,
                        std::optional<bool> requests_enabled, const KeySource& key) {
    auto answer = direct_call(state, key, "POST", kMeRoute, kNoId, me_save_body(name, requests_enabled));
    if (!answer) return answer;
    auto me = de_me(*answer);
    if (!me) return std::unexpected(FbError{200, "net:parse", "", nullptr});
    // Rebuilt from the parsed profile, so the cache and the caller get the same value, not the raw
    // answer.
    Value profile = me_json(*me);
    if (state != nullptr) {
        auto guard = lock_review_store();
        if (auto cache = load_cache(state->folder)) {
            cache->me = profile;
            (void)save_cache(state->folder, *cache);
        }
    }
    return profile;
}

FbResult<Value> me_delete(FbState* state, const KeySource& key, SecondsClock clock) {
    // The context refuses while switched off, before any call.
    auto ctx = store_client_context(state, key);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    auto answer = fb_api_call(fb_route("DELETE", kMeRoute, kNoId, ctx->key));
    if (!answer) return answer;

    // Reached only once the service has answered the deletion with success; until then the queue
    // and cache stay as they were.
    const LocalDrop drop = drop_local_state(ctx->folder, (clock ? clock : store_now_secs)());
    std::string detail = "deleted=" + std::to_string(count_of(*answer, "threads_deleted")) +
                         " kept=" + std::to_string(count_of(*answer, "threads_kept_by_peer")) +
                         " dropped=" + std::to_string(drop.jobs);
    // The first file gets the label and later ones a plus sign: files a and b give " unsaved=a+b".
    for (std::size_t k = 0; k < drop.unsaved.size(); ++k) detail += (k == 0 ? " unsaved=" : "+") + drop.unsaved[k];
    support::actionlog_append("review", "net", "fb.me.delete", detail, drop.unsaved.empty());

    if (drop.off_kept) ctx->emit("off", Value{{"off", true}});
    state->online.store(false);
    if (drop.unsaved.empty()) return answer;
    // The profile is already gone from the service here, so the error carries the service's answer
    // along with the files left unwritten.
    FbError error = fb_error(kDiskIo);
    error.data = Value{{"unsaved", drop.unsaved}, {"answer", *answer}};
    return std::unexpected(std::move(error));
}

}  // namespace qn::fb
