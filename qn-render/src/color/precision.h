#pragma once
// The working precision of a frame: the format of its working targets and
// the working mode its passes read in k[11].w.
#include <cstdint>

#include "core/types.h"

namespace qn::render {

enum class Precision : std::uint8_t { Half = 0, Full = 1, Code8 = 2 };

TextureFormat working_format(Precision precision);
// 0 half, 2 full, 1 code; the linear working space adds 0.25 to the float
// modes (8-bit code has no linear variant).
float work_mode(Precision precision, bool linear);

}  // namespace qn::render
