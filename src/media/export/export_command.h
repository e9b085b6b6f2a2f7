#pragma once
// `ffmpeg_export`: the interface's export of an edited timeline into the
// export folder of the storage root, and the count of exports running that
// the review side waits on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/export/export_job.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

inline constexpr std::string_view storage_root_not_set = "storage root not set";

struct FfmpegExportArgs {
    std::string job;
    ExportSpec spec;
    ExportClipList clips;
    std::optional<ExportAdjustList> adjust;  // missing: no adjustment layers
    static constexpr auto fields =
        std::tuple{base::field("job", &FfmpegExportArgs::job), base::field("spec", &FfmpegExportArgs::spec),
                   base::field("clips", &FfmpegExportArgs::clips), base::field("adjust", &FfmpegExportArgs::adjust)};
};

// The answer, its members in this order; `smart` null when not finite.
struct FfmpegExportAnswer {
    std::string path;
    bool fell_back = false;
    std::string encoder;
    std::optional<double> smart;
    std::string smart_note;
    static constexpr auto fields = std::tuple{
        base::field("path", &FfmpegExportAnswer::path), base::field("fell_back", &FfmpegExportAnswer::fell_back),
        base::field("encoder", &FfmpegExportAnswer::encoder), base::field("smart", &FfmpegExportAnswer::smart),
        base::field("smart_note", &FfmpegExportAnswer::smart_note)};
};
FfmpegExportAnswer export_answer(const ExportResult& result);

// The export folder of a storage root: files/_export.
std::filesystem::path export_folder_of(const std::filesystem::path& root);

// Exports running now: raised for the whole of every body, on every way out.
std::size_t exports_running();
// The busy check of the review side: an export is running.
bool exports_busy();

// Blocks until the export ended; run it off the runtime workers.
base::Result<ExportResult> ffmpeg_export_body(const MediaEnv& env, FfmpegState& state, FfmpegExportArgs args);
base::Result<FfmpegExportAnswer> ffmpeg_export(const MediaEnv& env, FfmpegState& state, const FfmpegExportArgs& args);

}  // namespace qn::media
