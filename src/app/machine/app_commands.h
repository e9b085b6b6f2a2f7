#pragma once
// Small questions of the page about the machine and the desktop: the spell
// checker, the notices file, which paths are files, the title bar's double
// click, the starting places for file pickers and a pasted image file.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "base/json.h"

namespace qn::app {

inline constexpr std::string_view notices_file_name = "THIRD-PARTY-NOTICES.txt";
inline constexpr std::string_view notices_missing = "Файл сведений о сторонних компонентах не найден рядом с приложением";
inline constexpr std::string_view not_an_image = "not an image file";

struct LangArgs {
    std::string lang;
    static constexpr auto fields = std::tuple{arg("lang", &LangArgs::lang)};
};

struct PathsArgs {
    std::vector<std::string> paths;
    static constexpr auto fields = std::tuple{arg("paths", &PathsArgs::paths)};
};

struct PathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &PathArgs::path)};
};

// `spellcheck_supported`: false only when the checker says it has no
// dictionary for the tag.
bool spellcheck_supported(const LangArgs& args);

// The folder that holds the running executable.
base::Result<std::filesystem::path> resource_folder();

// `notices_path`: the notices file beside the executable.
base::Result<std::string> notices_path(const std::function<base::Result<std::filesystem::path>()>& folder = resource_folder);

// `paths_exist`: one flag per path, true for an existing file (links followed).
std::vector<bool> paths_exist(const PathsArgs& args);

// `titlebar_double_click_action`.
inline std::string titlebar_double_click_action() { return "maximize"; }

// The storage root when one is chosen (the storage subsystem's reader).
using StorageRootReader = std::function<std::optional<std::filesystem::path>()>;

// `disk_places`: {storage, desktop, downloads, home, drives}.
base::json::Record disk_places(const StorageRootReader& storage_root);

// The lower-case extension of the last component, none for "x", ".png" or
// a name whose extension is not UTF-8.
std::optional<std::string> image_extension(const std::filesystem::path& path);

// `read_clipboard_image_file`: the bytes of a png, jpg, jpeg, gif, bmp or
// webp file in standard Base64.
base::Result<std::string> read_clipboard_image_file(const PathArgs& args);

}  // namespace qn::app
