#pragma once
// `gpu_export_end`'s body: takes the export out of the registry, tells its
// thread to finish (after raising the cancel flag on abort), waits for it,
// gives back what the start took and reports the end.
#include <optional>
#include <string>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "gpuexport/gpu_export_state.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::gpuexport {

struct GpuExportEndArgs {
    std::string job;
    std::optional<bool> abort;
    static constexpr auto fields =
        std::tuple{base::field("job", &GpuExportEndArgs::job), base::field("abort", &GpuExportEndArgs::abort)};
};

// The answer, its members in this order.
struct GpuExportFinished {
    std::string path;
    bool fell_back = false;
    std::string encoder;
    double smart = 0;
    std::string smart_note;
    std::string native;
    std::string note;
    double secs = 0;
    StageTimes times;  // for measurements; not part of the answer's text
    static constexpr auto fields = std::tuple{
        base::field("path", &GpuExportFinished::path),         base::field("fell_back", &GpuExportFinished::fell_back),
        base::field("encoder", &GpuExportFinished::encoder),   base::field("smart", &GpuExportFinished::smart),
        base::field("smart_note", &GpuExportFinished::smart_note), base::field("native", &GpuExportFinished::native),
        base::field("note", &GpuExportFinished::note),         base::field("secs", &GpuExportFinished::secs)};
};

base::Result<GpuExportFinished> gpu_export_finish(const media::MediaEnv& env, media::FfmpegState& ffmpeg,
                                                  GpuExportState& state, const GpuExportEndArgs& args);

// The shut-down's end of every running export, as an abort.
void gpu_export_abort_all(const media::MediaEnv& env, media::FfmpegState& ffmpeg, GpuExportState& state);

}  // namespace qn::gpuexport
