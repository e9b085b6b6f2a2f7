#include "files/media_library.h"

#include <string>
#include <system_error>

#include "files/file_index.h"
#include "storage/storage.h"

namespace qn::files {

namespace fs = std::filesystem;

base::Result<fs::path> files_area_folder(const std::optional<fs::path>& storage_root, std::string_view name) {
    if (!storage_root) return base::fail(std::string(storage::kNoRootText));
    fs::path folder = *storage_root / kFilesFolder / name;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return folder;
}

base::Result<fs::path> media_dir(const std::optional<fs::path>& storage_root) {
    return files_area_folder(storage_root, kMediaFolder);
}

base::Result<fs::path> media_dir(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    return media_dir(std::optional<fs::path>(*root));
}

}  // namespace qn::files
