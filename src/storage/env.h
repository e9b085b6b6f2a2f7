#pragma once
// What the storage commands need from the layers above them and from the
// machine, gathered so that tests can give their own. The start-up fills the
// process-wide one once, before the first command.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/runtime.h"

namespace qn::storage {

struct StorageEnv {
    // The settings folder that holds config.json; none when it is unknown.
    std::function<std::optional<std::filesystem::path>()> settings_dir;
    // Opens a folder, with everything below it, to the web view's asset
    // protocol. Empty: nothing to open it to.
    std::function<base::Result<void>(const std::filesystem::path&)> allow_scope;
    // Appends to the action log (area, kind, name, detail, ok). Empty: no log.
    std::function<void(std::string_view, std::string_view, std::string_view, std::optional<std::string_view>,
                       std::optional<bool>)>
        log;
    // Runs file work off the command's worker; false when it was refused
    // (the runtime is shutting down). Empty: the global runtime's blocking pool.
    std::function<bool(base::Task)> blocking;
    // Wall clock for save stamps, conflict copies and lock ages. Empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    // This computer's name as the device lock records it. Empty: device_name().
    std::function<std::string()> device;
    // This process's id as the device lock records it. None: the real one.
    std::optional<std::uint32_t> pid;

    std::chrono::system_clock::time_point now() const;
    std::string device_name() const;
    std::uint32_t process_id() const;
    bool run_blocking(base::Task task) const;
    void log_action(std::string_view area, std::string_view kind, std::string_view name,
                    std::optional<std::string_view> detail, std::optional<bool> ok) const;
};

// The process-wide environment of the storage commands.
StorageEnv& storage_env();

// The host name; "LocalHost" when it cannot be read or is not UTF-8.
std::string device_name();

}  // namespace qn::storage
