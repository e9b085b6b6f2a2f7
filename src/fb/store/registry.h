#pragma once
// registry.json: what this device holds from the exchange (received versions
// and answers with their files and local state), the thread opened per
// review session, and the versions this user sent. Callers that change it
// hold the review store lock around load, change and save; neither function
// takes it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/engine_hooks.h"
#include "fb/store/records.h"

namespace qn::fb {

inline constexpr std::string_view kRegistryFileName = "registry.json";

enum class ItemKind { version, answer };
// ok: downloaded and last found whole; missing: not whole, still offered
// (not final: a later check or download makes it ok again); gone: not
// whole and no longer offered.
enum class LocalState { ok, missing, gone };

// One local file of a received item or of a sent version.
struct RegFile {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;  // empty: nothing to check
    std::string role;    // "package" for a received answer's package
    std::optional<std::string> item_id;
    std::optional<std::string> group_id;
};

// One received version or answer, under its item key.
struct RegEntry {
    ItemKind kind = ItemKind::version;
    std::int64_t id = 0;
    std::int64_t thread_id = 0;
    std::int64_t n = 0;
    std::string dir;
    std::vector<RegFile> files;
    base::json::Value layout;
    std::optional<std::int64_t> expires_at;
    bool server_expired = false;
    LocalState local = LocalState::ok;
    std::int64_t downloaded_at = 0;  // 0: never downloaded
};

// One committed version this user sent, under its decimal version id.
struct SentEntry {
    std::int64_t version_id = 0;
    std::int64_t thread_id = 0;
    std::int64_t n = 0;
    std::string session;
    std::vector<RegFile> files;
    std::int64_t link_id = 0;
    std::string thread_kind;
    base::json::Value layout;
    std::optional<std::string> source;
    std::optional<std::string> preset;
    std::optional<Prep> prep;  // a montage's, held until released
};

struct Registry {
    std::uint32_t v = 1;  // 1 after every load
    std::map<std::string, RegEntry> items;
    std::map<std::string, std::int64_t> session_threads;
    std::map<std::string, SentEntry> sent;
};

// ---- Keys, lookup, folders ---------------------------------------------------

// "v:<id>" or "a:<id>", the id in decimal: the one key rule of every user.
std::string item_key(ItemKind kind, std::int64_t id);
struct ItemRef {
    ItemKind kind = ItemKind::version;
    std::int64_t id = 0;
};
// The kind and id of such a key; none for any other text.
std::optional<ItemRef> parse_item_key(std::string_view key);
// The key of a sent version: its id in decimal.
std::string sent_key(std::int64_t version_id);
ItemKind item_kind(bool answer);
std::string_view kind_text(ItemKind kind);  // "version" or "answer"

// The entry under the item key of (answer?, id), or null; changes nothing.
const RegEntry* registry_find(const Registry& registry, bool answer, std::int64_t id);
RegEntry* registry_find(Registry& registry, bool answer, std::int64_t id);

// <files>/<thread_id>/v<n> for a version, .../v<n>/answer-<id> for an answer.
std::filesystem::path received_item_dir(const std::filesystem::path& files_dir, ItemKind kind,
                                        std::int64_t thread_id, std::int64_t n, std::int64_t id);

// ---- State of a received item -------------------------------------------------

// A download completed: the entry built anew from the job, its folder and
// files. The older entry's first download time and expiry are kept where
// the job brings none.
RegEntry entry_after_download(const DlJob& job, const RegEntry* older, std::string dir,
                              std::vector<RegFile> files, std::int64_t now);
// The service no longer has the item. `intact`: the entry has files and
// every one is on disk at its recorded size (files_on_disk).
RegEntry entry_after_gone(const RegEntry* older, ItemKind kind, std::int64_t id, std::int64_t thread_id,
                          std::int64_t n, bool intact);
// A check of the local files (`whole`: every file passes). ok and missing
// follow the check; gone stays gone.
LocalState local_after_check(const RegEntry& entry, bool whole);
// The inbox listed the item (a version or answer object): a differing
// integer "expires_at" replaces the entry's, "status" "expired" sets
// server_expired. Whether anything changed.
bool merge_listed_item(RegEntry& entry, const base::json::Value& listed);

// Every file exists, is not a folder and has its recorded size (an empty
// list passes). `need_files`: an empty list fails instead.
bool files_on_disk(const std::vector<RegFile>& files, bool need_files = false);

// ---- Sent versions ---------------------------------------------------------------

// The record of a committed version job (none for an answer or a job
// without its version and thread ids); `files` are where the sent files lie
// now. A montage preparation is held with an empty `out`; any other is dropped.
std::optional<SentEntry> sent_entry_from_job(const UpJob& job, std::vector<RegFile> files);
RegFile reg_file_from(const UpSrc& file, std::string path);

// The "assets" text of a preparation's snapshot object, if it has one.
std::optional<std::string> prep_assets(const std::optional<Prep>& prep);
// The "assets" texts of the held montage snapshots.
std::set<std::string> assets_in_use(const Registry& registry);
// Releases the held snapshots whose version's cached status is "answered",
// "withdrawn" or "downloaded", or that a later version of the same thread
// follows. `status` gives the cached status of (thread id, version id).
// The released records' "assets" texts, one per released record ("" when it had none).
std::vector<std::string> release_held_versions(
    Registry& registry,
    const std::function<std::optional<std::string>(std::int64_t thread_id, std::int64_t version_id)>& status);

// ---- Replies ------------------------------------------------------------------

// The "files" of a reply: one object per file with its 7 members.
base::json::Value ser_file_entries(const std::vector<RegFile>& files);
// The items map of the status reply: key to an object of all 11 members.
base::json::Value registry_items_json(const Registry& registry);
// The same of registry.json, loaded under the store lock; "disk:io" when it
// cannot be read.
base::Result<base::json::Value> registry_items_json(const std::filesystem::path& folder);
// One sent record of the queue reply: without "prep" and "layout", with "source_ok".
base::json::Value sent_queue_json(const SentEntry& entry, bool source_ok);

// ---- The file -------------------------------------------------------------------

// The registry in registry.json: the empty registry when the file is not
// there or was set aside as unparsable; "disk:io" when it cannot be read.
base::Result<Registry> load_registry(const std::filesystem::path& folder);
base::Result<void> save_registry(const std::filesystem::path& folder, const Registry& registry);

base::Result<Registry> registry_from_text(std::string_view text);
std::string registry_text(const Registry& registry);

}  // namespace qn::fb
