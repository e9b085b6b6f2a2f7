#pragma once
// Animated clip values as encoder expressions of a filter's time variable:
// keyframe tracks as a held start value plus clipped ramps, and time maps as
// sums of slope changes. Pure; neither fails.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/records/record_fields.h"

namespace qn::media {

// Holds the first key's value before the first key, follows the straight
// lines between keys and holds the last value after them. Key times are
// moved by -offset and values multiplied by `scale`; `var` is the filter's
// time variable ("t", or "T" for geq). Nothing for an empty track.
std::optional<std::string> keyframe_track_expr(std::span<const Pair> keys, double offset, double scale,
                                               std::string_view var);

// value(τ) − value(first point) for τ = T-STARTT, continuing with the last
// slope past the last point. Nothing for fewer than two points or a flat map.
std::optional<std::string> piecewise_linear_expr(std::span<const Pair> points);

}  // namespace qn::media
