/*
 * Keeps dated snapshots in the backups folder, lists the JSON files there with their task counts,
 * and reads one back by name. Writing creates today's file unless it exists, then prunes three
 * families of names, each with its own limit. Listing walks the folder and takes each count from a
 * process-wide cache or, when size or time changed, from a streaming parse of the file. The parse
 * tracks nesting depth to count only direct elements of the tasks list. Every command needs a
 * recorded storage root and fails without one.
 */
#include "storage/backups.h"


#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_read.h"
#include "base/file_io.h"
#include "base/path_arg.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"
#include "storage/storage.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJsonSuffix = ".json";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string entry_name(const fs::directory_entry& entry) {
    return base::text::to_valid_utf8(entry.path().filename().native());
}

// Counts the elements of the `tasks` array while the parser checks the
// whole text; nothing of the document is kept.
class TaskCountScan {
public:
    using json = nlohmann::json;

    std::uint64_t count() const { return count_; }

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t) { return scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(); }
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
    bool string(json::string_t&) { return scalar(); }
    bool binary(json::binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        // Only a key of the outermost object matters; a "tasks" key deeper down is ordinary
        // content.
        if (depth_ != 1 || name != "tasks") return true;
        if (seen_tasks_) return false;  // a repeated member is not a record
        seen_tasks_ = expecting_tasks_ = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Decides what a new value at the current depth means; false refuses the text.
    bool value_begins(bool is_array) {
        // For {"tasks":[1,{"a":2}]} the list opens at depth 2, so 1 and the inner object are
        // counted there, while the 2 sits at depth 3 and is not: the count is 2. The check comes
        // before the depth rules because a list element is never at depth 1.
        if (depth_ == tasks_depth_) ++count_;
        if (depth_ != 1) return true;
        if (top_is_array_) {
            // The positional form: exactly one element, the tasks list.
            if (++top_elements_ > 1) return false;
            // The assignment yields true, so an array is accepted and marked in one step; any
            // other value ends the parse, which makes the whole count 0.
            return is_array ? (mark_tasks_ = true) : false;
        }
        if (!expecting_tasks_) return true;
        expecting_tasks_ = false;
        return is_array ? (mark_tasks_ = true) : false;
    }
    bool scalar() {
        // A text that is just a number, string or null has no list to count and is refused.
        if (depth_ == 0) return false;
        return value_begins(false);
    }
    bool open(bool is_array) {
        if (depth_ == 0) {
            top_is_array_ = is_array;
        } else if (!value_begins(is_array)) {
            return false;
        }
        ++depth_;
        // The mark is used up only after the depth has grown, so the recorded depth is that of the
        // list's elements, not of the list itself.
        if (mark_tasks_) {
            tasks_depth_ = depth_;
            mark_tasks_ = false;
        }
        return true;
    }
    bool close() {
        // Counting ends with the list. Otherwise {"tasks":[1],"x":[2,3]} would give 3, since the
        // elements of "x" are at the same depth.
        if (depth_ == tasks_depth_) tasks_depth_ = -1;
        --depth_;
        return true;
    }

    int depth_ = 0;
    // Depth never goes below 0, so -1 matches no value while no tasks list is open.
    int tasks_depth_ = -1;
    bool top_is_array_ = false;
    bool seen_tasks_ = false;
    bool expecting_tasks_ = false;
    bool mark_tasks_ = false;
    std::size_t top_elements_ = 0;
    std::uint64_t count_ = 0;
};

// A count together with the size and write time the file had; it is valid only while both still
// match.
struct CachedCount {
    std::uintmax_t size = 0;
    std::optional<fs::file_time_type> written;
    std::uint64_t count = 0;
};

// Lives for the process; the lock covers one lookup or one store, never a read.
struct TaskCountCache {
    std::mutex mutex;
    std::map<fs::path, CachedCount> entries;
};

TaskCountCache& task_count_cache() {
    static TaskCountCache cache;
    return cache;
}

std::uint64_t tasks_of_file(const fs::path& path) {
    // Metadata that cannot be read counts as size 0 and no time.
    std::error_code ec;
    // Size and time are taken before the contents. If the file changes in between, the new count
    // is stored under the old stamp, and the next call sees the difference and counts again.
    std::uintmax_t size = fs::file_size(path, ec);
    std::optional<fs::file_time_type> written;
    if (ec) {
        size = 0;
    } else if (auto time = fs::last_write_time(path, ec); !ec) {
        written = time;
    }

    TaskCountCache& cache = task_count_cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(path);
        if (it != cache.entries.end() && it->second.size == size && it->second.written == written) {
            return it->second.count;
        }
    }
    auto bytes = base::file_io::read_all(path);
    // A file that cannot be read counts as 0, and that 0 is cached like any other count.
    const std::uint64_t count = bytes ? count_backup_tasks(*bytes) : 0;
    std::lock_guard lock(cache.mutex);
    cache.entries[path] = CachedCount{size, written, count};
    return count;
}

