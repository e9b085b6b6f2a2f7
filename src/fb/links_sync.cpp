/*
 * Fetches the share links, finds what is new in them against the cached answer, and reports it.
 * `links_reply` builds the context and hands it to `sync_links`, which calls the service before it
 * takes the store lock and logs and emits after releasing it. Both comparisons run through `news`
 * and differ only in the function that turns a link into its mark.
 */
#include "fb/links_sync.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "fb/api/api_call.h"
#include "fb/api/request_rules.h"
#include "fb/engine/thread_records.h"
#include "fb/store/cache.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

using base::json::Value;

namespace {

// Gives an empty array for null, a non-object or a missing list, so callers can loop without
// checks. The reference points into `answer`, which must outlive it.
const Value& accept_from(const Value& answer) {
    static const Value none = Value::array();
    if (!answer.is_object()) return none;
    const auto list = answer.find("accept_from");
    return list != answer.end() && list->is_array() ? *list : none;
}

using LinkMark = std::pair<std::int64_t, std::int64_t>;

// The second half of the mark is fixed at 0, so a pending link is recognised by its id alone.
std::optional<LinkMark> pending_request(const Value& link) {
    const auto id = json_int(link, "link_id");
    if (!id || json_text(link, "status") != "pending") return std::nullopt;
    return LinkMark{*id, 0};
}

// The time is part of the mark: link 7 asked at 100 and again at 200 gives {7, 100} and {7, 200},
// so the second counts as new. A time of 0 or below means no ask.
std::optional<LinkMark> extend_ask(const Value& link) {
    const auto id = json_int(link, "link_id");
    const auto asked = json_int(link, "extend_asked_at");
    if (!id || !asked || *asked <= 0) return std::nullopt;
    return LinkMark{*id, *asked};
}

// The records of `next` whose mark `previous` did not hold, as {link_id, name}.
template <class Mark>
Value news(const Value& previous, const Value& next, Mark mark) {
    std::set<LinkMark> known;
    for (const Value& link : accept_from(previous)) {
        if (auto seen = mark(link)) known.insert(*seen);
    }
    Value out = Value::array();
    for (const Value& link : accept_from(next)) {
        const auto seen = mark(link);
        if (!seen || known.contains(*seen)) continue;
        const auto name = link.find("name");
        out.push_back(Value{{"link_id", seen->first}, {"name", name == link.end() ? Value() : *name}});
    }
    return out;
}

void log_news(std::string_view name, const Value& items) {
    if (items.empty()) return;
    support::actionlog_append("review", "net", name, "new=" + std::to_string(items.size()));
}

}  // namespace

Value new_link_requests(const Value& previous, const Value& next) { return news(previous, next, pending_request); }

Value new_extend_asks(const Value& previous, const Value& next) { return news(previous, next, extend_ask); }

FbResult<Value> sync_links(const FbContext& ctx) {
    auto answer = fb_api_call(fb_route("GET", kLinksRoute, kNoId, ctx.key));
    if (!answer) return answer;
    Value requests;
    Value asks;
    {
        auto guard = lock_review_store();
        auto cache = load_cache(ctx.folder);
        // With no cache loaded this is null, and every pending request and extension ask in the
        // answer then counts as new.
        const Value previous = cache ? cache->links : Value();
        requests = new_link_requests(previous, *answer);
        asks = new_extend_asks(previous, *answer);
        // An unreadable cache is not saved over: the next sync compares
        // against it again and reports the same items once more.
        if (cache) {
            cache->links = *answer;
            (void)save_cache(ctx.folder, *cache);
        }
    }
    // Logging comes before the event because the event takes both arrays by move.
    log_news("fb.link.request", requests);
    log_news("fb.link.extend_ask", asks);
    if (ctx.emit) {
        ctx.emit("links", Value{{"links", *answer}, {"new_requests", std::move(requests)}, {"new_extend_asks", std::move(asks)}});
    }
    return answer;
}

FbResult<Value> links_reply(FbState* state, const KeySource& key) {
    auto ctx = store_client_context(state, key);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    return sync_links(*ctx);
}

}  // namespace qn::fb
