/*
 * Asks the service for threads changed since the cached mark and turns the reply into local state
 * in a fixed order. Usable records first replace their cached copies under the store lock, then
 * held data is released by the statuses just saved, and last the cached threads are compared with
 * the registry to choose downloads. Cache and registry on disk are the shared state: a later step
 * loads them again and so sees what an earlier one wrote. The merge, the status report and the
 * choice of items work on values handed in, and the poll supplies these and acts on the result.
 */
#include "fb/engine/inbox_poll.h"

#include <string>
#include <utility>

#include "fb/api/api_call.h"
#include "fb/engine/download_queue.h"
#include "fb/engine/thread_records.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/prefs.h"
#include "fb/store/store_lock.h"
#include "net/netlog.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

// Lets a loop treat a value of the wrong type as an empty list. The result refers to the argument
// itself or to a static, so the argument must outlive it.
const Value& as_array(const Value& value) {
    static const Value none = Value::array();
    return value.is_array() ? value : none;
}

bool same_id(const Value& a, const Value& b, std::string_view name) { return json_int(a, name) == json_int(b, name); }

// The answer was still to be fetched when the cached copy was taken, or
// already counted missed: its expiry now means the user never got it.
bool missed_answer(const Value* cached, const Value& version, const Value& answer) {
    // Without a cached copy nothing shows that the answer was still awaited, so a thread first met
    // with an expired answer is not counted missed.
    if (cached == nullptr || !cached->is_object()) return false;
    for (const Value& old : thread_versions(*cached)) {
        if (!old.is_object() || !same_id(old, version, "version_id")) continue;
        const auto old_answer = old.find("answer");
        // Another answer id means the cached state belonged to a different answer and says nothing
        // about this one.
        if (old_answer == old.end() || !old_answer->is_object() || !same_id(*old_answer, answer, "answer_id")) {
            return false;
        }
        const auto missed = old_answer->find("missed");
        // The old mark must count too, since the merge replaces the whole record. One poll caches
        // "sent", the next brings "expired" and sets the mark; at the third the cached status is
        // already "expired", and the mark alone keeps the result true. A cached "downloaded"
        // without a mark gives false.
        return (missed != old_answer->end() && *missed == true) || json_text(*old_answer, "status") == "sent";
    }
    return false;
}

// The label must be one of the four keys below: `at` throws for any other.
bool known(std::string_view label, std::string_view word) {
    static const std::map<std::string_view, std::vector<std::string_view>> words = {
        {"thread", {"open", "closed"}},
        {"direction", {"in", "out"}},
        {"version", {"uploading", "waiting", "downloaded", "answered", "expired", "withdrawn"}},
        {"answer", {"uploading", "sent", "downloaded", "expired"}},
    };
    const auto& list = words.at(label);
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Makes a word from the service fit for a log line: ASCII letters, digits and underscores stay, at
// most 40 of them, so "new-state 2" becomes "newstate2". The cast to unsigned keeps `isalnum`
// defined for bytes above 127, which the range test drops.
std::string cleaned(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == '_')) out.push_back(c);
        if (out.size() == 40) break;
    }
    return out;
}

// Statuses past the first download still count, so that a lost local copy can be fetched again.
bool downloadable(ItemKind kind, std::string_view status) {
    if (kind == ItemKind::version) {
        return status == "waiting" || status == "downloaded" || status == "answered";
    }
    return status == "sent" || status == "downloaded";
}

}  // namespace

void apply_inbox_threads(Cache& cache, const Value& threads, std::int64_t server_time) {
    for (const Value& record : as_array(threads)) {
        const auto thread_id = json_int(record, "thread_id");
        if (!record.is_object() || !thread_id) continue;
        const std::string key = std::to_string(*thread_id);
        // The edits go to a copy while `cached` still points at the old entry in the map. The
        // comparison with the old state has to be finished before the assignment at the end
        // overwrites it.
        Value fresh = record;
        const auto cached_at = cache.threads.find(key);
        const Value* cached = cached_at == cache.threads.end() ? nullptr : &cached_at->second;
        if (auto versions = fresh.find("versions"); versions != fresh.end() && versions->is_array()) {
            for (Value& version : *versions) {
                if (!version.is_object()) continue;
                auto answer = version.find("answer");
                if (answer == version.end() || !answer->is_object()) continue;
                const auto missed = answer->find("missed");
                // A value sent by the service wins, even false; the mark is worked out here when
                // it is absent or null.
                if (missed != answer->end() && !missed->is_null()) continue;
                if (json_text(*answer, "status") != "expired") continue;
                if (missed_answer(cached, version, *answer)) (*answer)["missed"] = true;
            }
        }
        if (const auto seen = cache.seen.find(key); seen != cache.seen.end()) {
            // A thread seen at or after the reply's time may carry unread counts older than the
            // reading, so they are cleared and the mark is kept. With a mark of 100, a reply of
            // time 100 is cleared, while one of time 101 keeps its counts and drops the mark.
            if (server_time > 0 && seen->second >= server_time) {
                clear_unread_counts(fresh);
            } else {
                cache.seen.erase(seen);
            }
        }
        cache.threads[key] = std::move(fresh);
    }
    // The next poll overlaps this one by five seconds, so a change close to the boundary is asked
    // for again: 1000 gives 995, and 3 gives 0. Without a server time the old mark stays.
    if (server_time > 0) cache.since = std::max<std::int64_t>(server_time - 5, 0);
}