fs::path backups_folder(std::string_view root) { return fs::path(root) / kBackupsFolderName; }

}  // namespace

bool is_daily_snapshot_name(std::string_view name) {
    // Ten characters of date plus five of ".json" make 15, as in "2024-05-01.json"; the dashes
    // stand at indexes 4 and 7.
    if (name.size() != 15 || !name.ends_with(kJsonSuffix)) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : !is_digit(name[i])) return false;
    }
    return true;
}

bool is_conflict_copy_name(std::string_view name) {
    return name.starts_with("conflict-") && name.ends_with(kJsonSuffix);
}

bool is_unreadable_copy_name(std::string_view name) {
    return name.starts_with("unreadable-") && name.ends_with(kJsonSuffix);
}

std::string backup_date_of(std::string_view name) {
    while (name.ends_with(kJsonSuffix)) name.remove_suffix(kJsonSuffix.size());
    return std::string(name);
}

std::uint64_t count_backup_tasks(std::string_view text) {
    TaskCountScan scan;
    // The scanner returns false both for broken JSON and for a shape it refuses, so a partial
    // count from a text that fails halfway is never returned.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scan)) return 0;
    return scan.count();
}

void prune_backups_by_name(const fs::path& folder, bool (*test)(std::string_view), std::size_t keep) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing cut short still prunes correctly: a name is deleted only when at least `keep`
        // later names were found.
        if (ec) break;
        std::string name = entry_name(*it);
        if (test(name)) found.emplace_back(std::move(name), it->path());
    }
    if (found.size() <= keep) return;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sort puts the lowest names first, and fixed-width dates sort in time order. With 9 found
    // and 7 kept, indexes 0 and 1 are deleted. Adding `keep` to the index avoids an unsigned
    // subtraction.
    for (std::size_t i = 0; i + keep < found.size(); ++i) base::file_io::remove_file(found[i].second);
}

base::Result<std::vector<BackupItem>> scan_backups(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    std::vector<BackupItem> items;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = entry_name(*it);
        if (!name.ends_with(kJsonSuffix)) continue;
        BackupItem item;
        item.date = backup_date_of(name);
        item.tasks = tasks_of_file(it->path());
        // The name is moved away last because the date is derived from it above.
        item.filename = std::move(name);
        items.push_back(std::move(item));
    }
    // "a.json" and "a.json.json" both have the date "a"; such items stay in listing order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    return items;
}

base::Result<bool> write_daily_snapshot(const StorageEnv& env, const WriteDailySnapshotArgs& args) {
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    const std::string date = base::timefmt::date_local(env.now());
    const fs::path folder = backups_folder(*root);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    const fs::path target = folder / (date + std::string(kJsonSuffix));
    // The first snapshot of a local day wins; later calls that day leave the file and the folder
    // as they are.
    if (base::file_read::path_info(target)) return false;
    if (auto written = atomic_write(target, args.json); !written) return std::unexpected(written.error());
    // Pruning follows a successful write, so the new snapshot is among the files counted and a
    // failed write costs no old backup. JSON files matching none of the three tests are not
    // pruned.
    prune_backups_by_name(folder, is_daily_snapshot_name, kKeepDailySnapshots);
    prune_backups_by_name(folder, is_conflict_copy_name, kKeepConflictCopies);
    prune_backups_by_name(folder, is_unreadable_copy_name, kKeepUnreadableCopies);
    return true;
}

base::Result<bool> write_daily_snapshot(const WriteDailySnapshotArgs& args) {
    return write_daily_snapshot(storage_env(), args);
}

base::Result<std::vector<BackupItem>> list_backups(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    const fs::path folder = backups_folder(*root);
    if (!base::file_read::path_info(folder)) return std::vector<BackupItem>{};
    return scan_backups(folder);
}

base::Result<std::vector<BackupItem>> list_backups() { return list_backups(storage_env()); }

base::Result<std::string> read_backup(const StorageEnv& env, const ReadBackupArgs& args) {
    const std::string_view name = args.filename;
    // The name is checked before it is joined to the folder: a leading "/" would replace the
    // folder in the joined path, and ".." could climb out of it.
    for (std::string_view bad : {"/", "\\", "..", ":"}) {
        if (name.find(bad) != std::string_view::npos) return base::fail(std::string(kBadSnapshotNameText));
    }
    if (auto clean = base::refuse_nul(name, kBadSnapshotNameText); !clean) return std::unexpected(clean.error());
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    auto bytes = base::file_io::read_all(backups_folder(*root) / fs::path(args.filename));
    if (!bytes) return std::unexpected(base::os_error(bytes.error()));
    // The result is handed on as text, so bytes that are not UTF-8 become an error instead of
    // being repaired.
    if (!base::text::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

base::Result<std::string> read_backup(const ReadBackupArgs& args) { return read_backup(storage_env(), args); }

}  // namespace qn::storage
