/*
 * Keeps rendered video pieces on disk and answers what is stored, how much room it takes and how
 * to free it. Storing moves a file into its composition's folder, reads its size, trims the whole
 * cache around it and then admits it to the asset scope, in that order. Trimming, measuring and a
 * whole clear share one scan of the folders, so they count the same files. The store writes index
 * and fingerprint into the name, and the listing parses them back.
 */
#include "files/pictures/view_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/path_args.h"
#include "files/sanitize.h"

namespace qn::files {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

constexpr std::string_view kPieceExtension = ".mp4";

// Plain ASCII ranges, independent of locale. Cleaning a fingerprint and parsing a stored name
// share this test, so a name written by the store parses again.
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

fs::path cache_dir(const fs::path& root) { return root / kFilesFolder / kCacheFolder; }

// A decimal unsigned 32-bit number: an optional "+", then digits only.
std::optional<std::uint32_t> piece_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The bound is tested after each digit, so `value` enters this step at no more than
        // 4294967295 and the product cannot overflow 64 bits; "4294967296" is refused at its last
        // digit.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// "<index>-<fingerprint>.mp4" → the piece's index and fingerprint.
std::optional<std::pair<std::uint32_t, std::string>> piece_name(std::string_view name) {
    if (!name.ends_with(kPieceExtension)) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - kPieceExtension.size());
    // The first dash splits the stem: "12-ab3.mp4" gives index 12 and fingerprint "ab3". A second
    // dash lands in the fingerprint and makes the name invalid, as in "1-a-b.mp4".
    const std::size_t dash = stem.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view fingerprint = stem.substr(dash + 1);
    if (fingerprint.empty() || !std::all_of(fingerprint.begin(), fingerprint.end(), is_ascii_alnum)) {
        return std::nullopt;
    }
    auto index = piece_index(stem.substr(0, dash));
    if (!index) return std::nullopt;
    return std::pair{*index, std::string(fingerprint)};
}

std::uint64_t total_size(const std::vector<CacheFile>& files) {
    std::uint64_t total = 0;
    for (const CacheFile& file : files) total += file.size;
    return total;
}

// Deletes the least recently used files until the cache fits; `kept` is
// passed over, and so is a file whose deletion fails.
void trim_cache(const fs::path& root, std::uint64_t limit, const fs::path& kept) {
    std::vector<CacheFile> files = view_cache_scan(root);
    std::uint64_t total = total_size(files);
    if (total <= limit) return;
    // Oldest use first; equal times keep the listing order. With a limit of 100 and sizes 60, 50
    // and 30 from oldest to newest, the total 140 drops to 80 after one deletion and the loop
    // stops.
    std::stable_sort(files.begin(), files.end(),
                     [](const CacheFile& a, const CacheFile& b) { return a.last_use_ns < b.last_use_ns; });
    for (const CacheFile& file : files) {
        if (total <= limit) return;
        // A skipped file stays in `total`, so newer files are deleted in its stead. When `kept`
        // alone exceeds the limit, the others go and the cache stays over it.
        if (file.path == kept || file_io::unlink_file(file.path) != 0) continue;
        total -= std::min(total, file.size);
    }
}

// Renames `src` onto `target`; across file systems a complete copy replaces
// the target and the source is removed after it.
base::Result<void> move_into_cache(const fs::path& src, const fs::path& target) {
    // A failed rename of whatever cause leads to the copy. The source goes only after the copy
    // succeeded, so a failed copy leaves it in place, and a source that cannot be removed does not
    // fail the move.
    if (file_io::rename_path(src, target) == 0) return {};
    auto copied = copy_file_job(src, target);
    if (!copied) return std::unexpected(std::move(copied.error()));
    file_io::remove_file(src);
    return {};
}

bool regular_file(const fs::path& path) {
    auto info = file_read::path_info(path);
    return info && info->kind == file_read::FileKind::regular;
}

}  // namespace

base::Result<CacheLimit> CacheLimit::from_json(const base::json::Value& value) {
    if (value.is_number_unsigned()) return CacheLimit{value.get<std::uint64_t>()};
    if (value.is_number_integer()) return CacheLimit{0};  // negative
    if (!value.is_number_float()) return std::unexpected(base::json::invalid_type(value, "f64"));
    const double number = value.get<double>();
    // Written as a negation so that NaN also ends here; casting NaN or an out-of-range value to an
    // integer is undefined.
    if (!(number > 0)) return CacheLimit{0};
    // 2^64 is exactly representable; everything from it up saturates.
    if (number >= 18446744073709551616.0) return CacheLimit{std::numeric_limits<std::uint64_t>::max()};
    return CacheLimit{static_cast<std::uint64_t>(number)};
}

fs::path view_cache_dir(const fs::path& root, std::string_view comp) {
    return cache_dir(root) / sanitize_file_name(comp);
}

