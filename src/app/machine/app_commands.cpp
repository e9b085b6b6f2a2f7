/*
 * Answers the page's questions about files, folders and the spell checker, mostly by asking the
 * platform layer and the file system. Paths are turned into valid UTF-8 before they go into an
 * answer. Listing commands absorb failures as null, false or a left-out entry, while the notices
 * and clipboard commands return an error for the page to show.
 */
#include "app/machine/app_commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/base64.h"
#include "base/path_arg.h"
#include "base/text.h"
#include "platform/known_folders.h"
#include "platform/process_info.h"
#include "platform/spellcheck.h"

namespace qn::app {

namespace {

base::json::Record path_or_null(const std::optional<std::filesystem::path>& path) {
    if (!path) return nullptr;
    return base::text::to_valid_utf8(path->string());
}

}  // namespace

bool spellcheck_supported(const LangArgs& args) { return platform::spellcheck_supported(args.lang); }

base::Result<std::filesystem::path> resource_folder() {
    auto exe = platform::executable_path();
    if (!exe) return std::unexpected(exe.error());
    return exe->parent_path();
}

base::Result<std::string> notices_path(const std::function<base::Result<std::filesystem::path>()>& folder) {
    auto dir = folder();
    if (!dir) return std::unexpected(dir.error());
    const auto path = *dir / notices_file_name;
    std::error_code error;
    // The error_code form keeps a failed lookup from throwing; an absent file and one that cannot
    // be examined give the same message.
    if (!std::filesystem::exists(std::filesystem::status(path, error)) || error) {
        return base::fail(std::string(notices_missing));
    }
    return base::text::to_valid_utf8(path.string());
}

std::vector<bool> paths_exist(const PathsArgs& args) {
    std::vector<bool> out;
    out.reserve(args.paths.size());
    for (const auto& path : args.paths) {
        std::error_code error;
        // Tests run left to right: an empty path or one holding a NUL never reaches the file
        // system, where the name would end at the NUL. `error` is read only after the lookup has
        // set it. A folder gives false.
        out.push_back(!path.empty() && !base::holds_nul(path) && std::filesystem::is_regular_file(path, error) &&
                      !error);
    }
    return out;
}

base::json::Record disk_places(const StorageRootReader& storage_root) {
    const auto folders = platform::known_folders();
    base::json::Record answer = base::json::Record::object();
    // An empty reader is treated like a reader with no root chosen: the answer is null.
    answer["storage"] = path_or_null(storage_root ? storage_root() : std::nullopt);
    answer["desktop"] = path_or_null(folders.desktop);
    answer["downloads"] = path_or_null(folders.downloads);
    answer["home"] = path_or_null(folders.home);
    base::json::Record drives = base::json::Record::array();
    for (const auto& volume : platform::mounted_volumes()) {
        std::error_code error;
        // A volume that is not a directory, or cannot be examined, is left out of the list.
        if (std::filesystem::is_directory(volume, error)) drives.push_back(base::text::to_valid_utf8(volume));
    }
    answer["drives"] = std::move(drives);
    return answer;
}

std::optional<std::string> image_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension. "photo.old.PNG" gives "png", and
    // "photo." gives an empty string, which matches no image type.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    if (!base::text::is_valid_utf8(extension)) return std::nullopt;
    return base::text::lowercase(extension);
}

base::Result<std::string> read_clipboard_image_file(const PathArgs& args) {
    static constexpr std::array<std::string_view, 6> images{"png", "jpg", "jpeg", "gif", "bmp", "webp"};
    // Must come before the extension test: "a.txt", a NUL and ".png" together would pass as a png,
    // yet opening would stop at the NUL and read "a.txt".
    if (auto clean = base::refuse_nul(args.path); !clean) return std::unexpected(clean.error());
    const auto extension = image_extension(args.path);
    if (!extension || std::find(images.begin(), images.end(), *extension) == images.end()) {
        return base::fail(std::string(not_an_image));
    }
    // Cleared so that an error left by an earlier call is not reported as this one's; if opening
    // fails without setting it, ENOENT is used.
    errno = 0;
    std::ifstream in(args.path, std::ios::binary);
    if (!in) return std::unexpected(base::os_error(errno != 0 ? errno : ENOENT));
    std::ostringstream bytes;
    // For an empty file this sets the fail flag on `bytes`, not on `in`, so it is not taken for a
    // read error.
    bytes << in.rdbuf();
    if (in.bad()) return std::unexpected(base::os_error(errno != 0 ? errno : EIO));
    return base::base64::encode(bytes.str());
}

}  // namespace qn::app
