#pragma once
// Whether a timeline is a plain sequence of untouched video clips, which the
// export makes by plain concatenation instead of per-clip compositing.
#include <cstddef>

#include "media/args/export_build.h"

namespace qn::media {

// The video clips' indices sorted by `at` (stable) when every video clip is
// untouched and none starts before the previous one ends (half a frame of
// overlap allowed); none with adjustment layers, transparency, an image
// sequence or a nested output, a clip of another kind, or no video clip.
PlainOrder plain_clip_order(const ExportSpec& spec, const std::vector<ExportClip>& clips, std::size_t adjust_count);

}  // namespace qn::media
