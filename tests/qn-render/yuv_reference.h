#pragma once
// libswscale's RGB to chroma coefficients on the road that
// scale=out_range=full,format=yuva444p takes from RGBA, and the key colour
// of the chromakey filter in U and V.
#include <array>
#include <cmath>
#include <cstdint>

namespace qn::render::testing {

// RGB to Y (RY, GY, BY) and to U and V (RU, GU, BU, RV, GV, BV) at 15
// bits, limited range, as Debian's swscale converts RGBA: the fixed
// coefficients of swscale_internal.h (0.299, 0.587, 0.114 scaled to 219/255;
// 0.169, 0.331, 0.5, 0.419, 0.081 to 224/255), except RU, which this build
// holds as −4865 where the macro rounds to −4864 (found against scale's
// upscales, where U's last bit shows; on all 2^24 colours at 1:1 both agree).
constexpr std::array<int, 3> sws_rgb_to_y = {8414, 16519, 3208};
constexpr std::array<int, 6> sws_rgb_to_uv = {-4865, -9528, 14392, 14392, -12061, -2332};

// chrRangeToJpeg as kind 32 takes it: (coefficient, offset) after >> 14.
constexpr std::array<float, 2> chroma_to_full = {4663.0f * 4, -9289992.0f * 4};

// chromakey's key: RGB_TO_U and RGB_TO_V in 10-bit fixed point.
inline std::array<int, 2> chromakey_uv(int r, int g, int b) {
    const auto fixnum = [](double x) { return static_cast<int>(std::lrint(x * (1 << 10))); };
    const int u = ((-fixnum(0.16874) * r - fixnum(0.33126) * g + fixnum(0.50000) * b + (1 << 9) - 1) >> 10) + 128;
    const int v = ((fixnum(0.50000) * r - fixnum(0.41869) * g - fixnum(0.08131) * b + (1 << 9) - 1) >> 10) + 128;
    return {u, v};
}

}  // namespace qn::render::testing
