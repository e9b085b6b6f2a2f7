// The layer kinds: place (37) against overlay, rotate (38) against
// rotate=…:c=none, conv (39), and the motion blur (45) against place.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "chain_fixture.h"
#include "rotate_reference.h"

namespace qn::render::layer_test {
namespace {

using testing::differences;
using testing::fx_op;
using testing::Picture;

// Small random pictures are drawn through run_chain and the resulting codes are held against an
// ffmpeg graph, against the double-precision BlurModel, or against values worked out in the test
// itself. Place and motion blur get their second picture through placed; rotate reads a slot that
// a copy pass has to fill first. Results of 8-bit mode are compared exactly, those of float mode
// within 1e-5 of full scale (0.00255 of a code), except that place and a one-sample blur must
// match exactly in both. Pictures are rows of four channels with alpha last, so pixel (x, y)
// starts at (y * W + x) * 4.
constexpr std::uint32_t W = 12;
constexpr std::uint32_t H = 8;
constexpr std::uint32_t layer = 5;

class Layer : public testing::ChainTest {
protected:
    // The pass is taken by value, so setting its source handle leaves the caller's op unchanged
    // and a test can draw variants of one op. The handle must equal the one the picture is listed
    // under in the run_chain call.
    std::vector<float> placed(FxOp pass, const Picture& frame, const Picture& top, bool eight_bit = true) {
        pass.src_handle = layer;
        return run_chain({pass}, frame, W, H, eight_bit, {{layer, picture(top, W, H)}});
    }
};

TEST_F(Layer, PlaceEqualsOverlayAndPad) {
    const Picture frame = testing::random_picture(71, W, H);
    const Picture top = testing::random_picture(72, W, H);
    for (auto [sx, sy] : {std::pair{3, 2}, std::pair{-4, 1}, std::pair{0, -3}}) {
        // Uniforms 2 and 3 carry the layer's offset. With (-4, 1), output pixel (0, 1) shows layer
        // pixel (4, 0), so the negative offsets also cover a layer cut off at the left or top.
        const auto got = placed(fx_op(37, {{0, 0}, {1, 0}, {2, float(sx)}, {3, float(sy)}}), frame, top);
        const std::string graph = "[0][1]overlay=x=" + std::to_string(sx) + ":y=" + std::to_string(sy) + ":format=rgb";
        EXPECT_EQ(differences(got, testing::ffmpeg({{frame, "packed"}, {top, "packed"}}, graph, "packed", W, H)), 0)
            << graph;
    }
    // Method 2 over a transparent underlay is overlay onto a transparent
    // frame, except that it keeps the colour of a layer pixel of alpha 0.
    const Picture clear(W * H * 4, 0);
    // The random frame is the input here, yet the expected result holds nothing of it: outside the
    // layer the values must be 0, which shows that this mode replaces the frame instead of
    // blending with it.
    const auto copied = placed(fx_op(37, {{0, 2}, {1, 1}, {2, 3}, {3, 2}}), frame, top);
    const Picture want = testing::ffmpeg({{clear, "packed"}, {top, "packed"}}, "[0][1]overlay=x=3:y=2:format=rgb", "packed", W, H);
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t i = (y * W + x) * 4;
            const bool inside = x >= 3 && y >= 2;
            // Undoes the offset (3, 2): output pixel (5, 4) maps to layer pixel (2, 2), index (2 *
            // 12 + 2) * 4 = 104. The coordinates are unsigned, so the inside test must come first
            // or the subtraction would wrap; 0 is just an index within range for the outside case.
            const std::size_t j = inside ? ((y - 2) * W + x - 3) * 4 : 0;
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(copied[i + c], inside ? float(top[j + c]) : 0.0f) << x << "," << y;
                // Layer pixels of alpha 0 are left out of the ffmpeg comparison, because overlay
                // leaves the underlay's zeros there while the pass keeps the layer's colour.
                if (!inside || top[j + 3] != 0) {
                    EXPECT_EQ(copied[i + c], float(want[i + c])) << x << "," << y;
                }
            }
        }
    }
}

