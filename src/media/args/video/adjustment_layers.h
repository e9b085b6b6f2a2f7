#pragma once
// Adjustment layers: an effect text over the picture below it in a time
// window, cut by its matte, or over the listed clips alone. Pure text.
#include <cstddef>

#include "media/args/export_build.h"

namespace qn::media {

// Applies, from the cursor on and in list order, every adjustment whose
// `after` is `p`; stops at the first other one. Moves the current picture to
// "adj{a}" for each applied layer.
void apply_adjustments(ExportBuild& b, std::size_t p);

}  // namespace qn::media
