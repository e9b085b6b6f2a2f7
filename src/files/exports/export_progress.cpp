/*
 * Builds and sends the progress event of a running export and supplies the two values its callers
 * derive from a source path, the display name and the size.
 */
#include "files/exports/export_progress.h"

#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "files/path_args.h"

namespace qn::files {

std::string progress_file_name(const std::string& src) {
    return base::text::to_valid_utf8(std::filesystem::path(src).filename().string());
}

void emit_export_progress(const Emitter& emit, const ExportProgress& progress) {
    // An empty emitter is allowed and means nobody listens.
    if (!emit) return;
    try {
        base::json::Record payload = base::json::Record::object();
        payload["job"] = progress.job;
        payload["file"] = progress.file;
        payload["done"] = progress.done;
        payload["total"] = progress.total;
        payload["bytes"] = progress.bytes;
        payload["total_bytes"] = progress.total_bytes;
        emit(std::string(kExportProgressEvent), base::json::write(payload));
    } catch (...) {
        // Progress is advisory: a lost event must not stop the work.
    }
}

// An unreadable source adds 0, so a caller can sum sizes without stopping; the later copy attempt
// brings the error to light.
std::uint64_t source_size(const std::string& src) {
    if (holds_nul(src)) return 0;
    auto info = base::file_read::path_info(src);
    return info ? info->size : 0;
}

}  // namespace qn::files