// Builds the same mapping for either kind. Place reads the six numbers from uniforms 4 to 9, the
// blur from its table with uniform 0 as the number of matrices. The blur's rectangle, uniforms 8
// to 11, is opened to ±1e9 so that it cuts nothing off and the two can be compared over the whole
// picture.
FxOp affine(std::uint32_t kind, float a, float b, float c, float d, float e, float f) {
    if (kind == 37) return fx_op(37, {{0, 1}, {4, a}, {5, b}, {6, c}, {7, d}, {8, e}, {9, f}});
    FxOp blur = fx_op(45, {{0, 1}, {8, -1e9f}, {9, -1e9f}, {10, 1e9f}, {11, 1e9f}});
    blur.table = {a, b, c, d, e, f};
    return blur;
}

TEST_F(Layer, AffinePlacementAndOneSampleOfMotionBlurAgree) {
    const Picture frame = testing::random_picture(73, W, H);
    const Picture top = testing::random_picture(74, W, H);
    // The identity samples the pixel itself.
    for (bool eight_bit : {true, false}) {
        const auto got = placed(affine(37, 1, 0, 0, 1, 0, 0), Picture(W * H * 4, 0), top, eight_bit);
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::size_t px = i / 4 * 4;
            // Over a transparent frame a layer pixel of alpha 0 has no visible colour to compare.
            // px is the pixel's first channel: i = 14 gives 12, with alpha at 15.
            if (top[px + 3] == 0) continue;
            EXPECT_NEAR(got[i], float(top[i]), eight_bit ? 0.0f : 1e-5f * 255) << i;
        }
    }
    // A turned and scaled mapping: one motion-blur sample equals the placement.
    const float m[6] = {0.8f, 0.3f, -0.25f, 0.9f, 1.5f, -0.75f};
    for (bool eight_bit : {true, false}) {
        const auto place = placed(affine(37, m[0], m[1], m[2], m[3], m[4], m[5]), frame, top, eight_bit);
        const auto blur = placed(affine(45, m[0], m[1], m[2], m[3], m[4], m[5]), frame, top, eight_bit);
        // The vectors are compared without tolerance in float mode too, so both kinds must sample
        // and blend with the same arithmetic.
        EXPECT_EQ(place, blur) << (eight_bit ? "8-bit" : "float");
    }
}

TEST_F(Layer, MotionBlurSamplesAndItsRectangle) {
    const Picture frame = testing::random_picture(75, W, H);
    const Picture top = testing::random_picture(76, W, H);
    // N equal matrices, with and without the per-pixel time shift: one sample's result.
    const float m[6] = {1, 0, 0, 1, 2, 1};
    FxOp one = affine(45, m[0], m[1], m[2], m[3], m[4], m[5]);
    const auto single = placed(one, frame, top, false);
    for (float noise : {0.0f, 1.0f}) {
        FxOp many = one;
        // The count must match the table: four matrices of six floats are 24 values.
        many.uni[0] = 4;
        // The time shift moves a sample along the step between neighbouring matrices. Equal
        // matrices have a step of zero, so the shift must change nothing.
        many.uni[2] = noise;
        many.table.clear();
        for (int i = 0; i < 4; ++i) many.table.insert(many.table.end(), std::begin(m), std::end(m));
        const auto got = placed(many, frame, top, false);
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], single[i], 1e-5f * 255) << "noise " << noise << " at " << i;
    }
    // Outside the rectangle the input stays, whatever the method.
    for (float method : {0.0f, 1.0f, 2.0f}) {
        FxOp outside = one;
        outside.uni[3] = method;
        // Pixel centres reach no further than (11.5, 7.5), so a rectangle from 100 to 200 misses
        // the whole picture.
        outside.uni[8] = 100, outside.uni[9] = 100, outside.uni[10] = 200, outside.uni[11] = 200;
        EXPECT_EQ(differences(placed(outside, frame, top), frame), 0) << method;
    }
}

