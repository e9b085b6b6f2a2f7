/*
 * Supplies the defaults behind the storage environment: each method uses the replacement set in
 * its field, or else the system clock, host name, real process id or global runtime, while logging
 * without a logger does nothing.
 */
#include "storage/env.h"

#include "base/file_io.h"
#include "base/text.h"

namespace qn::storage {

std::chrono::system_clock::time_point StorageEnv::now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

// The namespace qualifier is needed: a plain device_name() would find this method and call itself
// without end.
std::string StorageEnv::device_name() const { return device ? device() : storage::device_name(); }

std::uint32_t StorageEnv::process_id() const { return pid ? *pid : base::file_io::process_id(); }

bool StorageEnv::run_blocking(base::Task task) const {
    if (blocking) return blocking(std::move(task));
    return base::Runtime::global().spawn_blocking(std::move(task));
}

void StorageEnv::log_action(std::string_view area, std::string_view kind, std::string_view name,
                            std::optional<std::string_view> detail, std::optional<bool> ok) const {
    if (log) log(area, kind, name, detail, ok);
}

StorageEnv& storage_env() {
    static StorageEnv env;
    return env;
}

std::string device_name() {
    auto name = base::file_io::host_name();
    if (!name || name->empty() || !base::text::is_valid_utf8(*name)) return "LocalHost";
    return *name;
}

}  // namespace qn::storage
