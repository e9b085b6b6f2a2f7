#pragma once
// The argument lists of the light copies the editor decodes in place of a
// source: the view proxy (H.264, at most 1920 on the long side) and the
// 720-line copy (H.264, or VP9 with alpha), both tagged BT.709 limited range.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/records/probe_info.h"

namespace qn::media {

// The hardware H.264 encoders a view proxy may be made with, in order of preference.
inline constexpr std::string_view view_proxy_hw_encoders[] = {"h264_nvenc", "h264_qsv", "h264_amf",
                                                              "h264_videotoolbox"};
inline constexpr std::string_view software_h264 = "libx264";

// The base arguments of a proxy of one source file: "-i" and the path,
// after the decoder that keeps the alpha of a VP8/VP9 source with alpha.
std::vector<std::string> source_input_args(std::string_view path, const ProbeInfo& info);

// The base arguments, then the scale to at most 1920 on the long side
// converted to BT.709 ("bt709" as the input matrix of an untagged source),
// a constant rate for a variable-rate source (its own rate, else 30), the
// encoder's block (libx264's for any name it does not know), AAC sound and
// the BT.709 tags, then "-y" and the output.
std::vector<std::string> view_proxy_args(std::vector<std::string> base, const std::filesystem::path& output,
                                         const ProbeInfo& info, std::string_view encoder);

// The base arguments, then the scale to at most 720 lines, 30 frames per
// second for a variable-rate source, VP9 with alpha and Opus sound or the
// share H.264 block, then "-y" and the output. Without `untagged` colours
// are left alone: no conversion and no tags.
std::vector<std::string> small_proxy_args(std::vector<std::string> base, const std::filesystem::path& output,
                                          bool alpha, bool vfr, std::optional<bool> untagged);

}  // namespace qn::media