// The motion blur's float path in double (its time shift in float, as the
// shader draws it): taps on premultiplied colour, the mean, then over.
struct BlurModel {
    // Held by reference, so the picture must outlive the model.
    const Picture& top;
    std::vector<std::array<double, 6>> matrices;

    // Colour is multiplied by alpha in code units: code 200 at alpha 128 becomes 25600, and
    // dividing by 128 later gives 200 back. Coordinates outside the picture read as transparent,
    // not as the nearest edge pixel, so the layer's border fades out.
    std::array<double, 4> layer(int x, int y) const {
        if (x < 0 || y < 0 || x >= int(W) || y >= int(H)) return {0, 0, 0, 0};
        const std::uint8_t* p = &top[(std::size_t(y) * W + std::size_t(x)) * 4];
        return {double(p[0]) * p[3], double(p[1]) * p[3], double(p[2]) * p[3], double(p[3])};
    }

    // Bilinear sample with pixel centres at .5: point (2.5, 1.5) reads pixel (2, 1) alone.
    // std::floor is needed left of the first centre, where a cast would round towards zero: px =
    // 0.25 gives sx = -0.25, column -1 and weight 0.75 for column 0.
    std::array<double, 4> tap(double px, double py) const {
        const double sx = px - 0.5, sy = py - 0.5, fx = std::floor(sx), fy = std::floor(sy), tx = sx - fx, ty = sy - fy;
        const int ix = int(fx), iy = int(fy);
        std::array<double, 4> out{};
        for (std::size_t c = 0; c < 4; ++c) {
            const double top_row = layer(ix, iy)[c] + (layer(ix + 1, iy)[c] - layer(ix, iy)[c]) * tx;
            const double bottom_row = layer(ix, iy + 1)[c] + (layer(ix + 1, iy + 1)[c] - layer(ix, iy + 1)[c]) * tx;
            out[c] = top_row + (bottom_row - top_row) * ty;
        }
        return out;
    }

    // Maps the centre of an output pixel to a layer position. The first matrix of the test below
    // takes pixel (4, 3), centre (4.5, 3.5), to (3.0, 3.75).
    std::array<double, 2> point(std::size_t i, int x, int y) const {
        const auto& m = matrices[i];
        const double cx = x + 0.5, cy = y + 0.5;
        return {m[0] * cx + m[1] * cy + m[4], m[2] * cx + m[3] * cy + m[5]};
    }

    // Sums one tap per matrix, takes the mean, returns to straight colour and lays the result over
    // the frame pixel d, which points at four bytes.
    std::array<double, 4> at(int x, int y, bool noise, const std::uint8_t* d) const {
        const std::size_t n = matrices.size();
        std::array<double, 4> sum{};
        const auto add = [&](double px, double py) {
            const auto t = tap(px, py);
            for (std::size_t c = 0; c < 4; ++c) sum[c] += t[c];
        };
        if (!noise) {
            for (std::size_t i = 0; i < n; ++i) add(point(i, x, y)[0], point(i, x, y)[1]);
        } else {
            // Multiplying by 52.98 and keeping the fraction magnifies rounding differences, so
            // this part stays in float. The shift f lies in [-0.5, 0.5): pixel (0, 0) gets -0.5,
            // pixel (1, 0) about 0.056.
            const float inner = 0.06711056f * float(x) + 0.00583715f * float(y);
            const float outer = 52.9829189f * (inner - std::floor(inner));
            const double f = double(outer - std::floor(outer)) - 0.5;
            auto a = point(0, x, y);
            auto b = n > 1 ? point(1, x, y) : a;
            // The first sample has no predecessor, so its backward step is the forward one.
            std::array<double, 2> back = {b[0] - a[0], b[1] - a[1]};
            for (std::size_t i = 0; i < n; ++i) {
                const std::array<double, 2> step = {b[0] - a[0], b[1] - a[1]};
                // A negative f moves the sample towards the previous position, a positive one
                // towards the next, by at most half a step.
                const auto& dir = f < 0 ? back : step;
                add(a[0] + dir[0] * f, a[1] + dir[1] * f);
                back = step;
                a = b;
                // Past the last matrix the next position is extrapolated by repeating the last
                // step. This line needs a already advanced and step still taken from the old pair,
                // so the order of these assignments matters.
                b = i + 2 < n ? point(i + 2, x, y) : std::array<double, 2>{a[0] + step[0], a[1] + step[1]};
            }
        }
        std::array<double, 4> s{};
        // Samples that miss the layer count in the mean: one opaque hit out of three gives alpha
        // 85.
        for (std::size_t c = 0; c < 4; ++c) s[c] = sum[c] / double(n);
        if (s[3] > 0) {
            for (std::size_t c = 0; c < 3; ++c) s[c] /= s[3];
        } else {
            s = {0, 0, 0, 0};
        }
        const double sa = s[3] / 255, da = d[3] / 255.0, oa = sa + da * (1 - sa);
        // With nothing visible the frame's colour is kept under alpha 0, which also avoids
        // dividing by zero below.
        if (oa <= 0) return {double(d[0]), double(d[1]), double(d[2]), 0};
        std::array<double, 4> out{};
        for (std::size_t c = 0; c < 3; ++c) out[c] = (s[c] * sa + d[c] * da * (1 - sa)) / oa;
        out[3] = oa * 255;
        return out;
    }
};

