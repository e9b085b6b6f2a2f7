/*
 * Writes pictures into the export folder and gives a written one a second name. Both commands pass
 * their names through the same sanitiser, so the name given to save_export_image can be given
 * unchanged to link_export_image as its source. Only saving creates the folder; linking relies on
 * the source already being there.
 */
#include "files/pictures/export_images.h"

#include <system_error>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/sanitize.h"
#include "storage/atomic.h"

namespace qn::files {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

fs::path export_dir(const fs::path& files) { return files / kExportFolder; }

base::Result<std::string> export_image_bytes(std::string_view base64_data) {
    // In "data:image/png;base64,iVBO" this leaves "iVBO". Base64 itself has no comma, so bare text
    // passes whole.
    if (const std::size_t comma = base64_data.find(','); comma != std::string_view::npos) {
        base64_data.remove_prefix(comma + 1);
    }
    auto bytes = base::base64::decode(base::text::trim_unicode(base64_data));
    if (!bytes) return base::fail(std::string(kUndecodableImageText) + bytes.error().message);
    return std::move(*bytes);
}

base::Result<std::string> save_export_image(const storage::StorageEnv& env, const SaveExportImageArgs& args) {
    auto files = files_path(env);
    if (!files) return std::unexpected(std::move(files.error()));
    const fs::path folder = export_dir(*files);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    auto bytes = export_image_bytes(args.base64_data);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Names that clean to the same text share one file, and the later save wins.
    const fs::path target = folder / sanitize_file_name(args.name);
    if (auto written = storage::atomic_write(target, *bytes); !written) return std::unexpected(written.error());
    return base::text::to_valid_utf8(target.native());
}

base::Result<std::string> link_export_image(const storage::StorageEnv& env, const LinkExportImageArgs& args) {
    auto files = files_path(env);
    if (!files) return std::unexpected(std::move(files.error()));
    const fs::path folder = export_dir(*files);
    const fs::path source = folder / sanitize_file_name(args.from);
    const fs::path target = folder / sanitize_file_name(args.to);
    auto info = file_read::path_info(source);
    if (!info || info->kind != file_read::FileKind::regular) {
        return base::fail(std::string(kNoSourceFrameText) + base::text::to_valid_utf8(source.native()));
    }
    // Deleting the target first would delete the source itself.
    if (source == target) return base::text::to_valid_utf8(target.native());
    (void)file_io::unlink_file(target);
    // A hard link cannot take a name that exists, hence the unlink before it. That result is
    // ignored, since the target is often simply absent; whatever keeps the link from being made,
    // the copy is tried next.
    if (file_io::hard_link(source, target) != 0) {
        auto copied = copy_file_job(source, target);
        if (!copied) return std::unexpected(std::move(copied.error()));
    }
    return base::text::to_valid_utf8(target.native());
}

}  // namespace qn::files
