#pragma once
// The native clip feed: fills the compositor's source textures with the
// pictures of natively decoded clips, one decoder per clip, opened at the
// clip's first use and kept until the export's context goes. At that first
// use the colour calibration decides whether ffmpeg hands the clip over as
// RGBA or as planar YUV for the GPU's converter: YUV only when exactly one
// conversion setting reproduces ffmpeg's own RGBA of the first frame byte
// for byte, so both forms export the same picture.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "gpuexport/clip_decoder.h"
#include "gpuexport/export_plan.h"

namespace qn::gpuexport {

// The source handle of the calibration's scratch texture.
inline constexpr std::uint32_t calibration_handle = 2147352577;  // 0x7FFE0001
inline constexpr std::chrono::seconds colour_probe_bound{60};

// The clip's frame for export frame n: 0 for a still, else n minus its
// start in frames (rounded half away from zero, saturated).
std::int64_t native_frame_index(const media::ExportClip& clip, std::int64_t n, double fps);

// The colour probe's answer (one stream) read.
StreamColors parse_stream_colors(std::string_view json);
// The colours of the first picture stream in a report of all streams.
StreamColors first_picture_colors(const base::json::Value& report);
// ffprobe's arguments for the colours of the first picture stream of `path`.
std::vector<std::string> clip_colors_args(const std::string& path);
// ffprobe on the clip's source at `priority` within colour_probe_bound;
// empty when it cannot start, overruns or answers no JSON.
StreamColors probe_clip_colors(const std::filesystem::path& ffprobe, const std::string& path,
                               base::Priority priority = base::Priority::below_normal);

// A clip that takes the RGBA form without asking ffprobe: a still, an image
// sequence, an untagged clip with frame blending, a time remap, and a
// picture of odd width or height (ffmpeg converts those by another route).
bool rgba_without_probe(const NativeClip& clip);

// The settings worth trying, in order; none: the RGBA form.
struct Candidates {
    bool full = false;
    std::vector<std::uint32_t> matrices;
};
std::optional<Candidates> calibration_candidates(const media::ExportClip& clip, const StreamColors& colors);

// The first frame of the clip in `mode` from a decoder of its own; none on any failure.
std::optional<FrameBuffer> decoder_start(const std::filesystem::path& ffmpeg, const NativeClip& clip, double fps,
                                         const DecodeMode& mode);

// The YUV mode of the one candidate whose conversion of `probe` equals
// `reference`; the RGBA form when none or several do. The scratch source
// is gone afterwards.
DecodeMode calibrate(ExportRenderContext& context, const NativeClip& clip, const Candidates& candidates,
                     const FrameBuffer& reference, const FrameBuffer& probe);

// The clip's decoder at its first use, its form chosen: the reference
// (RGBA) and probe (YUV) decoders start before the colours are looked at
// (the start's measure, else ffprobe), and the winner goes on from its
// first frame, so no third child starts.
// "декодер: …" when the RGBA decoder cannot start.
base::Result<ClipDecoder> open_native_decoder(ExportRenderContext& context, const NativeClip& clip);

// The whole choice at a clip's first use.
DecodeMode choose_decode_mode(ExportRenderContext& context, const NativeClip& clip);

// A source's pixels into its texture: RGBA uploaded as they are, 4:2:0
// planes through the GPU's converter into an 8-bit texture.
base::Result<void> put_source(ExportRenderContext& context, std::uint32_t handle, std::uint32_t w, std::uint32_t h,
                              std::span<const std::uint8_t> pixels, const DecodeMode& form);

// The feed the render loop calls for each (handle, clip key) of a frame.
base::Result<void> native_clip_feed(ExportRenderContext& context, std::int64_t n, std::uint32_t handle,
                                    const std::string& key);

}  // namespace qn::gpuexport