std::vector<CacheFile> view_cache_scan(const fs::path& root) {
    std::vector<CacheFile> out;
    const fs::path cache = cache_dir(root);
    auto listing = file_io::DirReader::open(cache);
    if (!listing) return out;
    while (auto folder = listing->next()) {
        auto pieces = file_io::DirReader::open(cache / folder->name);
        if (!pieces) continue;  // a file, or a folder that cannot be read
        while (auto piece = pieces->next()) {
            if (!piece->described) continue;
            const file_read::FileKind kind = piece->info.kind;
            if (kind == file_read::FileKind::directory || kind == file_read::FileKind::link) continue;
            // Taking the later time keeps the order useful on systems mounted without access-time
            // updates, and lets touch_mtime alone renew a piece.
            out.push_back({pieces->folder() / piece->name, piece->info.size,
                           std::max(piece->info.mtime_ns, piece->info.atime_ns)});
        }
    }
    return out;
}

std::string clean_fingerprint(std::string_view hash) {
    std::string out;
    // Dropping the dash matters to piece_name, which splits at the first one. "ab-12/F" becomes
    // "ab12F"; hashes that differ just in dropped characters share a name.
    std::copy_if(hash.begin(), hash.end(), std::back_inserter(out), is_ascii_alnum);
    return out;
}

bool touch_mtime(const fs::path& path) {
    return !holds_nul(path.native()) && file_io::touch_modified(path) == 0;
}

base::Result<ViewCacheEntry> view_cache_put(const storage::StorageEnv& env, const AssetScopeHooks& scope,
                                            const ViewCachePutArgs& args) {
    auto root = storage_root_path(env);
    if (!root) return std::unexpected(std::move(root.error()));
    const std::uint64_t limit = args.limit_bytes ? args.limit_bytes->bytes : 0;
    const fs::path src(args.src);
    // Tested before the folder is made, so a missing source leaves no empty composition folder.
    if (holds_nul(args.src) || !file_read::path_info(src)) return base::fail(std::string(kNothingToCacheText));
    const fs::path folder = view_cache_dir(*root, args.comp);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    std::string hash = clean_fingerprint(args.hash);
    if (hash.empty()) return base::fail(std::string(kEmptyFingerprintText));
    // Index 3 with hash "ab-12" is stored as "3-ab12.mp4". A new fingerprint for the same index
    // makes a second file beside the old one, which stays until trimmed or cleared.
    const fs::path target = folder / (std::to_string(args.index) + "-" + hash + std::string(kPieceExtension));
    if (auto moved = move_into_cache(src, target); !moved) return std::unexpected(std::move(moved.error()));

    // Measured at the target, since the source is gone, and before the trim; an unreadable size is
    // answered as 0.
    auto stored = file_read::path_info(target);
    const std::uint64_t bytes = stored ? stored->size : 0;
    if (limit > 0) trim_cache(*root, limit, target);
    if (regular_file(target)) asset_scope_allow_file(scope, target);
    return ViewCacheEntry{args.index, std::move(hash), base::text::to_valid_utf8(target.native()), bytes};
}

base::Result<std::vector<ViewCacheEntry>> view_cache_list(const storage::StorageEnv& env,
                                                          const ViewCacheListArgs& args) {
    auto root = storage_root_path(env);
    if (!root) return std::unexpected(std::move(root.error()));
    std::vector<ViewCacheEntry> out;
    auto listing = file_io::DirReader::open(view_cache_dir(*root, args.comp));
    if (!listing) return out;
    while (auto entry = listing->next()) {
        if (!entry->described) continue;
        const std::string name = base::text::to_valid_utf8(entry->name);
        auto piece = piece_name(name);
        if (!piece) continue;
        // Built from the raw name, not the converted one, so that the deletion below reaches the
        // real file even when the name is not valid UTF-8.
        const fs::path path = listing->folder() / entry->name;
        if (entry->info.size == 0) {
            (void)file_io::unlink_file(path);
            continue;
        }
        out.push_back({piece->first, std::move(piece->second), base::text::to_valid_utf8(path.native()),
                       entry->info.size});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ViewCacheEntry& a, const ViewCacheEntry& b) { return a.index < b.index; });
    return out;
}

base::Result<double> view_cache_clear(const storage::StorageEnv& env, const ViewCacheClearArgs& args) {
    auto root = storage_root_path(env);
    if (!root) return std::unexpected(std::move(root.error()));
    std::uint64_t bytes = 0;
    fs::path folder;
    if (!args.comp) {
        folder = cache_dir(*root);
        // Counting comes before the removal, so the answer is what was found, even when some of it
        // could not be deleted.
        bytes = total_size(view_cache_scan(*root));
    } else {
        folder = view_cache_dir(*root, *args.comp);
        if (auto listing = file_io::DirReader::open(folder)) {
            while (auto entry = listing->next()) {
                if (entry->described) bytes += entry->info.size;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return static_cast<double>(bytes);
}

base::Result<double> view_cache_size(const storage::StorageEnv& env) {
    auto root = storage_root_path(env);
    if (!root) return std::unexpected(std::move(root.error()));
    return static_cast<double>(total_size(view_cache_scan(*root)));
}

bool view_cache_touch(const ViewCacheTouchArgs& args) { return touch_mtime(args.path); }

}  // namespace qn::files
