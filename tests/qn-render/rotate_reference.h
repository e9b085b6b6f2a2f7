#pragma once
// vf_rotate's fixed-point start values as the interface computes them:
// int_sin in 16.16 and the first output pixel's source point.
#include <cstdint>

namespace qn::render::testing {

constexpr std::int64_t rotate_fixp = 1 << 16;
constexpr std::int64_t rotate_fixp2 = 1 << 20;
constexpr std::int64_t rotate_pi = 3294199;  // π · 2^20

// sin of an angle in 2^-20 radians by the filter's Taylor series, 16.16.
inline std::int64_t int_sin(std::int64_t a) {
    std::int64_t res = 0;
    a %= 2 * rotate_pi;
    if (a < 0) a += 2 * rotate_pi;
    if (a >= rotate_pi * 3 / 2) a -= 2 * rotate_pi;
    if (a >= rotate_pi / 2) a = rotate_pi - a;
    const std::int64_t a2 = (a * a) / rotate_fixp2;
    for (int i = 2; i < 11; i += 2) {
        res += a;
        a = -a * a2 / (rotate_fixp2 * i * (i + 1));
    }
    return (res + 8) >> 4;
}

struct RotateStart {
    int c = 0;
    int s = 0;
    int x0 = 0;
    int y0 = 0;
};

inline RotateStart rotate_start(double angle, int inw, int inh, int outw, int outh) {
    const auto angle_int = static_cast<std::int64_t>(angle * rotate_fixp * 16);
    RotateStart r;
    r.s = static_cast<int>(int_sin(angle_int));
    r.c = static_cast<int>(int_sin(angle_int + rotate_pi / 2));
    const int xi = -(outw - 1) * r.c / 2;
    const int yi = (outw - 1) * r.s / 2;
    const int xprime = -(outh - 1) * r.s / 2;
    const int yprime = -(outh - 1) * r.c / 2;
    r.x0 = xprime + xi + static_cast<int>(rotate_fixp) * (inw - 1) / 2;
    r.y0 = yprime + yi + static_cast<int>(rotate_fixp) * (inh - 1) / 2;
    return r;
}

}  // namespace qn::render::testing
