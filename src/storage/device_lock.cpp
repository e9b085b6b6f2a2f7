/*
 * Writes, reads, judges and removes the small JSON file that tells which computer and process last
 * refreshed the storage root. Refreshing overwrites the file without looking at the lock already
 * there. Readers parse it strictly, so a missing file and an unusable one both appear as no lock.
 * The foreign check weighs the device name and age, while release also compares the process id.
 * The caller has to refresh more often than the freshness limit for its lock to keep counting as
 * in use elsewhere.
 */
#include "storage/device_lock.h"

#include <limits>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"
#include "storage/storage.h"

namespace qn::storage {

namespace fs = std::filesystem;

std::string device_lock_text(const DeviceLock& lock) {
    base::json::Record out = base::json::Record::object();
    out["device"] = lock.device;
    out["updatedAt"] = lock.updated_at;
    out["pid"] = lock.pid;
    return base::json::write(out);
}

std::optional<DeviceLock> parse_device_lock(std::string_view text) {
    if (!base::text::is_valid_utf8(text)) return std::nullopt;
    auto value = base::json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto device = value->find("device");
    auto updated = value->find("updatedAt");
    if (device == value->end() || !device->is_string() || updated == value->end() || !updated->is_string()) {
        return std::nullopt;
    }
    DeviceLock lock{device->get<std::string>(), updated->get<std::string>(), 0};
    if (auto pid = value->find("pid"); pid != value->end()) {
        // A missing pid stays 0, but one that is present and negative, fractional, null or above
        // 4294967295 rejects the whole lock. The range check precedes the cast, which would
        // otherwise wrap 4294967296 to 0.
        if (!pid->is_number_unsigned() || pid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        lock.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
    }
    return lock;
}

std::optional<DeviceLock> read_device_lock(const fs::path& root) {
    auto text = base::file_io::read_all(root / kDeviceLockFileName);
    if (!text) return std::nullopt;
    return parse_device_lock(*text);
}

base::Result<void> write_device_lock_at(const StorageEnv& env, const fs::path& root) {
    DeviceLock lock{env.device_name(), base::timefmt::rfc3339_utc(env.now()), env.process_id()};
    return atomic_write(root / kDeviceLockFileName, device_lock_text(lock));
}

base::Result<void> write_device_lock(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    return write_device_lock_at(env, *root);
}

bool is_foreign_lock(const DeviceLock& lock, std::string_view own_device, std::chrono::system_clock::time_point now) {
    // Another process on the same computer is not foreign, whatever its pid or the age of its
    // lock.
    if (lock.device == own_device) return false;
    auto updated = base::timefmt::parse_rfc3339(lock.updated_at);
    if (!updated) return false;
    // Whole seconds, truncated towards zero: a lock from the future is fresh.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *updated);
    // An age of 119.9 s truncates to 119 and is fresh, while exactly 120 s is not; a lock dated 30
    // s ahead gives -30 and is fresh too.
    return age < kLockFreshness;
}

bool release_device_lock(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return false;
    auto lock = read_device_lock(*root);
    // The pid matters here: if a second process on this computer has since refreshed the lock, the
    // file is now its own and must stay when this one shuts down.
    if (!lock || lock->device != env.device_name() || lock->pid != env.process_id()) return false;
    std::error_code ec;
    // With the error code passed in, a failed removal or a file already gone gives false instead
    // of throwing.
    return fs::remove(fs::path(*root) / kDeviceLockFileName, ec);
}

base::Result<void> touch_device_lock(const StorageEnv& env) { return write_device_lock(env); }
base::Result<void> touch_device_lock() { return touch_device_lock(storage_env()); }

std::optional<DeviceLock> get_device_lock(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return std::nullopt;
    return read_device_lock(*root);
}
std::optional<DeviceLock> get_device_lock() { return get_device_lock(storage_env()); }

std::optional<DeviceLock> check_foreign_lock(const StorageEnv& env) {
    auto lock = get_device_lock(env);
    if (!lock || !is_foreign_lock(*lock, env.device_name(), env.now())) return std::nullopt;
    return lock;
}
std::optional<DeviceLock> check_foreign_lock() { return check_foreign_lock(storage_env()); }

}  // namespace qn::storage
