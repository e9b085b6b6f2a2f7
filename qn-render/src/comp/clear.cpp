/*
 * Turns a colour in code units into the value a working target is cleared to, and records that
 * clear as a render pass without draws.
 */
#include "comp/clear.h"

#include <algorithm>
#include <cmath>

namespace qn::render {

namespace {

double srgb_to_linear(float code) {
    const double x = std::clamp(code / 255.0f, 0.0f, 1.0f);
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

}  // namespace

double q16(double value) {
    const double a = std::fabs(value);
    if (a == 0.0) return 0.0;
    // Below 2^-14 half-floats are subnormal and share one step. For 0.1 the exponent is -4 and the
    // step 2^-14, so 1638.4 steps round to 1638, about 0.09998.
    double e = std::max(std::floor(std::log2(a)), -14.0);
    if (a < std::exp2(e) && e > -14.0) e -= 1.0;
    const double ulp = std::exp2(e - 10.0);
    return std::copysign(std::round(a / ulp) * ulp, value);
}

Color clear_color(const std::array<float, 4>& colour, Precision precision) {
    const float alpha = std::clamp(colour[3] / 255.0f, 0.0f, 1.0f);
    if (precision == Precision::Code8) {
        return Color{colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, alpha};
    }
    const double r = srgb_to_linear(colour[0]);
    const double g = srgb_to_linear(colour[1]);
    const double b = srgb_to_linear(colour[2]);
    const double a = alpha;
    if (precision == Precision::Full) return Color{r * a, g * a, b * a, a};
    if (alpha == 0.0f) return Color{};
    // The colour is multiplied by the alpha already rounded, so it matches the alpha that the
    // target really stores.
    const double qa = q16(a);
    return Color{q16(r * qa), q16(g * qa), q16(b * qa), qa};
}

void clear(CommandEncoder& encoder, const Texture& target, const Color& colour) {
    RenderPass pass = encoder.begin_render_pass(RenderPassDesc{"qn-comp-clear", target.create_view(), colour});
    pass.end();
}

}  // namespace qn::render
