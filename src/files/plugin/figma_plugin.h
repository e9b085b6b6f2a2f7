#pragma once
// The rest of the design-tool bridge: `figma_read_media` hands the page one
// file the asset scope admits, whole, as Base64 (for the clipboard, up to an
// allowance), and `figma_plugin_dir` finds the plug-in's folder beside the
// program. The plug-in itself lies outside the program.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/asset_scope.h"

namespace qn::files {

namespace fs = std::filesystem;

// 24 MiB unless the page names another allowance.
inline constexpr std::uint64_t kClipboardAllowance = 24ull * 1024 * 1024;
inline constexpr std::string_view kPluginFolder = "figma-plugin";
inline constexpr std::string_view kPluginManifest = "manifest.json";
inline constexpr std::string_view kNoPluginText = "Папка плагина не найдена рядом с приложением";

struct FigmaReadMediaArgs {
    std::string path;
    std::optional<std::uint64_t> limit;
    static constexpr auto fields = std::tuple{base::field("path", &FigmaReadMediaArgs::path),
                                              base::field("limit", &FigmaReadMediaArgs::limit)};
};

// `figma_read_media` — task. The file's bytes in padded Base64. Errors: the
// bridge's scope text; "файл не читается: {system error}"; "файл {n} МБ —
// больше отведённого на буфер обмена" (n whole MiB) when the file is larger
// than the allowance, tested before a byte is read.
base::Result<std::string> figma_read_media(const AssetScopeHooks& scope, const FigmaReadMediaArgs& args);

// The program's resource folder (the folder of the executable), or the
// reason it cannot be known.
using ResourceFolder = std::function<base::Result<fs::path>()>;

// `figma_plugin_dir` — task. The "figma-plugin" folder of the resource
// folder, provided something named "manifest.json" is in it.
base::Result<std::string> figma_plugin_dir(const ResourceFolder& resources);

}  // namespace qn::files
