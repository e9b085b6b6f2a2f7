#include "platform/process_info.h"

#include <unistd.h>

#include <system_error>

namespace qn::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

base::Result<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return path;
}

}  // namespace qn::platform
