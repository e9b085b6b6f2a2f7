#pragma once
// A frame composited and its final working target read back as code
// values, for tests and benchmarks of the engine: little-endian f32 R, G, B,
// A per pixel in code units 0…255, straight alpha, rows from the top; whole
// codes when the frame's precision is Code8.
#include <cstdint>
#include <vector>

#include "comp/comp.h"
#include "comp/frame.h"
#include "fx/kit.h"

namespace qn::render {

Result<std::vector<std::uint8_t>> render_frame_codes(const Gpu& gpu, Kit& kit, Comp& comp, const CompiledFrame& frame);

}  // namespace qn::render