TEST_F(Layer, MotionBlurFloatPathFollowsItsModel) {
    const Picture frame = testing::random_picture(80, W, H);
    const Picture top = testing::random_picture(81, W, H);
    // The steps between these three matrices differ, so a mix-up of the backward and forward step
    // would show in the noise run.
    const BlurModel model{top, {{1, 0, 0, 1, -1.5, 0.25}, {0.95, 0.1, -0.1, 0.95, 0, 0.5}, {0.9, 0.2, -0.2, 0.9, 1.75, 1}}};
    for (bool noise : {false, true}) {
        FxOp blur = fx_op(45, {{0, 3}, {2, noise ? 1.0f : 0.0f}, {8, 2}, {9, 1}, {10, 11}, {11, 7}});
        for (const auto& m : model.matrices) {
            for (double v : m) blur.table.push_back(float(v));
        }
        const auto got = placed(blur, frame, top, false);
        for (int y = 0; y < int(H); ++y) {
            for (int x = 0; x < int(W); ++x) {
                const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
                // The rectangle is tested at pixel centres with both ends included: columns 2 to
                // 10 and rows 1 to 6 are blurred.
                const bool inside = x + 0.5 >= 2 && x + 0.5 <= 11 && y + 0.5 >= 1 && y + 0.5 <= 7;
                const auto want = inside ? model.at(x, y, noise, &frame[i])
                                         : std::array<double, 4>{double(frame[i]), double(frame[i + 1]), double(frame[i + 2]), double(frame[i + 3])};
                for (std::size_t c = 0; c < 4; ++c) {
                    EXPECT_NEAR(got[i + c], want[c], 1e-5 * 255) << (noise ? "noise " : "") << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST_F(Layer, RotateEqualsTheRotateFilter) {
    constexpr int inw = 12, inh = 8;
    const Picture a = testing::random_picture(77, inw, inh);
    for (double angle : {0.3, 1.2, -0.7, 2.5}) {
        for (bool bilinear : {true, false}) {
            const int ow = 14, oh = 12;
            const testing::RotateStart r = testing::rotate_start(angle, inw, inh, ow, oh);
            // The copy pass stores the input in slot 9 and rotate reads it there, so the output
            // can have a size other than the input's.
            FxOp copy = fx_op(20);
            copy.out_slot = 9;
            // The 16.16 start positions are split into high and low halves, because a float holds
            // whole numbers exactly just up to 24 bits. The shift keeps the sign: -1 becomes -1
            // and 65535, and high * 65536 + low restores it.
            FxOp rotate = fx_op(38, {{0, float(r.c)}, {1, float(r.s)}, {2, float(inw)}, {3, float(inh)},
                                     {4, float(r.x0 >> 16)}, {5, float(r.x0 & 0xFFFF)}, {6, float(r.y0 >> 16)},
                                     {7, float(r.y0 & 0xFFFF)}, {8, bilinear ? 0.0f : 1.0f}});
            rotate.aux_slot = 9;
            rotate.out_w = ow;
            rotate.out_h = oh;
            const auto got = run_chain({copy, rotate}, a, inw, inh, true);
            char graph[96];
            // Seventeen significant digits carry the double through text unchanged, so the filter
            // starts from the same angle as rotate_start.
            std::snprintf(graph, sizeof graph, "rotate=%.17g:c=none:ow=%d:oh=%d:bilinear=%d", angle, ow, oh, bilinear ? 1 : 0);
            Picture input = a;
            // The filter's output is ow × oh; ffmpeg reads the input at its own size.
            const Picture want = testing::ffmpeg({{input, "rgba", inw, inh}}, graph, "rgba", ow, oh);
            EXPECT_EQ(differences(got, want), 0) << graph;
        }
    }
}

TEST_F(Layer, RotateEdges) {
    // c = 65536, s = 0, start 0: output (i, j) reads input (i, j) exactly.
    const Picture a = testing::random_picture(78, W, H);
    FxOp copy = fx_op(20);
    copy.out_slot = 9;
    const auto rotated = [&](int x0, int y0) {
        FxOp rotate = fx_op(38, {{0, 65536}, {1, 0}, {2, float(W)}, {3, float(H)}, {4, float(x0 >> 16)},
                                 {5, float(x0 & 0xFFFF)}, {6, float(y0 >> 16)}, {7, float(y0 & 0xFFFF)}});
        rotate.aux_slot = 9;
        return run_chain({copy, rotate}, a, W, H, true);
    };
    EXPECT_EQ(differences(rotated(0, 0), a), 0);
    // Shifted left by one pixel the first column's source is x1 = −1, still
    // sampled (clamped); by two it is −2, transparent.
    const auto one = rotated(-65536, 0);
    const auto two = rotated(-2 * 65536, 0);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(one[c], float(a[c])) << c;
        EXPECT_EQ(two[c], 0.0f) << c;
        // Output column 1 reads source column 1 - 2 = -1, which is clamped to column 0.
        EXPECT_EQ(two[4 + c], float(a[c])) << c;
    }
}

TEST_F(Layer, ConvolutionBySymmetricKernel) {
    const Picture a = testing::random_picture(79, W, H);
    // L = 0: w0 times the pixel, rounded in 8-bit mode.
    FxOp scale = fx_op(39, {{0, 0}, {1, 0}, {2, 1}});
    scale.table = {0.5f};
    const auto half = run_chain({scale}, a, W, H, true);
    // nearbyint rounds halves to even by default: 5 gives 2.5 and then 2, 7 gives 3.5 and then 4.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(half[i], std::nearbyint(a[i] * 0.5f)) << i;
    // Columns, L = 2, transparent border, in float mode.
    FxOp conv = fx_op(39, {{0, 1}, {1, 2}, {2, 0}});
    // The table holds the centre weight and one side, L + 1 values, and the side weights apply in
    // both directions: 0.4 + 2 * 0.2 + 2 * 0.1 = 1. Row 0 lacks two rows above, so its weights add
    // up to 0.7 and are not scaled back up.
    conv.table = {0.4f, 0.2f, 0.1f};
    const auto got = run_chain({conv}, a, W, H, false);
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                const auto at = [&](int yy) { return yy < 0 || yy >= int(H) ? 0.0 : double(a[(yy * W + x) * 4 + c]); };
                const int iy = int(y);
                const double want = 0.4 * at(iy) + 0.2 * (at(iy - 1) + at(iy + 1)) + 0.1 * (at(iy - 2) + at(iy + 2));
                EXPECT_NEAR(got[(y * W + x) * 4 + c], want, 1e-5 * 255) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace qn::render::layer_test
