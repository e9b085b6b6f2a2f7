#pragma once
// `gpu_export_begin`'s body: checks that the export can take the GPU path,
// measures the clips decoded natively, chooses and tests the encoder,
// registers the job with the encoder tool for its whole life, pre-renders
// the sound, starts the export thread and waits for its start-up answer.
// Blocks its thread throughout: run it off the runtime workers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"
#include "gpuexport/export_thread.h"
#include "gpuexport/gpu_export_state.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::gpuexport {

std::string native_note(std::string text);

struct GpuExportBeginArgs {
    std::string job;
    media::ExportSpec spec;
    media::ExportClipList clips;
    std::vector<std::string> keys;
    std::optional<media::ExportAdjustList> adjust;
    std::uint32_t bits = 8;
    std::uint64_t frames = 0;
    static constexpr auto fields = std::tuple{
        base::field("job", &GpuExportBeginArgs::job),     base::field("spec", &GpuExportBeginArgs::spec),
        base::field("clips", &GpuExportBeginArgs::clips), base::field("keys", &GpuExportBeginArgs::keys),
        base::field("adjust", &GpuExportBeginArgs::adjust), base::field("bits", &GpuExportBeginArgs::bits),
        base::field("frames", &GpuExportBeginArgs::frames)};
};

// The answer, its members in this order.
struct GpuExportStarted {
    base::json::Value dims = base::json::Value::object();
    std::string encoder;
    bool fell_back = false;
    std::string note;
    std::string adapter;
    std::uint64_t frames = 0;
    static constexpr auto fields = std::tuple{
        base::field("dims", &GpuExportStarted::dims),       base::field("encoder", &GpuExportStarted::encoder),
        base::field("fell_back", &GpuExportStarted::fell_back), base::field("note", &GpuExportStarted::note),
        base::field("adapter", &GpuExportStarted::adapter), base::field("frames", &GpuExportStarted::frames)};
};

// The start's refusals before any child runs: the frame size and what the
// GPU path cannot do ("native: …", "native: two-pass").
base::Result<void> check_gpu_path(const media::ExportSpec& spec, std::string_view software_encoder, bool sequence);

// Step 8: the native clip table; "проба …", "пустой ряд {dir}" or the
// system's text (without the "native: " lead). The probes go at `priority`.
base::Result<NativeClips> measure_native_clips(const media::MediaEnv& env, const std::filesystem::path& ffprobe,
                                               const std::vector<media::ExportClip>& clips,
                                               const std::vector<std::string>& keys, base::Priority priority);

base::Result<GpuExportStarted> gpu_export_start(const media::MediaEnv& env, media::FfmpegState& ffmpeg,
                                                GpuExportState& state, GpuExportBeginArgs args,
                                                const GpuOpener& open_gpu);

}  // namespace qn::gpuexport
