#pragma once
// The encoder settings block of general video outputs: quality or bit-rate
// control, the NVENC preset of plain runs, profile, keyframe interval and
// pixel format. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/records/export_spec.h"

namespace qn::media {

// "cbr", or "vbr"/"vbr2" with a peak of `maxrate` when it is not below the
// bit rate, else one and a half times the bit rate.
std::vector<std::string> rate_control_args(std::string_view encoder, std::string_view mode, std::uint32_t kbps,
                                           std::optional<std::uint32_t> maxrate);

std::vector<std::string> encoder_settings_args(const ExportSpec& spec, std::string_view encoder, bool plain);

}  // namespace qn::media
