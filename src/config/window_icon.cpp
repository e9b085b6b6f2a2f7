/*
 * Draws the icon in memory from two shape tests, one for the tile and one for the mark on it. Each
 * pixel is sampled on a small grid against both shapes, and the two coverages become a blended
 * colour and an alpha value. Coordinates are in pixels, with y growing downwards.
 */
#include "config/window_icon.h"

#include <algorithm>
#include <cmath>

namespace qn::config {
namespace {

constexpr std::uint32_t side = 32;
constexpr int samples = 4;  // per axis, for soft edges

struct Rgb {
    double r, g, b;
};

constexpr Rgb tile{0.10, 0.14, 0.30};
constexpr Rgb mark{0.96, 0.97, 1.00};

// Rounded square filling the icon.
bool in_tile(double x, double y) {
    constexpr double radius = 7.0;
    // Finds the nearest point of the inner square from 7 to 25. At (0.125, 0.125) that is (7, 7),
    // about 9.7 away, so the corner stays outside.
    const double cx = std::clamp(x, radius, side - radius);
    const double cy = std::clamp(y, radius, side - radius);
    return std::hypot(x - cx, y - cy) <= radius;
}

// A "Q": a ring with a short tail to the lower right.
bool in_mark(double x, double y) {
    const double d = std::hypot(x - 15.0, y - 15.0);
    if (d >= 6.5 && d <= 10.0) {
        return true;
    }
    // Turns the axes by 45 degrees around (18, 18): one runs down the tail, the other measures its
    // half-width.
    const double along = (x - 18.0 + y - 18.0) / std::sqrt(2.0);
    const double across = (x - 18.0 - (y - 18.0)) / std::sqrt(2.0);
    return along >= 0.0 && along <= 8.5 && std::abs(across) <= 1.8;
}

// Tests 16 points at offsets 0.125, 0.375, 0.625 and 0.875 per axis; 8 hits give 0.5.
double coverage(std::uint32_t px, std::uint32_t py, bool (*inside)(double, double)) {
    int hits = 0;
    for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
            const double x = px + (sx + 0.5) / samples;
            const double y = py + (sy + 0.5) / samples;
            hits += inside(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(hits) / (samples * samples);
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

}  // namespace

WindowIcon default_window_icon() {
    WindowIcon icon{side, side, std::vector<std::uint8_t>(side * side * 4)};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const double alpha = coverage(x, y, in_tile);
            // Capping at the tile's coverage keeps the ratio below within 0 to 1.
            const double ink = std::min(alpha, coverage(x, y, in_mark));
            // Colour is not multiplied by alpha, so ink is taken relative to the covered part. The
            // test avoids 0 / 0 outside the tile.
            const double t = alpha > 0.0 ? ink / alpha : 0.0;
            std::uint8_t* px = &icon.rgba[(y * side + x) * 4];
            px[0] = channel(tile.r + (mark.r - tile.r) * t);
            px[1] = channel(tile.g + (mark.g - tile.g) * t);
            px[2] = channel(tile.b + (mark.b - tile.b) * t);
            px[3] = channel(alpha);
        }
    }
    return icon;
}

}  // namespace qn::config
