// The two passes of the RGBA scaler (kinds 43 and 44) against a model of
// the same integer arithmetic, on random filters: the colour conversions,
// the pairs' wrap-around, the shifts and the clips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "chain_fixture.h"
#include "swscale_reference.h"
#include "yuv_reference.h"

namespace qn::render {
namespace {

using testing::fx_op;
using testing::Picture;

// 32-bit two's complement arithmetic, as the shader's int.
std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Copied into plain arrays so that weighted and pair can take them by reference with a fixed
// length. The six chroma coefficients split into three for U and then three for V.
constexpr int ky[3] = {testing::sws_rgb_to_y[0], testing::sws_rgb_to_y[1], testing::sws_rgb_to_y[2]};
constexpr int ku[3] = {testing::sws_rgb_to_uv[0], testing::sws_rgb_to_uv[1], testing::sws_rgb_to_uv[2]};
constexpr int kv[3] = {testing::sws_rgb_to_uv[3], testing::sws_rgb_to_uv[4], testing::sws_rgb_to_uv[5]};

// One pixel's 14-bit luma or chroma code. The bias holds the zero level plus half of 1 << 17 for
// rounding: 134283264 is (1 << 27) + 65536, which adds 1024, or 16 * 64, after the shift. White
// through ky gives 28141 * 256 * 255 + 134283264 = 1971327744, and >> 17 makes that 15040, or 235
// * 64.
int weighted(const int (&k)[3], const std::uint8_t* c, int bias) {
    return wrap(std::int64_t{k[0]} * 256 * c[0] + std::int64_t{k[1]} * 256 * c[1] + std::int64_t{k[2]} * 256 * c[2] + bias) >> 17;
}

// Chroma from the channel sums of two neighbouring pixels, hence a shift of 18 where one pixel
// takes 17. Adding 0x80000000 in unsigned arithmetic lifts the signed sum above zero and leaves
// the neutral level: a zero sum gives 0x80020000 >> 18 = 8192, or 128 * 64. The 0x20000 is half of
// the divisor, for rounding.
int pair(const int (&k)[3], const int (&s)[3]) {
    const std::int32_t t = wrap(std::int64_t{k[0]} * 256 * s[0] + std::int64_t{k[1]} * 256 * s[1] + std::int64_t{k[2]} * 256 * s[2]);
    return static_cast<int>((static_cast<std::uint32_t>(t) + 0x80000000u + 0x20000u) >> 18);
}

// Output position i starts at entries[i * (size + 1)], since its position comes before its size
// coefficients.
struct Filter {
    int size = 0;
    std::vector<float> entries;  // per output position [pos, coefficients…]
};

// The start position may be the last input, so a window can run past the edge and whoever applies
// the filter has to clamp. The coefficients are small integers, which float holds exactly.
Filter random_filter(std::mt19937& rng, int outputs, int inputs, int size, int sum) {
    Filter f{size, {}};
    for (int i = 0; i < outputs; ++i) {
        f.entries.push_back(float(std::min(inputs - 1, int(rng() % unsigned(inputs)))));
        int left = sum;
        for (int j = 0; j < size; ++j) {
            // The last coefficient takes the remainder, so the total is exact: with sum 4096 and
            // three taps, draws of 5000 and -1000 leave 96. Negative taps are wanted, because they
            // drive results past the normal range.
            const int k = j + 1 == size ? left : int(rng() % 9000) - 2000;
            f.entries.push_back(float(k));
            left -= k;
        }
    }
    return f;
}


class Swscale : public testing::ChainTest {};

TEST_F(Swscale, RowPassEqualsItsModel) {
    constexpr std::uint32_t w = 16, h = 6;
    const Picture a = testing::random_picture(101, w, h);
    std::mt19937 rng(102);
    for (bool pairs : {false, true}) {
        // The widths lie on either side of w / 2 = 8, the limit at which scale_passes below
        // changes to pairs.
        const int dw = pairs ? 6 : 11;
        const Filter luma = random_filter(rng, dw, w, 4, 1 << 14);
        // Three taps against luma's four give the two tables different strides, 4 and 5 floats.
        // With pairs a position counts pairs of pixels, so there are only 8 inputs.
        const Filter chroma = random_filter(rng, dw, pairs ? w / 2 : w, 3, 1 << 14);
        // Parameter 3 is the length of the luma table, which is where the chroma entries begin in
        // the joined table: 55 floats for 11 outputs.
        FxOp row = fx_op(43, {{0, float(luma.size)}, {1, float(chroma.size)}, {2, pairs ? 1.0f : 0.0f},
                              {3, float(luma.entries.size())}, {4, float(ky[0])}, {5, float(ky[1])}, {6, float(ky[2])},
                              {8, float(ku[0])}, {9, float(ku[1])}, {10, float(ku[2])}, {12, float(kv[0])},
                              {13, float(kv[1])}, {14, float(kv[2])}});
        row.table = luma.entries;
        row.table.insert(row.table.end(), chroma.entries.begin(), chroma.entries.end());
        row.out_w = std::uint32_t(dw);
        row.out_h = h;
        const auto got = run_chain({row}, a, w, h, true);
        ASSERT_EQ(got.size(), std::size_t(dw) * h * 4);
        // Columns past the right edge repeat the last pixel. The clamp acts on pixels and not on
        // pairs: pair 8 asks for columns 16 and 17 and gets column 15 twice.
        const auto px = [&](int x, std::uint32_t y) { return &a[(y * w + std::uint32_t(std::min(x, int(w) - 1))) * 4]; };
        for (std::uint32_t y = 0; y < h; ++y) {
            for (int i = 0; i < dw; ++i) {
                std::int32_t s[4] = {0, 0, 0, 0};
                const float* l = &luma.entries[std::size_t(i) * 5];
                for (int j = 0; j < 4; ++j) {
                    const std::uint8_t* c = px(int(l[0]) + j, y);
                    s[0] = wrap(s[0] + std::int64_t{weighted(ky, c, 134283264)} * int(l[1 + j]));
                    // Alpha goes through the luma filter. Copying its top bits into the low ones
                    // widens 8 bits to 14, so 255 becomes 16320 | 63 = 16383.
                    s[3] = wrap(s[3] + std::int64_t{(c[3] << 6) | (c[3] >> 2)} * int(l[1 + j]));
                }
                const float* e = &chroma.entries[std::size_t(i) * 4];
                for (int j = 0; j < 3; ++j) {
                    const int x = int(e[0]) + j;
                    if (pairs) {
                        const std::uint8_t* p0 = px(2 * x, y);
                        const std::uint8_t* p1 = px(2 * x + 1, y);
                        const int sum[3] = {p0[0] + p1[0], p0[1] + p1[1], p0[2] + p1[2]};
                        s[1] = wrap(s[1] + std::int64_t{pair(ku, sum)} * int(e[1 + j]));
                        s[2] = wrap(s[2] + std::int64_t{pair(kv, sum)} * int(e[1 + j]));
                    } else {
                        s[1] = wrap(s[1] + std::int64_t{weighted(ku, px(x, y), 1073807360)} * int(e[1 + j]));
                        s[2] = wrap(s[2] + std::int64_t{weighted(kv, px(x, y), 1073807360)} * int(e[1 + j]));
                    }
                }
                for (int c = 0; c < 4; ++c) {
                    // A 14-bit code times weights that sum to 1 << 14, shifted by 13, is a 15-bit
                    // result. Only the top is clipped; negative overshoot goes on to the column
                    // pass as it is.
                    EXPECT_EQ(got[(y * std::uint32_t(dw) + std::uint32_t(i)) * 4 + std::uint32_t(c)], float(std::min(s[c] >> 13, 32767)))
                        << (pairs ? "pairs " : "full ") << i << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST_F(Swscale, ColumnPassEqualsItsModelAndClipsAlpha) {
    constexpr std::uint32_t w = 5, sh = 7, dh = 9;
    std::mt19937 rng(103);
    std::vector<float> yuva(std::size_t{w} * sh * 4);
    // Values from -1000 to 34999 overrun the 15-bit range at both ends, so the clips get work.
    for (std::size_t i = 0; i < yuva.size(); ++i) yuva[i] = float(int(rng() % 36000) - 1000);
    // Alphas that leave bit 0x100 set after the shift, above and below.
    yuva[3] = 32767;
    yuva[7] = -3000;
    const std::uint32_t slot = first_kept_slot + 1;
    // The pass reads this kept texture through in_slot. The picture given to run_chain below is
    // blank and the model does not use it.
    const TextureMap kept{{slot, raw_picture(yuva, w, sh)}};
    const Filter column = random_filter(rng, dh, sh, 3, 1 << 12);
    const int yc = 9539, yo = 1 << 16, v2r = 13074, v2g = -6660, u2g = -3209, u2b = 16525;
    FxOp pass = fx_op(44, {{0, 3}, {1, float(sh)}, {4, float(yc)}, {5, float(yo)}, {6, float(v2r)}, {7, float(v2g)},
                           {8, float(u2g)}, {9, float(u2b)}});
    pass.table = column.entries;
    pass.in_slot = slot;
    pass.out_w = w;
    pass.out_h = dh;
    // Alpha reaches past 255 only through the filter: the first row takes row 0 alone.
    for (int j = 0; j < 3; ++j) pass.table[std::size_t(1 + j)] = j == 0 ? float(1 << 12) : 0.0f;
    pass.table[0] = 0;
    const auto got = run_chain({pass}, Picture(std::size_t{w} * sh * 4), w, sh, true, {}, kept);
    ASSERT_EQ(got.size(), std::size_t{w} * dh * 4);
    // Either of the top two bits set means the value is outside 0 to (1 << 30) - 1, and the sign
    // tells which end to take.
    const auto clip30 = [](std::int32_t v) { return (v & int(0xC0000000u)) != 0 ? (v < 0 ? 0 : (1 << 30) - 1) : v; };
    for (std::uint32_t y = 0; y < dh; ++y) {
        const float* e = &pass.table[y * 4];
        for (std::uint32_t x = 0; x < w; ++x) {
            // Each sum starts with half of its later divisor. Chroma also starts at minus its
            // neutral level: 16384 * 4096 equals 128 << 19, so U and V come out signed around
            // zero.
            std::int32_t acc[4] = {1 << 9, (1 << 9) - (128 << 19), (1 << 9) - (128 << 19), 1 << 18};
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t row = std::uint32_t(std::min(int(sh) - 1, int(e[0]) + j));
                for (int c = 0; c < 4; ++c) acc[c] = wrap(acc[c] + std::int64_t(yuva[(row * w + x) * 4 + std::uint32_t(c)]) * int(e[1 + j]));
            }
            const int Y = acc[0] >> 10, U = acc[1] >> 10, V = acc[2] >> 10;
            int A = acc[3] >> 19;
            // The clip depends on bit 8 alone. 32767 in row 0 gives 256 and is cut to 255; -3000
            // gives -23, whose bit 8 is also set, and becomes 0. A value of 512 would pass
            // unclipped, so an unconditional clamp would be a different model.
            if (A & 0x100) A = std::clamp(A, 0, 255);
            const std::int32_t Yc = wrap(std::int64_t{Y - yo} * yc + (1 << 21));
            std::int32_t R = wrap(std::int64_t{Yc} + std::int64_t{V} * v2r);
            std::int32_t G = wrap(std::int64_t{Yc} + std::int64_t{V} * v2g + std::int64_t{U} * u2g);
            std::int32_t B = wrap(std::int64_t{Yc} + std::int64_t{U} * u2b);
            // One test covers all three channels; clip30 returns a channel that is already in
            // range unchanged.
            if (((R | G | B) & int(0xC0000000u)) != 0) R = clip30(R), G = clip30(G), B = clip30(B);
            const float want[4] = {float(std::uint32_t(R) >> 22), float(std::uint32_t(G) >> 22), float(std::uint32_t(B) >> 22), float(A)};
            for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(got[(y * w + x) * 4 + c], want[c]) << x << "," << y << " channel " << c;
        }
    }
    // Fixed numbers, so that these two clips are checked apart from the model.
    EXPECT_EQ(got[3], 255.0f) << "32767 in row 0";
    EXPECT_EQ(got[7], 0.0f) << "a negative alpha";
}

// Both passes with swscale's own tables against scale=W:H:flags=bicubic.
std::vector<FxOp> scale_passes(std::uint32_t w, std::uint32_t h, std::uint32_t dw, std::uint32_t dh) {
    // Chroma comes from averaged pairs only when the width is even and the output is at most half
    // of it: from 16, a width of 6 uses pairs and 10 does not.
    const bool pairs = w % 2 == 0 && dw <= w / 2;
    const auto luma = testing::sws_filter(int(w), int(dw), 4, 1 << 14);
    const auto chroma = testing::sws_filter(pairs ? int(w + 1) / 2 : int(w), int(dw), 4, 1 << 14);
    const auto column = testing::sws_filter(int(h), int(dh), 2, 1 << 12);
    auto table = testing::sws_entries(luma);
    const auto chroma_entries = testing::sws_entries(chroma);
    // Parameter 3 has to be read while the table holds luma alone; the chroma entries are appended
    // after this.
    FxOp row = fx_op(43, {{0, float(luma.size)}, {1, float(chroma.size)}, {2, pairs ? 1.0f : 0.0f}, {3, float(table.size())},
                          {4, float(ky[0])}, {5, float(ky[1])}, {6, float(ky[2])}, {8, float(ku[0])}, {9, float(ku[1])},
                          {10, float(ku[2])}, {12, float(kv[0])}, {13, float(kv[1])}, {14, float(kv[2])}});
    table.insert(table.end(), chroma_entries.begin(), chroma_entries.end());
    row.table = table;
    row.out_w = dw;
    row.out_h = h;
    // The row pass changes only the width and leaves its result in slot 9, where the column pass
    // picks it up. The two slot numbers must stay equal.
    row.out_slot = 9;
    const auto k = testing::sws_yuv2rgb();
    FxOp col = fx_op(44, {{0, float(column.size)}, {1, float(h)}, {4, float(k[0])}, {5, float(k[1])}, {6, float(k[2])},
                          {7, float(k[3])}, {8, float(k[4])}, {9, float(k[5])}});
    col.table = testing::sws_entries(column);
    col.in_slot = 9;
    col.out_w = dw;
    col.out_h = dh;
    return {row, col};
}

TEST_F(Swscale, BothPassesEqualTheScaleFilter) {
    constexpr std::uint32_t w = 16, h = 12;
    const Picture a = testing::random_picture(104, w, h);
    // In turn: larger both ways, smaller with full chroma, smaller with chroma from pairs, and an
    // unchanged width with more rows.
    for (auto [dw, dh] : {std::pair{24u, 18u}, std::pair{10u, 7u}, std::pair{6u, 5u}, std::pair{16u, 20u}}) {
        const auto got = run_chain(scale_passes(w, h, dw, dh), a, w, h, true);
        const std::string graph = "scale=" + std::to_string(dw) + ":" + std::to_string(dh) + ":flags=bicubic";
        const Picture want = testing::ffmpeg({{a, "packed", w, h}}, graph, "packed", dw, dh);
        const int differ = testing::differences(got, want);
        std::printf("%s (%s): %d of %u codes differ\n", graph.c_str(), dw <= w / 2 ? "chroma from pairs" : "full chroma",
                    differ, dw * dh * 4);
        EXPECT_EQ(differ, 0) << graph;
    }
}

}  // namespace
}  // namespace qn::render
