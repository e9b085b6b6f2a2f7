// The layer kinds: place (37) against overlay, rotate (38) against
// rotate=…:c=none, conv (39), and the motion blur (45) against place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "chain_fixture.h"
#include "rotate_reference.h"

namespace qn::render {
namespace {

using testing::differences;
using testing::fx_op;
using testing::Picture;

constexpr std::uint32_t W = 12;
constexpr std::uint32_t H = 8;
constexpr std::uint32_t layer = 5;

class Layer : public testing::ChainTest {
protected:
    std::vector<float> placed(FxOp pass, const Picture& frame, const Picture& top, bool eight_bit = true) {
        pass.src_handle = layer;
        return run_chain({pass}, frame, W, H, eight_bit, {{layer, picture(top, W, H)}});
    }
};

TEST_F(Layer, PlaceEqualsOverlayAndPad) {
    const Picture frame = testing::random_picture(71, W, H);
    const Picture top = testing::random_picture(72, W, H);
    for (auto [sx, sy] : {std::pair{3, 2}, std::pair{-4, 1}, std::pair{0, -3}}) {
        const auto got = placed(fx_op(37, {{0, 0}, {1, 0}, {2, float(sx)}, {3, float(sy)}}), frame, top);
        const std::string graph = "[0][1]overlay=x=" + std::to_string(sx) + ":y=" + std::to_string(sy) + ":format=rgb";
        EXPECT_EQ(differences(got, testing::ffmpeg({{frame, "packed"}, {top, "packed"}}, graph, "packed", W, H)), 0)
            << graph;
    }
    // Method 2 over a transparent underlay is overlay onto a transparent
    // frame, except that it keeps the colour of a layer pixel of alpha 0.
    const Picture clear(W * H * 4, 0);
    const auto copied = placed(fx_op(37, {{0, 2}, {1, 1}, {2, 3}, {3, 2}}), frame, top);
    const Picture want = testing::ffmpeg({{clear, "packed"}, {top, "packed"}}, "[0][1]overlay=x=3:y=2:format=rgb", "packed", W, H);
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t i = (y * W + x) * 4;
            const bool inside = x >= 3 && y >= 2;
            const std::size_t j = inside ? ((y - 2) * W + x - 3) * 4 : 0;
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(copied[i + c], inside ? float(top[j + c]) : 0.0f) << x << "," << y;
                if (!inside || top[j + 3] != 0) {
                    EXPECT_EQ(copied[i + c], float(want[i + c])) << x << "," << y;
                }
            }
        }
    }
}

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
            if (top[px + 3] == 0) continue;
            EXPECT_NEAR(got[i], float(top[i]), eight_bit ? 0.0f : 1e-5f * 255) << i;
        }
    }
    // A turned and scaled mapping: one motion-blur sample equals the placement.
    const float m[6] = {0.8f, 0.3f, -0.25f, 0.9f, 1.5f, -0.75f};
    for (bool eight_bit : {true, false}) {
        const auto place = placed(affine(37, m[0], m[1], m[2], m[3], m[4], m[5]), frame, top, eight_bit);
        const auto blur = placed(affine(45, m[0], m[1], m[2], m[3], m[4], m[5]), frame, top, eight_bit);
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
        many.uni[0] = 4;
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
        outside.uni[8] = 100, outside.uni[9] = 100, outside.uni[10] = 200, outside.uni[11] = 200;
        EXPECT_EQ(differences(placed(outside, frame, top), frame), 0) << method;
    }
}

TEST_F(Layer, RotateEqualsTheRotateFilter) {
    constexpr int inw = 12, inh = 8;
    const Picture a = testing::random_picture(77, inw, inh);
    for (double angle : {0.3, 1.2, -0.7, 2.5}) {
        for (bool bilinear : {true, false}) {
            const int ow = 14, oh = 12;
            const testing::RotateStart r = testing::rotate_start(angle, inw, inh, ow, oh);
            FxOp copy = fx_op(20);
            copy.out_slot = 9;
            FxOp rotate = fx_op(38, {{0, float(r.c)}, {1, float(r.s)}, {2, float(inw)}, {3, float(inh)},
                                     {4, float(r.x0 >> 16)}, {5, float(r.x0 & 0xFFFF)}, {6, float(r.y0 >> 16)},
                                     {7, float(r.y0 & 0xFFFF)}, {8, bilinear ? 0.0f : 1.0f}});
            rotate.aux_slot = 9;
            rotate.out_w = ow;
            rotate.out_h = oh;
            const auto got = run_chain({copy, rotate}, a, inw, inh, true);
            char graph[96];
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
        EXPECT_EQ(two[4 + c], float(a[c])) << c;
    }
}

TEST_F(Layer, ConvolutionBySymmetricKernel) {
    const Picture a = testing::random_picture(79, W, H);
    // L = 0: w0 times the pixel, rounded in 8-bit mode.
    FxOp scale = fx_op(39, {{0, 0}, {1, 0}, {2, 1}});
    scale.table = {0.5f};
    const auto half = run_chain({scale}, a, W, H, true);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(half[i], std::nearbyint(a[i] * 0.5f)) << i;
    // Columns, L = 2, transparent border, in float mode.
    FxOp conv = fx_op(39, {{0, 1}, {1, 2}, {2, 0}});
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
}  // namespace qn::render
