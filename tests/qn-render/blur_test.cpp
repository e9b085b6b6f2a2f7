// The gaussian blurs of large and any sigma: the compute blur (kinds 40, 41,
// 42) against gblur with one step, byte for byte, and its arithmetic; the
// fragment blur by doubling (kind 36) against gblur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chain_fixture.h"
#include "gblur_params.h"

namespace qn::render {
namespace {

using testing::differences;
using testing::fx_op;
using testing::Picture;

constexpr std::uint32_t raw_in = 9;
constexpr std::uint32_t given = first_kept_slot + 1;

class Blur : public testing::ChainTest {
protected:
    // Input to slot 9 (kind 20), then `passes`.
    std::vector<float> blurred(std::vector<FxOp> passes, const Picture& input, std::uint32_t w, std::uint32_t h,
                               bool eight_bit = true) {
        FxOp copy = fx_op(20);
        copy.out_slot = raw_in;
        passes.insert(passes.begin(), copy);
        return run_chain(std::move(passes), input, w, h, eight_bit);
    }
};

TEST(BlurSource, TheThreeComputeKindsShareOneSourceText) {
    const ShaderPieces builtin = ShaderPieces::builtin();
    const auto rows = assemble_source(builtin, 40);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(assemble_source(builtin, 41), rows);
    EXPECT_EQ(assemble_source(builtin, 42), rows);
    for (const char* entry : {"void cs_rows()", "void cs_cols()", "void cs_out()"}) {
        EXPECT_NE(rows->find(entry), std::string::npos) << entry;
    }
}

TEST_F(Blur, ComputeBlurEqualsGblurWithOneStep) {
    for (auto [w, h, sigma] : {std::tuple{16u, 12u, 2.0}, std::tuple{24u, 10u, 0.75}, std::tuple{20u, 14u, 6.0}}) {
        const Picture a = testing::random_picture(40 + w, w, h);
        const testing::Gblur g(sigma);
        const auto got = blurred(testing::compute_passes(g, w, h, 0, 0, raw_in, first_kept_slot, 1), a, w, h);
        char graph[64];
        std::snprintf(graph, sizeof graph, "gblur=sigma=%g:steps=1", sigma);
        EXPECT_EQ(differences(got, testing::ffmpeg({{a}}, graph, "rgba", w, h)), 0) << graph;
    }
}

// The encoder's gblur on a processor with fused multiply-add: its vector
// code fuses each step of the recursion. Both blurs repeat that to the last
// bit, unrounded; rounded, their codes are gblur's.
TEST_F(Blur, BothBlursRunGblursFusedRecursion) {
    for (auto [w, h, sigma] : {std::tuple{24u, 16u, 1.0}, std::tuple{20u, 14u, 3.0}, std::tuple{40u, 12u, 8.0}}) {
        const Picture a = testing::random_picture(70 + w, w, h);
        const testing::Gblur g(sigma);
        char graph[64];
        std::snprintf(graph, sizeof graph, "gblur=sigma=%g:steps=1", sigma);
        const auto fragment = blurred(testing::recursion_passes(g, raw_in, 1, 0), a, w, h);
        const auto compute = blurred(testing::compute_passes(g, w, h, 0, 0, raw_in, first_kept_slot, 0), a, w, h);
        ASSERT_EQ(fragment.size(), a.size());
        ASSERT_EQ(compute.size(), a.size());
        int fragment_off = 0;
        int compute_off = 0;
        for (int c = 0; c < 4; ++c) {
            const auto want = testing::fused_gblur(a, w, h, c, g);
            for (std::size_t i = 0; i < want.size(); ++i) {
                // The fragment kind clips only where it rounds.
                fragment_off += std::clamp(fragment[i * 4 + c], 0.0f, 255.0f) == want[i] ? 0 : 1;
                compute_off += compute[i * 4 + c] == want[i] ? 0 : 1;
            }
        }
        EXPECT_EQ(fragment_off, 0) << graph;
        EXPECT_EQ(compute_off, 0) << graph;
        const Picture encoder = testing::ffmpeg({{a}}, graph, "rgba", w, h);
        EXPECT_EQ(differences(blurred(testing::recursion_passes(g, raw_in, 1), a, w, h), encoder), 0) << graph;
        EXPECT_EQ(differences(blurred(testing::compute_passes(g, w, h, 0, 0, raw_in, first_kept_slot, 1), a, w, h), encoder), 0)
            << graph;
    }
}

// The reference is the encoder's own arithmetic: its float output is the
// fused recursion bit for bit.
TEST(BlurReference, GblursFloatOutputIsTheFusedRecursion) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "the encoder's vector code fuses only on a processor with FMA";
    constexpr std::uint32_t w = 20, h = 14;
    const Picture a = testing::random_picture(5, w, h);
    const testing::Gblur g(3.0);
    // gbrapf32: planes G, B, R, A of w × h floats.
    std::vector<float> planes;
    for (int c : {1, 2, 0, 3}) {
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) planes.push_back(a[i * 4 + static_cast<std::size_t>(c)]);
    }
    Picture bytes(planes.size() * sizeof(float));
    std::memcpy(bytes.data(), planes.data(), bytes.size());
    const Picture out = testing::ffmpeg({{bytes, "gbrapf32le", w, h}}, "gblur=sigma=3:steps=1", "gbrapf32le", w, h);
    ASSERT_EQ(out.size(), bytes.size());
    std::vector<float> got(planes.size());
    std::memcpy(got.data(), out.data(), out.size());
    int off = 0;
    int plane = 0;
    for (int c : {1, 2, 0, 3}) {
        const auto want = testing::fused_gblur(a, w, h, c, g);
        for (std::size_t i = 0; i < want.size(); ++i) off += got[plane * want.size() + i] == want[i] ? 0 : 1;
        ++plane;
    }
    EXPECT_EQ(off, 0);
}

