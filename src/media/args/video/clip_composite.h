#pragma once
// Full mode's middle for one video clip: its effect spans, matte and opacity
// masks, the feeds of limited adjustment layers, track mattes, and the
// overlay or blend onto the current picture "o{i}". Pure text; nothing fails.
#include <cstddef>

#include "media/args/export_build.h"

namespace qn::media {

// Per clip: how many clips use it as their track matte, and which copy of
// its source each user takes. Once, before the clip loop.
void count_track_matte_uses(ExportBuild& b);

// Clip i's chain, masks and compositing; the adjustments at its position
// follow separately.
void composite_video_clip(ExportBuild& b, std::size_t i);

}  // namespace qn::media
