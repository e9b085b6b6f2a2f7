/*
 * Asks the kernel for the process id and the path of the running program, and swaps the program
 * image in place, returning system failures as base errors.
 */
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

base::Error replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null, the extra one counted in the reserve.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv fails, since a successful call does not return.
    return base::last_os_error();
}

}  // namespace qn::platform
