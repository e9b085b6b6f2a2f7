// The keyer's road: kind 32 against scale=out_range=full,format=yuva444p on
// all 2^24 colours and against colorchannelmixer, then kind 33 after kind 32
// and a gblur of planes 6 against chromakey, hard and soft, in one and in
// several slices.
#include <gtest/gtest.h>

#include <cstdio>

#include "chain_fixture.h"
#include "gblur_params.h"
#include "yuv_reference.h"

namespace qn::render {
namespace {

using testing::differences;
using testing::fx_op;
using testing::Picture;

class Key : public testing::ChainTest {};

FxOp to_full_yuv() {
    const auto& k = testing::sws_rgb_to_uv;
    return fx_op(32, {{0, 0}, {4, float(k[0])}, {5, float(k[1])}, {6, float(k[2])}, {8, float(k[3])}, {9, float(k[4])},
                      {10, float(k[5])}, {12, testing::chroma_to_full[0]}, {13, testing::chroma_to_full[1]}});
}

// U, V and A planes of a yuva444p picture as (0, U, V, A) pixels.
Picture chroma_of(const Picture& planes, std::size_t pixels) {
    Picture out(pixels * 4, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 1; c < 4; ++c) out[i * 4 + c] = planes[c * pixels + i];
    }
    return out;
}

TEST_F(Key, FullRangeChromaEqualsSwscaleOnEveryColour) {
    constexpr std::uint32_t side = 1024;
    int differ = 0;
    int alpha_differ = 0;
    for (std::uint32_t tile = 0; tile < 16; ++tile) {
        Picture p(side * side * 4);
        for (std::uint32_t i = 0; i < side * side; ++i) {
            const std::uint32_t colour = tile << 20 | i;
            p[i * 4] = std::uint8_t(colour >> 16);
            p[i * 4 + 1] = std::uint8_t(colour >> 8);
            p[i * 4 + 2] = std::uint8_t(colour);
            p[i * 4 + 3] = std::uint8_t(i * 7);
        }
        const auto got = run_chain({to_full_yuv()}, p, side, side, true);
        const Picture want = chroma_of(testing::ffmpeg({{p, "packed"}}, "scale=out_range=full,format=yuva444p", "yuva444p", side, side),
                                       side * side);
        // U and V; swscale moves alpha on its way through its own 14 bits,
        // the kind hands the input's on, as the keyer reads no alpha.
        for (std::size_t px = 0; px < std::size_t{side} * side; ++px) {
            for (std::size_t ch : {1, 2}) differ += got[px * 4 + ch] != float(want[px * 4 + ch]) ? 1 : 0;
            alpha_differ += got[px * 4 + 3] != float(want[px * 4 + 3]) ? 1 : 0;
        }
    }
    std::printf("kind 32 against swscale on 2^24 colours: %d U and V codes differ (alpha, which swscale moves: %d)\n",
                differ, alpha_differ);
    EXPECT_EQ(differ, 0);

    // The mixer of the same kind.
    const Picture a = testing::random_picture(91, 12, 10);
    const FxOp mixer = fx_op(32, {{0, 1}, {4, 0.5f}, {5, 0.25f}, {6, 0.25f}, {8, 0.125f}, {9, 0.75f}, {10, 0.125f},
                                  {12, 0.0f}, {13, 0.375f}, {14, 0.625f}});
    EXPECT_EQ(differences(run_chain({mixer}, a, 12, 10, true),
                          testing::ffmpeg({{a}}, "colorchannelmixer=rr=0.5:rg=0.25:rb=0.25:gr=0.125:gg=0.75:gb=0.125:br=0:bg=0.375:bb=0.625",
                                          "rgba", 12, 10)),
              0);
}

TEST_F(Key, ChromakeyMatteEqualsTheFilter) {
    constexpr std::uint32_t w = 24, h = 16;
    Picture a = testing::random_picture(92, w, h);
    // Half the picture near the key colour, so that both mattes show.
    for (std::size_t i = 0; i < a.size() / 2; i += 4) {
        a[i] = std::uint8_t(20 + a[i] % 40);
        a[i + 1] = std::uint8_t(180 + a[i + 1] % 60);
        a[i + 2] = std::uint8_t(30 + a[i + 2] % 40);
    }
    const auto key = testing::chromakey_uv(40, 200, 50);
    const testing::Gblur g(1.5);
    const float mask[4] = {0, 1, 1, 0};
    for (float blend : {0.0f, 0.08f}) {
        for (int slices : {1, 4}) {
            FxOp yuv = to_full_yuv();
            yuv.out_slot = 9;
            std::vector<FxOp> ops{yuv};
            for (FxOp& pass : testing::compute_passes(g, w, h, 0, 0, 9, 10, 1, mask)) ops.push_back(pass);
            FxOp keyer = fx_op(33, {{0, float(key[0])}, {1, float(key[1])}, {2, 0.12f}, {3, blend}, {4, float(slices)}});
            keyer.in_slot = 10;
            ops.push_back(keyer);
            const auto got = run_chain(ops, a, w, h, true);
            char graph[160];
            std::snprintf(graph, sizeof graph,
                          "scale=out_range=full,format=yuva444p,gblur=sigma=1.5:steps=1:planes=6,"
                          "chromakey=color=0x28C832:similarity=0.12:blend=%g",
                          double(blend));
            const Picture planes = testing::ffmpeg({{a, "packed"}}, graph, "yuva444p", w, h,
                                                   "-filter_complex_threads " + std::to_string(slices));
            const Picture matte(planes.begin() + 3 * w * h, planes.end());
            const int differ = differences(got, matte, 1, 1);
            std::printf("chromakey blend %g, %d slices: %d of %u codes differ\n", double(blend), slices, differ, w * h);
            EXPECT_EQ(differ, 0) << graph << " slices " << slices;
        }
    }
}

}  // namespace
}  // namespace qn::render
