#pragma once
// The body of a running GPU export: takes the channel's messages in order,
// uploads and drops sources, renders each frame with one in flight, hands
// the previous frame to the encoder and reports progress about four times
// a second. A cancel ends it with "cancelled" within a tenth of a second.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "gpuexport/encoder_proc.h"
#include "gpuexport/export_plan.h"
#include "media/encoder/media_env.h"

namespace qn::gpuexport {

inline constexpr std::chrono::milliseconds cancel_watch{100};
inline constexpr std::chrono::milliseconds progress_every{250};
inline constexpr std::string_view frames_stopped_error = "кадры перестали приходить";

struct RenderLoop {
    MessageReceiver& messages;
    const media::MediaEnv& env;
    std::string job;
    std::string encoder;
    std::uint64_t total = 0;  // planned frames; 0: unknown
    std::stop_token cancel;
    std::uint64_t rendered = 0;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
};

// 0.03 + 0.97 × min(rendered / total, 1); −1 when total is 0.
double render_progress_ratio(std::uint64_t rendered, std::uint64_t total);

base::Result<void> gpu_export_render_loop(RenderLoop& loop, ExportRenderContext& context, EncoderProc& encoder);

}  // namespace qn::gpuexport
