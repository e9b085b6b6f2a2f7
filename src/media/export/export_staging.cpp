/*
 * Gives a render a temporary place beside its target and swaps the finished output in. The order
 * is reserve(), write to output(), then publish(), or discard() when the render failed. `kept_`
 * says that nothing is left to clean up: it is set once the output is published, discarded or
 * moved to another object.
 */
#include "media/export/export_staging.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/file_io.h"
#include "base/temp_files.h"
#include "media/derived/derived_media.h"

namespace qn::media {

namespace fs = std::filesystem;

base::Result<ExportStaging> ExportStaging::reserve(const ExportTarget& target) {
    if (!target.sequence) {
        auto part = reserve_part_beside(target.final_path);
        if (!part) return std::unexpected(part.error());
        return ExportStaging(target, *part);
    }
    // create_directory returns false without an error when the name is taken, and only then is a
    // new suffix tried; a real error ends the loop at once. The folder sits beside the target, so
    // publishing is a plain rename.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path dir = target.final_path.parent_path() / ("." + target.final_path.filename().string() + "." +
                                                                base::temp_files::random_suffix() + ".part");
        std::error_code error;
        if (fs::create_directory(dir, error)) return ExportStaging(target, dir);
        if (error) return base::fail(base::os_error(error.value()).message);
    }
    return base::fail(base::os_error(EEXIST).message);
}

ExportStaging::ExportStaging(ExportStaging&& other) noexcept
    : target_(std::move(other.target_)), path_(std::move(other.path_)), kept_(other.kept_) {
    // The moved-from object must not remove the path that now belongs to the new one.
    other.kept_ = true;
}

fs::path ExportStaging::output() const { return target_.sequence ? path_ / target_.sequence_pattern : path_; }

void ExportStaging::discard() {
    if (kept_) return;
    kept_ = true;
    std::error_code error;
    if (target_.sequence) {
        fs::remove_all(path_, error);
    } else {
        base::file_io::remove_file(path_);
    }
}

base::Result<void> ExportStaging::publish() {
    if (!target_.sequence) {
        auto moved = publish_part(path_, target_.final_path);
        // Set only on success, so a part that could not be moved can still be discarded.
        if (moved) kept_ = true;
        return moved;
    }
    std::error_code error;
    std::optional<fs::path> aside;
    // A folder cannot be renamed over one that has content, so an earlier sequence first steps
    // aside: ".shot.x1.part" gives ".shot.x1.old".
    if (fs::exists(target_.final_path, error)) {
        aside = path_;
        aside->replace_extension(".old");
        if (const int e = base::file_io::rename_path(target_.final_path, *aside); e != 0) {
            return std::unexpected(base::os_error(e));
        }
    }
    if (const int e = base::file_io::rename_path(path_, target_.final_path); e != 0) {
        // Puts the earlier sequence back, so a failed publish does not cost the user the previous
        // export.
        if (aside) (void)base::file_io::rename_path(*aside, target_.final_path);
        return std::unexpected(base::os_error(e));
    }
    kept_ = true;
    // The old frames go only after the new ones are in place; a failure to remove them does not
    // fail the export.
    if (aside) fs::remove_all(*aside, error);
    return {};
}

}  // namespace qn::media
