#pragma once
// libswscale's RGB to chroma coefficients on the road that
// scale=out_range=full,format=yuva444p takes from RGBA, and the key colour
// of the chromakey filter in U and V.
#include <array>
#include <cmath>
#include <cstdint>

namespace qn::render::testing {

// (RU, GU, BU, RV, GV, BV): the fixed coefficients of swscale_internal.h
// (0.169, 0.331, 0.5, 0.419, 0.081 scaled to 224/255 at 15 bits, rounded as
// its macros round), which equal Debian's swscale on all 2^24 colours.
inline std::array<int, 6> chroma_macros() {
    const auto c = [](double k) {
        const int v = static_cast<int>(std::abs(k) * 224 / 255 * (1 << 15) + 0.5);
        return k < 0 ? -v : v;
    };
    return {c(-0.169), c(-0.331), c(0.5), c(0.5), c(-0.419), c(-0.081)};
}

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
