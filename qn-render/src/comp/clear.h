#pragma once
// Clearing targets: the colour a frame's accumulator or a layer starts with.
#include <array>

#include "color/precision.h"
#include "core/encoder.h"

namespace qn::render {

// The working-target value of a colour in code units 0…255: straight code
// for Code8 (colour not clamped), linear light with premultiplied alpha for
// Half and Full, rounded to the nearest half-float for Half.
Color clear_color(const std::array<float, 4>& colour, Precision precision);

// The nearest half-float in 64-bit, halves away from zero.
double q16(double value);

// One render pass "qn-comp-clear" that only clears `target` to `colour`.
void clear(CommandEncoder& encoder, const Texture& target, const Color& colour);

}  // namespace qn::render
