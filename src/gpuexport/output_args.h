#pragma once
// What the GPU export's encoder receives and produces: the pixel format of
// the raw frames on its pipe (with the read-back kind that lays them out)
// and the output half of its argument list. Pure; none fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/out_kind.h"
#include "media/records/export_spec.h"

namespace qn::gpuexport {

using Texts = std::vector<std::string>;

// Whether the encoder's output is 8-bit "yuv420p" (what the GPU can hand it as is).
bool encodes_yuv420p(const media::ExportSpec& spec, std::string_view encoder);

// EXR: planar floats, with alpha only when asked; 16 or 32 bits: RGBA
// 16-bit; a "yuv420p" output of a size the planes pack in: those planes,
// when the encoder is known; otherwise RGBA bytes.
std::pair<render::ReadbackKind, std::string> readback_pix_fmt(std::uint32_t bits, const media::ExportSpec& spec,
                                                              std::string_view encoder = {});

// "-map", the map and the audio arguments; nothing without a map.
void push_map_arg(const std::optional<std::string>& audio_map, const std::optional<Texts>& audio_args, Texts& out);

// Colour tags, audio, timecode, duration, the video codec and its options,
// the output pixel format, container flags, "-y" and the output.
Texts gpu_output_codec_args(const media::ExportSpec& spec, std::string_view encoder,
                            const std::optional<std::string>& audio_map, const std::optional<Texts>& audio_args,
                            std::uint32_t bits, std::string_view output);

}  // namespace qn::gpuexport
