#pragma once
// CPU references of the render engine's arithmetic, for the tests and the
// benchmark: half floats and the transfer curves, in double.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qn::render::testing {

// The nearest half-float, ties to even.
inline double nearest_half(double x) {
    const double a = std::fabs(x);
    if (a == 0) return 0;
    int exponent = 0;
    std::frexp(a, &exponent);
    const double ulp = std::ldexp(1.0, std::max(exponent - 1, -14) - 10);
    return std::copysign(std::nearbyint(a / ulp) * ulp, x);
}

inline float half_to_float(std::uint16_t half) {
    const int exponent = (half >> 10) & 31;
    const int mantissa = half & 1023;
    const float sign = (half & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// The bits of a value that a half holds exactly.
inline std::uint16_t half_bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 255) - 127;
    if (value == 0) return sign;
    if (exponent < -14) return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::ldexp(std::fabs(value), 24)));
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(exponent + 15) << 10 | ((bits >> 13) & 1023));
}

// The branches switch where the shaders' 32-bit constants lie.
inline double dec1(double c) { return c <= double(0.04045f) ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double enc1(double l) { return l <= double(0.0031308f) ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }
inline double dec709(double v) { return v < double(0.081f) ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45); }
inline double enc709(double l) { return l < double(0.018f) ? l * 4.5 : 1.099 * std::pow(l, 0.45) - 0.099; }

}  // namespace qn::render::testing