void parse_thread_status(const Value& threads) {
    std::vector<std::pair<std::string_view, std::string>> unknown;
    const auto note = [&](std::string_view label, const Value& record) {
        if (auto word = json_text(record, "status"); word && !known(label, *word)) unknown.emplace_back(label, *word);
    };
    for (const Value& record : as_array(threads)) {
        if (!record.is_object()) continue;
        note("thread", record);
        // `note` reads the "status" member, so the direction needs its own check.
        if (auto word = json_text(record, "direction"); word && !known("direction", *word)) {
            unknown.emplace_back("direction", *word);
        }
        for (const Value& version : thread_versions(record)) {
            if (!version.is_object()) continue;
            note("version", version);
            if (auto answer = version.find("answer"); answer != version.end() && answer->is_object()) {
                note("answer", *answer);
            }
        }
    }
    for (const auto& [label, word] : unknown) {
        // The word is cut down before it reaches the network log; the action log gets the field
        // name alone.
        net::netlog_push("фидбэк: неизвестный статус " + std::string(label) + ": «" + cleaned(word) +
                         "» — показан как есть");
        support::actionlog_append("review", "net", "fb.status.unknown", "field=" + std::string(label), false);
    }
}

LocalState local_copy_state(const RegEntry& entry) {
    // A recorded gone is kept without looking at the disk, even if files happen to be there.
    if (entry.local == LocalState::gone) return LocalState::gone;
    return files_on_disk(entry.files) ? LocalState::ok : LocalState::missing;
}

InboxItems inbox_items_to_fetch(const std::vector<Value>& threads, const Registry& registry, const LocalCheck& local) {
    InboxItems out;
    for (const Value& thread : threads) {
        if (!thread.is_object()) continue;
        const auto direction = json_text(thread, "direction");
        if (direction != "in" && direction != "out") continue;
        // The direction decides what is received: the versions themselves in an incoming thread,
        // the answers to them in an outgoing one.
        const ItemKind kind = direction == "in" ? ItemKind::version : ItemKind::answer;
        const std::int64_t thread_id = json_int(thread, "thread_id").value_or(0);
        for (const Value& version : thread_versions(thread)) {
            if (!version.is_object()) continue;
            const Value* candidate = &version;
            std::string_view id_name = "version_id";
            if (kind == ItemKind::answer) {
                const auto answer = version.find("answer");
                if (answer == version.end() || !answer->is_object()) continue;
                candidate = &*answer;
                id_name = "answer_id";
            }
            const std::int64_t id = json_int(*candidate, id_name).value_or(0);
            // An absent or non-integer id was turned into 0 above and is dropped here with the
            // other values below 1.
            if (id < 1) continue;
            const std::string_view status = json_text(*candidate, "status").value_or("");
            const InboxItem item{kind, id, thread_id, json_int(version, "n").value_or(0),
                                 json_int(*candidate, "expires_at")};
            const bool fetch = downloadable(kind, status);
            const RegEntry* entry = registry_find(registry, kind == ItemKind::answer, id);
            // An item without a registry entry starts as gone, which is simply "not ok" here, so a
            // new one goes on to the fetch test. The local check runs just for entries recorded as
            // ok.
            LocalState state = entry == nullptr ? LocalState::gone : entry->local;
            if (entry != nullptr && state == LocalState::ok) state = local(*entry);
            if (state == LocalState::ok) continue;
            // Take a version recorded as ok whose files were deleted, so its state is missing:
            // "waiting" puts it in `fetch`, "expired" in `gone`, and "withdrawn" in neither. An
            // expired item without an entry is left alone, as there is nothing local to mark.
            if (fetch) {
                out.fetch.push_back(item);
            } else if (entry != nullptr && state == LocalState::missing && status == "expired") {
                out.gone.push_back(item);
            }
        }
    }
    return out;
}

