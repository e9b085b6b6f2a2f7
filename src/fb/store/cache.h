#pragma once
// cache.json: the last known state of the review service (profile, share
// links, threads), the position of the next inbox poll and the local asks
// and seen marks. Callers that change it hold the review store lock around
// load, change and save; neither function takes it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace qn::fb {

inline constexpr std::string_view kCacheFileName = "cache.json";

struct Cache {
    base::json::Value me;     // the profile's JSON form; null until first loaded
    base::json::Value links;  // the last listing of share links; null until then
    std::map<std::string, base::json::Value> threads;  // thread id text → thread object
    std::int64_t since = 0;     // 0 or less: poll from the beginning
    std::int64_t saved_at = 0;  // of the last save
    std::map<std::string, base::json::Value> asks;  // link id text → {asked_at, retry_at}
    std::map<std::string, std::int64_t> seen;       // thread id text → highest `upto`
};

// The cache in cache.json: the default record when the file is not there or
// was set aside as unparsable; "disk:io" when it cannot be read.
base::Result<Cache> load_cache(const std::filesystem::path& folder);
// Writes the cache with `saved_at` set to `clock()`; the caller's record
// keeps its old value. The atomic write's error text on failure.
using SecondsClock = std::int64_t (*)();
base::Result<void> save_cache(const std::filesystem::path& folder, const Cache& cache,
                              SecondsClock clock = nullptr);

// "unread_versions" and "unread_answers" of a cached thread object become
// 0 where present and not null; anything else is left as it is.
void clear_unread_counts(base::json::Value& thread);

base::Result<Cache> cache_from_text(std::string_view text);
std::string cache_text(const Cache& cache);

}  // namespace qn::fb
