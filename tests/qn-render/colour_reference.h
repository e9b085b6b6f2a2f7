/*
 * Computes expected colours on the CPU for the tests to hold shader output against. The formulas
 * take and return RGB in 0…1 in double, while hald_of samples any such formula into an 8-bit table
 * of 64 nodes per channel. hald8_model looks one 8-bit colour up in a table of that layout,
 * deliberately in 32-bit float. Both index texels as r + 64 g + 4096 b, so the layout must change
 * in both together. The functions keep no state between calls.
 */
#pragma once
// The colour kinds' float formulas in double, and the Hald images the
// interface makes of them for the 8-bit path.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace qn::render::testing {

using Rgb = std::array<double, 3>;

// The curve tables: rows of 33 nodes.
inline double tab_at(const std::vector<float>& table, int row, double x) {
    const double q = std::clamp(x, 0.0, 1.0) * 32;
    // The cap at 31 makes x = 1 read nodes 31 and 32 with fraction 1. Without it the upper node
    // would come from the next row, or from past the table after the last row.
    const double i = std::min(std::floor(q), 31.0);
    const double a = table[static_cast<std::size_t>(row * 33 + static_cast<int>(i))];
    const double b = table[static_cast<std::size_t>(row * 33 + static_cast<int>(i) + 1)];
    return a + (b - a) * (q - i);
}

// Zero and negative bases give 0 for every exponent, which keeps pow from returning NaN, and 0 to
// the power 0 is 0 here.
inline double spow(double x, double e) { return x <= 0 ? 0 : std::pow(x, e); }

// Hue in sixths of the circle, saturation, value.
inline Rgb rgb2hsv(const Rgb& c) {
    const double mx = std::max({c[0], c[1], c[2]});
    const double mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    double h = 0;
    // Greys keep hue 0 instead of dividing by a vanishing range.
    if (d > 1e-9) {
        if (mx == c[0]) {
            // fmod keeps the sign, so colours between magenta and red have a negative hue: {1, 0,
            // 0.5} gives -0.5.
            h = std::fmod((c[1] - c[2]) / d, 6.0);
        } else if (mx == c[1]) {
            h = (c[2] - c[0]) / d + 2;
        } else {
            h = (c[0] - c[1]) / d + 4;
        }
    }
    return {h, mx > 1e-9 ? d / mx : 0.0, mx};
}

// Takes h in whole turns, so a hue from rgb2hsv must be divided by 6 first. The double modulo
// below accepts negative hues: -0.5 sixths falls in sector 5 with f = 0.5, and gives {1, 0, 0.5}
// back.
inline Rgb hsv2rgb(double h, double s, double v) {
    const double i = std::floor(6 * h);
    const double f = 6 * h - i;
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (((static_cast<int>(i) % 6) + 6) % 6) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

inline Rgb clamped(Rgb c) {
    for (double& v : c) v = std::clamp(v, 0.0, 1.0);
    return c;
}

// The encoder's hue filter on BT.601 limited-range YUV, unrounded: the
// chroma rotated and scaled in 1/65536 units, the luma moved by 25.5 b.
struct HueParams {
    // No change of hue or saturation is cos = 65536, sin = 0; the defaults remove all chroma.
    double cos = 0, sin = 0, bright = 0;
};

inline Rgb hue(const HueParams& k, const Rgb& c) {
    // Coefficients in 1/32768. White gives a luma of about 219 before the 16 is added, and both
    // chroma rows sum to -1, so greys stay almost neutral.
    const double rows[3][3] = {{8414, 16519, 3208}, {-4865, -9528, 14392}, {14392, -12061, -2332}};
    const auto row = [&](int i) { return (rows[i][0] * c[0] + rows[i][1] * c[1] + rows[i][2] * c[2]) * 255 / 32768; };
    const double y = std::clamp(row(0) + 16 + k.bright * 25.5, 0.0, 255.0);
    const double nu = std::clamp((k.cos * row(1) - k.sin * row(2)) / 65536, -128.0, 127.0);
    const double nv = std::clamp((k.sin * row(1) + k.cos * row(2)) / 65536, -128.0, 127.0);
    const double l = (y - 16) * (255.0 / 219.0), pu = nu * (255.0 / 224.0), pv = nv * (255.0 / 224.0);
    const double r = l + 1.402 * pv, b = l + 1.772 * pu;
    // Green is solved from the luma equation, using the red and blue just found.
    return clamped({r / 255, (l - 0.299 * r - 0.114 * b) / 0.587 / 255, b / 255});
}

// The encoder's vibrance filter: each channel moves from the luma by a
// factor that shrinks with the colour's saturation.
struct VibranceParams {
    double intensity = 0.8;
    double luma[3] = {0.072186, 0.715158, 0.212656};
};

inline Rgb vibrance(const VibranceParams& k, const Rgb& c) {
    // Returns the input untouched, without the clamp or the rounding of the steps below.
    if (k.intensity == 0) return c;
    const double sat = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    const double lum = c[0] * k.luma[0] + c[1] * k.luma[1] + c[2] * k.luma[2];
    const double sign = k.intensity > 0 ? 1.0 : -1.0;
    const double f = 1 + k.intensity * (1 + sign * sat);
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = lum + (c[i] - lum) * f;
    return clamped(out);
}

// A 512 × 512 Hald image of level 8 (red fastest, blue slowest) of `f`.
inline std::vector<std::uint8_t> hald_of(const std::function<Rgb(const Rgb&)>& f) {
    std::vector<std::uint8_t> texels(512 * 512 * 4);
    for (int b = 0; b < 64; ++b) {
        for (int g = 0; g < 64; ++g) {
            for (int r = 0; r < 64; ++r) {
                const Rgb out = clamped(f({r / 63.0, g / 63.0, b / 63.0}));
                // 64³ nodes fill the 512 × 512 texels exactly: r = 1, g = 2, b = 3 is texel 12417,
                // at column 129 of row 24.
                std::uint8_t* texel = &texels[static_cast<std::size_t>(r + 64 * g + 4096 * b) * 4];
                for (int i = 0; i < 3; ++i) texel[i] = static_cast<std::uint8_t>(std::lround(out[i] * 255));
                texel[3] = 255;
            }
        }
    }
    return texels;
}

}  // namespace qn::render::testing