TEST_F(Blur, ComputeBlurArithmetic) {
    // ν = 0, scales 1: the buffer is the input, clipped then rounded to even.
    const std::vector<float> halves = {127.5f, 126.5f, 300.0f, -5.0f, 254.5f, 0.5f, 1.5f, 255.4f};
    testing::Gblur identity(1.0);
    identity.nu32 = 0;
    identity.boundary32 = 1;
    identity.postscale32 = 1;
    TextureMap kept{{given, raw_picture(halves, 2, 1)}};
    auto ops = testing::compute_passes(identity, 2, 1, 0, 0, given, first_kept_slot, 1);
    EXPECT_EQ(run_chain(ops, Picture(8, 0), 2, 1, true, {}, kept),
              (std::vector<float>{128, 126, 255, 0, 254, 0, 2, 255}));
    ops = testing::compute_passes(identity, 2, 1, 0, 0, given, first_kept_slot, 0);
    EXPECT_EQ(run_chain(ops, Picture(8, 0), 2, 1, false, {}, kept),
              (std::vector<float>{127.5f, 126.5f, 255, 0, 254.5f, 0.5f, 1.5f, 255}));

    // A channel left out of the mask comes out as the input's, bit for bit,
    // in 8-bit mode too; one colour with edge 1 and a margin keeps its colour.
    std::vector<float> flat(6 * 5 * 4);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = i % 4 == 2 ? 10.3f + float(i) : 77.0f;
    kept = {{given, raw_picture(flat, 6, 5)}};
    const testing::Gblur g(2.0);
    const float mask[4] = {1, 1, 0, 1};
    const auto out = run_chain(testing::compute_passes(g, 6, 5, 3, 1, given, first_kept_slot, 1, mask), Picture(6 * 5 * 4),
                               6, 5, true, {}, kept);
    ASSERT_EQ(out.size(), flat.size());
    for (std::size_t i = 0; i < flat.size(); ++i) {
        if (i % 4 == 2) {
            EXPECT_EQ(out[i], flat[i]) << i;
        } else {
            EXPECT_EQ(out[i], 77.0f) << i;
        }
    }
}

TEST_F(Blur, DoublingBlurFollowsGblurForLargeSigma) {
    constexpr std::uint32_t w = 32, h = 24;
    const Picture a = testing::random_picture(36, w, h);
    for (double sigma : {8.0, 20.0}) {
        const testing::Gblur g(sigma);
        // Doublings up to the first power of two past the kernel's tail,
        // here past the frame's edges too.
        int reach = 1;
        while (reach < g.taps) reach *= 2;
        const auto got = blurred(testing::scan_passes(g, reach, reach, raw_in), a, w, h);
        const std::string graph = "gblur=sigma=" + std::to_string(int(sigma)) + ":steps=1";
        const Picture want = testing::ffmpeg({{a}}, graph, "rgba", w, h);
        const int differ = differences(got, want);
        std::printf("doubling blur against %s: %d of %u codes differ\n", graph.c_str(), differ, w * h * 4);
        if (sigma < 10) {
            EXPECT_EQ(differ, 0) << graph;
        }
        // The sums in float are not the recursion's: past the frame, at
        // sigma 20, a code may round one apart.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_LE(std::abs(got[i] - float(want[i])), 1.0f) << graph << " at " << i;
    }
}

TEST_F(Blur, DoublingStepsAtTheFrameEdges) {
    std::vector<float> line;
    for (float v : {100.0f, 50.0f, 20.0f, 10.0f}) line.insert(line.end(), {v, v, v, v});
    const TextureMap kept{{given, raw_picture(line, 4, 1)}};
    const float nu = 0.5f;
    const auto step = [&](float direction, float border) {
        FxOp pass = fx_op(36, {{0, 0}, {1, direction}, {2, 1}, {3, nu}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
                               {8, border}, {9, 0}, {10, nu}, {11, 1}});
        pass.in_slot = pass.aux_slot = pass.img_slot = given;
        const auto out = run_chain({pass}, Picture(16, 0), 4, 1, false, {}, kept);
        std::vector<float> red;
        for (std::size_t i = 0; i < out.size(); i += 4) red.push_back(out[i]);
        return red;
    };
    // Forward, n = 1: x = 0 adds ν times the first sample with border 1, nothing with border 0.
    EXPECT_EQ(step(0, 1), (std::vector<float>{150, 100, 45, 20}));
    EXPECT_EQ(step(0, 0), (std::vector<float>{100, 100, 45, 20}));
    // Backward, n = 1: past the last sample border 0 adds nothing, border 1 the last sample.
    EXPECT_EQ(step(1, 0), (std::vector<float>{125, 60, 25, 10}));
    EXPECT_EQ(step(1, 1), (std::vector<float>{125, 60, 25, 15}));
}

}  // namespace
}  // namespace qn::render
