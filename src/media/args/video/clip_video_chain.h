#pragma once
// The video chain of one clip in full mode: retimed, brought to the export
// rate, fitted, scaled, flipped, rotated, made transparent, faded and moved
// to its start, ending with "[v{i}]". Pure text; nothing fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/args/export_build.h"

namespace qn::media {

// The clip's effect texts as they stand in its chain: the room pad, the
// fx_pre chain and the fx chain (each empty or ending with ",").
struct ClipEffectTexts {
    std::string room;
    std::string pre_fx;
    std::string fx;
};

// The simple form is one statement in `first`; the full form leaves the
// matte stage between `first` and `second`.
struct ClipVideoChain {
    std::string first;
    std::string second;
};

// The scale filter of a clip: static factors sx, sy (6 decimals) or the
// scale expressions, divided by the supersampling factor `n` when it is 2 or
// more; `flags` is appended as it is.
std::string clip_scale_filter(const std::optional<std::string>& scale, const std::optional<std::string>& scale_y,
                              double sx, double sy, std::string_view flags, std::uint32_t n);

// Appends the remap statements of clip i when it has any, and gives its chain
// in the simple or the full form.
ClipVideoChain clip_video_chain(ExportBuild& b, std::size_t i, const ClipEffectTexts& effects, bool full);

}  // namespace qn::media
