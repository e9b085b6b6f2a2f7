/*
 * Hands the page a file's bytes and the plug-in folder's path. Reading goes from scope check to
 * file info, size test and read, and the first step that fails gives the answer.
 */
#include "files/plugin/figma_plugin.h"

#include <cerrno>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/plugin/media_server.h"

namespace qn::files {

namespace file_read = base::file_read;

namespace {

base::Error unreadable(int errnum) { return base::Error("файл не читается: " + base::os_error(errnum).message); }

}  // namespace

base::Result<std::string> figma_read_media(const AssetScopeHooks& scope, const FigmaReadMediaArgs& args) {
    if (auto allowed = check_window_media_scope(scope, args.path); !allowed) return std::unexpected(allowed.error());
    const fs::path path(args.path);
    auto info = file_read::path_info(path);
    if (!info) return std::unexpected(unreadable(info.error()));
    // A pipe or a device would hold the reading thread without end.
    if (info->kind == file_read::FileKind::other) return std::unexpected(unreadable(EINVAL));
    const std::uint64_t allowance = args.limit.value_or(kClipboardAllowance);
    // A file exactly as long as the allowance passes. The message rounds down, so one byte over 24
    // MiB reads as 24.
    if (info->size > allowance) {
        return base::fail("файл " + std::to_string(info->size / (1024 * 1024)) +
                          " МБ — больше отведённого на буфер обмена");
    }
    // The file may vanish after its info was read, so this step has its own error.
    auto bytes = base::file_io::read_all(path);
    if (!bytes) return std::unexpected(unreadable(bytes.error()));
    return base::base64::encode(*bytes);
}

base::Result<std::string> figma_plugin_dir(const ResourceFolder& resources) {
    auto folder = resources();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const fs::path plugin = *folder / kPluginFolder;
    // Looking for the manifest itself makes an empty plug-in folder count as missing.
    if (!file_read::path_info(plugin / kPluginManifest)) return base::fail(std::string(kNoPluginText));
    return base::text::to_valid_utf8(plugin.native());
}

}  // namespace qn::files
