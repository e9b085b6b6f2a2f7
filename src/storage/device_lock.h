#pragma once
// The device lock: .device-lock.json in the storage root names the computer
// and process that last refreshed it and when, so that a root shared between
// computers by a synchronisation service shows when it is open elsewhere. It
// is advisory: it never blocks a read or a write.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"

namespace qn::storage {

inline constexpr std::string_view kDeviceLockFileName = ".device-lock.json";
// A foreign lock refreshed less than this long ago counts as in use.
inline constexpr std::chrono::seconds kLockFreshness{120};

struct DeviceLock {
    std::string device;
    std::string updated_at;  // as stored, whether or not it parses as a time
    std::uint32_t pid = 0;
    bool operator==(const DeviceLock&) const = default;
    static constexpr auto fields = std::tuple{field("device", &DeviceLock::device),
                                              field("updatedAt", &DeviceLock::updated_at),
                                              field("pid", &DeviceLock::pid)};
};

// {"device":…,"updatedAt":…,"pid":…}, compact, in this order.
std::string device_lock_text(const DeviceLock& lock);
// `device` and `updatedAt` texts required, `pid` (u32) optional as 0, other
// members ignored; anything else, also a repeated member, gives none.
std::optional<DeviceLock> parse_device_lock(std::string_view text);

// The lock in `root`, or none when the file is missing or unusable.
std::optional<DeviceLock> read_device_lock(const std::filesystem::path& root);
// Writes this process's lock into `root` with the current time.
base::Result<void> write_device_lock_at(const StorageEnv& env, const std::filesystem::path& root);
// The same into the recorded root; "storage root not set" without one.
base::Result<void> write_device_lock(const StorageEnv& env);

// A lock that another computer refreshed less than 120 s before `now` (a
// lock dated ahead of `now` counts as fresh). The computer names are
// compared byte for byte; the process id is not looked at. A lock whose time
// does not parse is never foreign.
bool is_foreign_lock(const DeviceLock& lock, std::string_view own_device, std::chrono::system_clock::time_point now);

// For the shut-down: removes the lock when it names this computer and this
// process; any other lock stays. True when a file was removed.
bool release_device_lock(const StorageEnv& env);

// ---- Commands (all task commands, no arguments) ------------------------

// `touch_device_lock`: null, or "storage root not set", or atomic_write's text.
base::Result<void> touch_device_lock(const StorageEnv& env);
base::Result<void> touch_device_lock();
// `get_device_lock`: the lock of the recorded root or null. Never fails.
std::optional<DeviceLock> get_device_lock(const StorageEnv& env);
std::optional<DeviceLock> get_device_lock();
// `check_foreign_lock`: the lock when it is foreign, else null. Never fails.
std::optional<DeviceLock> check_foreign_lock(const StorageEnv& env);
std::optional<DeviceLock> check_foreign_lock();

}  // namespace qn::storage