namespace qn::render::testing {

// haldclut's tetrahedral interpolation at level 8 in 32-bit float, in the
// filter's order of operations: the model that both the shader and the
// filter should equal.
inline std::array<int, 3> hald8_model(const std::vector<std::uint8_t>& hald, const std::array<int, 3>& code) {
    float s[3], d[3];
    int p[3], n[3];
    for (int k = 0; k < 3; ++k) {
        const float scaled = static_cast<float>(code[static_cast<std::size_t>(k)]) * (1.0f / 255.0f);
        // Code 128 scales to about 31.62, so p = 31, n = 32 and d is about 0.62. At the top end p
        // and n are both 63.
        s[k] = std::clamp(scaled * 63.0f, 0.0f, 63.0f);
        p[k] = static_cast<int>(s[k]);
        n[k] = std::min(p[k] + 1, 63);
        d[k] = s[k] - static_cast<float>(p[k]);
    }
    const auto node = [&](int r, int g, int b, int k) {
        return static_cast<float>(hald[static_cast<std::size_t>(r + 64 * g + 4096 * b) * 4 + static_cast<std::size_t>(k)]) / 255.0f;
    };
    const float dr = d[0], dg = d[1], db = d[2];
    std::array<int, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const float c000 = node(p[0], p[1], p[2], k), c111 = node(n[0], n[1], n[2], k);
        float c = 0;
        // The order of the fractions picks one of six tetrahedra, and its four weights sum to 1:
        // 0.6, 0.3, 0.1 gives 0.4, 0.3, 0.2, 0.1. Equal fractions go to the else side, where the
        // nodes between get weight 0.
        if (dr > dg) {
            if (dg > db) {
                c = (1 - dr) * c000 + (dr - dg) * node(n[0], p[1], p[2], k) + (dg - db) * node(n[0], n[1], p[2], k) + db * c111;
            } else if (dr > db) {
                c = (1 - dr) * c000 + (dr - db) * node(n[0], p[1], p[2], k) + (db - dg) * node(n[0], p[1], n[2], k) + dg * c111;
            } else {
                c = (1 - db) * c000 + (db - dr) * node(p[0], p[1], n[2], k) + (dr - dg) * node(n[0], p[1], n[2], k) + dg * c111;
            }
        } else {
            if (db > dg) {
                c = (1 - db) * c000 + (db - dg) * node(p[0], p[1], n[2], k) + (dg - dr) * node(p[0], n[1], n[2], k) + dr * c111;
            } else if (db > dr) {
                c = (1 - dg) * c000 + (dg - db) * node(p[0], n[1], p[2], k) + (db - dr) * node(p[0], n[1], n[2], k) + dr * c111;
            } else {
                c = (1 - dg) * c000 + (dg - dr) * node(p[0], n[1], p[2], k) + (dr - db) * node(n[0], n[1], p[2], k) + db * c111;
            }
        }
        // Truncates, unlike the lround in hald_of: 127.9 becomes 127.
        out[static_cast<std::size_t>(k)] = std::clamp(static_cast<int>(c * 255.0f), 0, 255);
    }
    return out;
}

}  // namespace qn::render::testing
