/*
 * Keeps the time of the last save in a one-member JSON file, replaced through atomic_write and
 * read back as plain text. Each failure on the read side ends as an empty optional, so callers
 * cannot tell a missing file from a broken one.
 */
#include "storage/sync_meta.h"

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "storage/atomic.h"
#include "storage/storage.h"

namespace qn::storage {

base::Result<void> write_sync_meta(const std::filesystem::path& folder, std::optional<std::string_view> stamp) {
    base::json::Record meta = base::json::Record::object();
    meta["lastSavedAt"] = stamp ? base::json::Record(std::string(*stamp)) : base::json::Record(nullptr);
    return atomic_write(folder / kSyncMetaFileName, base::json::write(meta));
}

std::optional<std::string> read_sync_meta(const std::filesystem::path& folder) {
    auto text = base::file_io::read_all(folder / kSyncMetaFileName);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    auto value = base::json::parse(*text);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("lastSavedAt");
    // The null that write_sync_meta stores for an absent stamp is not a string, so it comes back
    // as none.
    if (it == value->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> get_local_saved_at(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return std::nullopt;
    return read_sync_meta(*root);
}

std::optional<std::string> get_local_saved_at() { return get_local_saved_at(storage_env()); }

}  // namespace qn::storage