void release_held_versions(const FbContext& ctx) {
    auto cache = load_cache(ctx.folder);
    const auto status = [&](std::int64_t thread_id, std::int64_t version_id) -> std::optional<std::string> {
        if (!cache) return std::nullopt;
        auto found = find_version_status(cache->threads, thread_id, version_id);
        if (!found) return std::nullopt;
        return std::move(found->status);
    };
    auto guard = lock_review_store();
    auto registry = load_registry(ctx.folder);
    if (!registry) return;
    // Calls the overload that takes a registry and a lookup, not this function again. The lookup
    // answers none when the cache, the thread or the version is not found.
    const std::vector<std::string> released = fb::release_held_versions(*registry, status);
    if (released.empty()) return;
    (void)save_registry(ctx.folder, *registry);
    // A queued re-upload still renders from its snapshot's assets.
    if (auto journal = load_journal(ctx.folder)) remove_released_assets(ctx.folder, released, *journal, *registry);
    support::actionlog_append("review", "net", "fb.held.release", "versions=" + std::to_string(released.size()));
}

FbResult<Value> poll_inbox(const FbContext& ctx) {
    if (auto on = check_exchange_on(ctx.folder); !on) return std::unexpected(std::move(on.error()));
    const auto before = load_cache(ctx.folder);
    const std::int64_t since = before ? before->since : 0;
    FbRequest request;
    request.method = "GET";
    request.path_template = std::string(kInboxRoute);
    request.path = std::string(kInboxRoute);
    request.key = ctx.key;
    // A first poll has no mark and sends no "since" at all.
    if (since > 0) request.query.emplace_back("since", std::to_string(since));
    auto reply = fb_api_call(request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const std::int64_t server_time = json_int(*reply, "server_time").value_or(0);
    const Value threads =
        reply->is_object() && reply->contains("threads") ? as_array((*reply)["threads"]) : Value::array();
    parse_thread_status(threads);

    std::vector<Value> cached;
    {
        auto guard = lock_review_store();
        // Loaded again under the lock instead of reusing `before`: the cache may have changed
        // during the request, and saving the older copy would undo that.
        Cache cache = load_cache(ctx.folder).value_or(Cache{});
        apply_inbox_threads(cache, threads, server_time);
        (void)save_cache(ctx.folder, cache);
        // The threads are moved out after the save, which still needs them; `cache` is not used
        // again.
        for (auto& [key, thread] : cache.threads) cached.push_back(std::move(thread));
    }
    // Reads the cache back from disk and takes the store lock itself, so it comes after the save
    // and outside the guarded block.
    release_held_versions(ctx);
    Registry registry;
    {
        auto guard = lock_review_store();
        // Loaded after the release, so the comparison below sees the registry as that step left
        // it.
        registry = load_registry(ctx.folder).value_or(Registry{});
    }
    const InboxItems items = inbox_items_to_fetch(cached, registry, local_copy_state);
    for (const InboxItem& item : items.gone) mark_download_gone(ctx, item.kind, item.id, item.thread_id, item.n);
    std::size_t queued = 0;
    for (const InboxItem& item : items.fetch) {
        if (queue_download(ctx, item.kind, item.id, item.thread_id, item.n, item.expires_at)) ++queued;
    }
    // Received files the user deleted: fetched again while the service has
    // them, marked gone once it has not.
    const auto broken = [](const RegEntry& e) {
        // An entry without files is not broken: it has nothing that could be missing.
        return e.local == LocalState::ok && !e.files.empty() && !files_on_disk(e.files);
    };
    // Goes over the registry itself, and so also reaches entries whose thread is not in the cache.
    // No thread record is at hand here, hence no expiry time is passed.
    for (const auto& [key, entry] : registry.items) {
        if (broken(entry) && !entry.server_expired &&
            queue_download(ctx, entry.kind, entry.id, entry.thread_id, entry.n, std::nullopt)) {
            ++queued;
        }
    }
    for (const auto& [key, entry] : registry.items) {
        if (broken(entry) && entry.server_expired) mark_download_gone(ctx, entry.kind, entry.id, entry.thread_id, entry.n);
    }
    support::actionlog_append("review", "net", "fb.inbox",
                              "threads=" + std::to_string(threads.size()) + " queued=" + std::to_string(queued));
    return Value{{"server_time", server_time}, {"threads", Value(std::move(cached))}};
}

}  // namespace qn::fb
