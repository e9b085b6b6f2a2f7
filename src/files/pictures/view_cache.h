#pragma once
// The view cache, <storage root>/files/_cache: short videos the editor
// renders in the background from pieces of a composition, one folder per
// composition, each piece stored as "<index>-<fingerprint>.mp4". The files
// themselves (names, sizes, times) are the cache's whole state: there is no
// index, and every command reads the folders afresh. The whole cache is
// trimmed to the user's limit, the least recently used piece first, where a
// piece's last use is the later of its last write and its last access.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "files/asset_scope.h"
#include "storage/env.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kCacheFolder = "_cache";
inline constexpr std::string_view kNothingToCacheText = "нечего класть в кеш: файла нет";
inline constexpr std::string_view kEmptyFingerprintText = "пустой отпечаток куска";

struct ViewCacheEntry {
    std::uint32_t index = 0;
    std::string hash;
    std::string path;
    std::uint64_t bytes = 0;
    static constexpr auto fields =
        std::tuple{base::field("index", &ViewCacheEntry::index), base::field("hash", &ViewCacheEntry::hash),
                   base::field("path", &ViewCacheEntry::path), base::field("bytes", &ViewCacheEntry::bytes)};
};

// One cached file as a listing describes it.
struct CacheFile {
    fs::path path;
    std::uint64_t size = 0;
    std::int64_t last_use_ns = 0;  // the later of last write and last access
};

// The size limit in bytes, read from any JSON number: a negative one gives 0,
// a fraction is cut, one beyond the 64-bit range gives its largest value.
// 0 means the cache is not trimmed.
struct CacheLimit {
    std::uint64_t bytes = 0;
    static base::Result<CacheLimit> from_json(const base::json::Value& value);
};

// The cache folder of `comp` (sanitised) under the storage root; makes nothing.
fs::path view_cache_dir(const fs::path& root, std::string_view comp);

// Every file directly inside a composition folder of the cache (folders and
// links skipped, files lying directly in the cache too), in listing order;
// empty without a cache. Changes nothing and opens no cached file.
std::vector<CacheFile> view_cache_scan(const fs::path& root);

// The ASCII letters and digits of `hash`, in order.
std::string clean_fingerprint(std::string_view hash);

// Sets the file's last-write time to now, leaving its access time: a later
// trim evicts it after every file used before. False for a missing,
// read-only or non-regular file.
bool touch_mtime(const fs::path& path);

struct ViewCachePutArgs {
    std::string comp;
    std::uint32_t index = 0;
    std::string hash;
    std::string src;
    std::optional<CacheLimit> limit_bytes;
    static constexpr auto fields =
        std::tuple{base::field("comp", &ViewCachePutArgs::comp), base::field("index", &ViewCachePutArgs::index),
                   base::field("hash", &ViewCachePutArgs::hash), base::field("src", &ViewCachePutArgs::src),
                   base::field("limitBytes", &ViewCachePutArgs::limit_bytes)};
};

// `view_cache_put` — task. Moves `src` (a rename, else a complete copy and
// then the source removed) to "<index>-<fingerprint>.mp4" of the
// composition, replacing a piece of that name, trims the whole cache to the
// limit and admits the stored file to the asset scope. The trim never
// evicts the file just stored, so the answer always describes a file that
// exists. Errors: "storage root not set", "нечего класть в кеш: файла нет",
// "пустой отпечаток куска" (the composition folder then stays), the system's
// text.
base::Result<ViewCacheEntry> view_cache_put(const storage::StorageEnv& env, const AssetScopeHooks& scope,
                                            const ViewCachePutArgs& args);

struct ViewCacheListArgs {
    std::string comp;
    static constexpr auto fields = std::tuple{base::field("comp", &ViewCacheListArgs::comp)};
};

// `view_cache_list` — task. The composition's well-named pieces by index
// (stable: one index keeps the listing order); an empty piece is deleted and
// left out; other files are left alone and not listed.
base::Result<std::vector<ViewCacheEntry>> view_cache_list(const storage::StorageEnv& env,
                                                          const ViewCacheListArgs& args);

struct ViewCacheClearArgs {
    std::optional<std::string> comp;
    static constexpr auto fields = std::tuple{base::field("comp", &ViewCacheClearArgs::comp)};
};

// `view_cache_clear` — task. Deletes one composition's folder, or without
// `comp` the whole cache; answers the bytes counted before (a whole clear
// counts what view_cache_scan sees). Deletion failures are ignored.
base::Result<double> view_cache_clear(const storage::StorageEnv& env, const ViewCacheClearArgs& args);

// `view_cache_size` — task. The bytes view_cache_scan sees.
base::Result<double> view_cache_size(const storage::StorageEnv& env);

struct ViewCacheTouchArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &ViewCacheTouchArgs::path)};
};

// `view_cache_touch` — task. touch_mtime of the path as given.
bool view_cache_touch(const ViewCacheTouchArgs& args);

}  // namespace qn::files
