/*
 * Turns the cache record into JSON text and back and keeps it in its store file. Loading hands
 * cache_from_text to the shared record loader, and the table kCache maps each JSON key to the
 * field it fills; saving writes the same keys by hand in stamped_text. A member known to just one
 * of the two does not survive a save and a load. clear_unread_counts changes a thread object in
 * memory, so its caller has to save the cache afterwards.
 */
#include "fb/store/cache.h"

#include <array>

#include "fb/store/load_record.h"
#include "fb/store/record_io.h"
#include "fb/store/store_files.h"

namespace qn::fb {

using store_io::any_value;
using store_io::Member;
using store_io::Node;
using store_io::PrettyOut;
using store_io::put;

namespace {

// Serves both threads and asks. The values stay plain JSON here, so code that uses one has to test
// its shape first, as clear_unread_counts does.
base::Result<std::map<std::string, base::json::Value>> value_map(const Node& node) {
    return store_io::read_map<base::json::Value>(node, any_value);
}

base::Result<std::map<std::string, std::int64_t>> i64_map(const Node& node) {
    return store_io::read_map<std::int64_t>(node, store_io::i64);
}

constexpr std::array<Member<Cache>, 7> kCache{{
    {"me", false, put<&Cache::me, &any_value>},
    {"links", false, put<&Cache::links, &any_value>},
    {"threads", false, put<&Cache::threads, &value_map>},
    {"since", false, put<&Cache::since, &store_io::i64>},
    {"saved_at", false, put<&Cache::saved_at, &store_io::i64>},
    {"asks", false, put<&Cache::asks, &value_map>},
    {"seen", false, put<&Cache::seen, &i64_map>},
}};

template <class T>
void write_map(PrettyOut& w, std::string_view name, const std::map<std::string, T>& map) {
    w.key(name);
    w.open('{');
    // The map is sorted by key text, so "10" comes before "9" and equal maps give equal text.
    for (const auto& [key, value] : map) w.member(key, value);
    w.close('}');
}

// The cache with `saved_at` in place of the record's.
std::string stamped_text(const Cache& cache, std::int64_t saved_at) {
    std::string out;
    PrettyOut w(out);
    w.open('{');
    w.member("me", cache.me);
    w.member("links", cache.links);
    write_map(w, "threads", cache.threads);
    w.member("since", cache.since);
    w.member("saved_at", saved_at);
    write_map(w, "asks", cache.asks);
    write_map(w, "seen", cache.seen);
    w.close('}');
    return out;
}

}  // namespace

base::Result<Cache> cache_from_text(std::string_view text) {
    auto node = store_io::parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    return store_io::read_record(*node, kCache, "struct Cache");
}

std::string cache_text(const Cache& cache) { return stamped_text(cache, cache.saved_at); }

base::Result<Cache> load_cache(const std::filesystem::path& folder) {
    return load_store_record<Cache>(folder, kCacheFileName, cache_from_text);
}

base::Result<void> save_cache(const std::filesystem::path& folder, const Cache& cache, SecondsClock clock) {
    // The time goes into the text alone, which lets `cache` stay const.
    return write_store_file(folder, kCacheFileName, stamped_text(cache, clock ? clock() : store_now_secs()));
}

void clear_unread_counts(base::json::Value& thread) {
    if (!thread.is_object()) return;
    for (const char* key : {"unread_versions", "unread_answers"}) {
        const auto member = thread.find(key);
        // A null stays null: {"unread_versions": 3, "unread_answers": null} becomes
        // {"unread_versions": 0, "unread_answers": null}. A missing member is not added.
        if (member != thread.end() && !member->is_null()) *member = 0;
    }
}

}  // namespace qn::fb
