/*
 * Wraps the environment's optional hooks so that callers need not test them: an unset hook becomes
 * none or an error, and an unset or throwing sink is passed over. It also creates the private
 * temporary folder.
 */
#include "media/encoder/media_env.h"

#include <system_error>

#include "base/file_io.h"

namespace qn::media {

std::optional<std::filesystem::path> MediaEnv::ask(const FolderHook& hook) {
    if (!hook) return std::nullopt;
    return hook();
}

base::Result<std::filesystem::path> MediaEnv::temporary_folder() const {
    if (!temp_dir) return base::fail("нет папки для временных файлов");
    return temp_dir();
}

void MediaEnv::send(const std::string& name, const std::string& payload_json) const {
    if (!emit) return;
    try {
        emit(name, payload_json);
    } catch (...) {
        // Events are advisory: a lost one never stops the work.
    }
}

MediaEnv& media_env() {
    // The construction is thread-safe, but later changes to the fields take no lock here, so they
    // belong before other threads use the environment.
    static MediaEnv env;
    return env;
}

base::Result<std::filesystem::path> make_private_temp_dir(const std::optional<std::filesystem::path>& runtime_dir,
                                                          const std::string& name) {
    if (runtime_dir) {
        const auto folder = *runtime_dir / name;
        // A failure here is not returned; it falls through to a new folder in the system's
        // temporary directory.
        if (base::file_io::make_private_folder(folder) == 0) return folder;
    }
    std::error_code error;
    const auto system = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(base::os_error(error.value()));
    auto made = base::file_io::make_temp_folder(system, name + "-");
    if (!made) return std::unexpected(base::os_error(made.error()));
    return *made;
}

}  // namespace qn::media
