/*
 * Turns the interface's export arguments into a call of the export job and its result into the
 * interface's answer. The storage root is looked up first, since the output folder hangs on it,
 * and a process-wide counter is raised around the whole body so that others can ask whether an
 * export is running.
 */
#include "media/export/export_command.h"

#include <atomic>
#include <cmath>

#include "files/pictures/export_images.h"

namespace qn::media {

namespace {

std::atomic<std::size_t> running{0};

// Holds the count raised for its scope, whatever way the scope is left.
class RunningExport {
public:
    RunningExport() { running.fetch_add(1); }
    ~RunningExport() { running.fetch_sub(1); }
    // A copy would lower the count without having raised it; the unsigned counter would wrap below
    // zero and exports_busy() would stay true.
    RunningExport(const RunningExport&) = delete;
    RunningExport& operator=(const RunningExport&) = delete;
};

}  // namespace

FfmpegExportAnswer export_answer(const ExportResult& result) {
    return FfmpegExportAnswer{result.path, result.fell_back, result.encoder,
                              std::isfinite(result.smart) ? std::optional<double>(result.smart) : std::nullopt,
                              result.smart_note};
}

std::filesystem::path export_folder_of(const std::filesystem::path& root) { return files::export_dir(root / "files"); }

std::size_t exports_running() { return running.load(); }

bool exports_busy() { return exports_running() != 0; }

base::Result<ExportResult> ffmpeg_export_body(const MediaEnv& env, FfmpegState& state, FfmpegExportArgs args) {
    const RunningExport counted;
    const auto root = MediaEnv::ask(env.storage_root);
    if (!root) return base::fail(std::string(storage_root_not_set));
    // `args` is this function's own copy, so its layers can be moved out and the job may change
    // the clips in place.
    const std::vector<ExportAdjust> adjust = args.adjust ? std::move(args.adjust->items) : std::vector<ExportAdjust>{};
    return run_export_job(env, state, args.job, args.spec, args.clips.items, adjust, export_folder_of(*root));
}

base::Result<FfmpegExportAnswer> ffmpeg_export(const MediaEnv& env, FfmpegState& state, const FfmpegExportArgs& args) {
    auto result = ffmpeg_export_body(env, state, args);
    if (!result) return std::unexpected(result.error());
    return export_answer(*result);
}

}  // namespace qn::media
