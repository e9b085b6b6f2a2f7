// The filter-family kinds in 8-bit mode against Debian's ffmpeg on small
// random pictures, byte for byte; their float paths against the same
// formulas in double; and the framework's roundings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fx/exec.h"
#include "fx/kinds.h"
#include "gblur_params.h"
#include "chain_fixture.h"

namespace qn::render::family_test {
namespace {

// Runs filter ops, singly or in short chains, on small seeded pictures and counts the codes that
// differ from ffmpeg's output for an equivalent graph. The fixture supplies the default 8 × 6 size
// and hands the work to ChainTest; a test builds an op from pairs of uniform index and value and
// binds further pictures through a map of handles. Results in float mode are held against formulas
// recomputed in double or against values worked out by hand, as are the rounding, clamping and
// edge cases of the resizing ops.
constexpr std::uint32_t W = 8;
constexpr std::uint32_t H = 6;
using testing::differences;
using testing::Picture;

// The inner call has to stay qualified: a bare random_picture would find this wrapper again and
// recurse without end. The same holds for ffmpeg below.
Picture random_picture(std::uint32_t seed, std::uint32_t w = W, std::uint32_t h = H) {
    return testing::random_picture(seed, w, h);
}

Picture ffmpeg(const std::vector<testing::GraphInput>& inputs, const std::string& graph, const char* out_format = "rgba",
               std::uint32_t w = W, std::uint32_t h = H) {
    return testing::ffmpeg(inputs, graph, out_format, w, h);
}

class Family : public testing::ChainTest {
protected:
    Texture picture(const Picture& p, std::uint32_t w = W, std::uint32_t h = H) { return ChainTest::picture(p, w, h); }

    std::vector<float> chain(std::vector<FxOp> ops, const Picture& input, bool eight_bit = true,
                             const TextureMap& handles = {}, std::uint32_t w = W, std::uint32_t h = H) {
        return run_chain(std::move(ops), input, w, h, eight_bit, handles);
    }

    // Takes no size, so the input must be W × H; other sizes go through chain or run_chain.
    std::vector<float> one(FxOp op, const Picture& input, bool eight_bit = true, const TextureMap& handles = {}) {
        return chain({std::move(op)}, input, eight_bit, handles);
    }
};

using testing::fx_op;

TEST_F(Family, CopyConversionsEqualTheirFilters) {
    const Picture a = random_picture(1);
    const auto plain = [](CopyMode m) { return static_cast<float>(m); };
    // Debian's premultiply multiplies by alpha plus its bit 1, (c·(a + ((a >> 1) & 1)) + 128) >> 8.
    EXPECT_EQ(differences(one(fx_op(20, {{0, plain(CopyMode::Premultiply)}}), a), ffmpeg({{a, "rgba"}}, "premultiply=inplace=1")), 0);
    // Every colour at every alpha.
    Picture grid(256 * 256 * 4);
    // Colour runs along the row and alpha down the rows, so the 65536 pixels hold each pair once:
    // pixel 300 has colour 44 at alpha 1.
    for (std::size_t i = 0; i < grid.size() / 4; ++i) {
        grid[i * 4] = grid[i * 4 + 1] = grid[i * 4 + 2] = static_cast<std::uint8_t>(i % 256);
        grid[i * 4 + 3] = static_cast<std::uint8_t>(i / 256);
    }
    EXPECT_EQ(differences(run_chain({fx_op(20, {{0, plain(CopyMode::Premultiply)}})}, grid, 256, 256, true),
                          testing::ffmpeg({{grid, "rgba"}}, "premultiply=inplace=1", "rgba", 256, 256)),
              0);
    EXPECT_EQ(differences(one(fx_op(20, {{0, plain(CopyMode::Unpremultiply)}}), a), ffmpeg({{a, "rgba"}}, "unpremultiply=inplace=1")), 0);
    EXPECT_EQ(differences(one(fx_op(20, {{0, plain(CopyMode::Alpha)}}), a), ffmpeg({{a, "rgba"}}, "alphaextract", "gray"), 1, 1), 0);
    EXPECT_EQ(differences(one(fx_op(20, {{0, plain(CopyMode::Red)}}), a), ffmpeg({{a, "rgba"}}, "extractplanes=r", "gray"), 1, 1), 0);

    // Premultiply of 255 at alpha 255: 255 in 8-bit and in float; unpremultiply leaves alpha 0 and 255.
    Picture white(W * H * 4, 255);
    // In 8-bit, alpha 255 has bit 1 set and so multiplies by 256: (255 · 256 + 128) >> 8 = 255. A
    // plain multiply by 255 would give 254.
    EXPECT_EQ(one(fx_op(20, {{0, 1}}), white)[0], 255.0f);
    EXPECT_EQ(one(fx_op(20, {{0, 1}}), white, false)[0], 255.0f);
    const auto un = one(fx_op(20, {{0, 2}}), a);
    // Compares the first two pixels only; they have to come back exactly as they went in.
    EXPECT_EQ((std::vector<float>(un.begin(), un.begin() + 8)), (std::vector<float>(a.begin(), a.begin() + 8)));
}

TEST_F(Family, FloatPathsFollowTheFormulasInDouble) {
    const Picture a = random_picture(2);
    const Picture b = random_picture(3);
    auto got = one(fx_op(20, {{0, 1}}), a, false);
    for (std::size_t i = 0; i < got.size(); i += 4) {
        // Alpha is left out of the comparison. The tolerance is 1e-5 of full scale, 0.00255 of a
        // code, because the results stay in 0 to 255 in float mode too.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i + c], a[i + c] * (a[i + 3] / 255.0), 1e-5 * 255) << i;
    }
    TextureMap handles{{5, picture(b)}};
    for (std::uint32_t mode = 0; mode <= 16; ++mode) {
        // Only the mode and the opacity are set here. Mode 4 also needs its two weights and 6 to 8
        // have their own inputs, so these are exercised in 8-bit elsewhere.
        if (mode == 4 || mode == 6 || mode == 7 || mode == 8) continue;
        FxOp blend = fx_op(25, {{0, static_cast<float>(mode)}, {1, 0.6f}});
        blend.src_handle = 5;
        got = one(blend, a, false, handles);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The opacity is widened from the float, not written as 0.6, so the expected value
            // starts from the same number the op receives.
            const double A = a[i], B = b[i], o = double(0.6f);
            double e = A;
            switch (mode) {
                case 1: e = 255 - (255 - A) * (255 - B) / 255; break;
                case 2: e = A * B / 255; break;
                case 3: e = std::min(A, B); break;
                // Overlay picks its branch by A, hardlight (mode 12) by B. With A = 100 and B =
                // 200 overlay gives 2 · 100 · 200 / 255 ≈ 156.9, while hardlight gives 255 − 2 ·
                // 55 · 155 / 255 ≈ 188.1.
                case 5: e = A < 128 ? 2 * (A * B / 255) : 255 - 2 * ((255 - A) * (255 - B) / 255); break;
                case 9: e = std::min(255.0, A + B); break;
                case 10: e = std::max(A, B); break;
                case 12: e = B < 128 ? 2 * (B * A / 255) : 255 - 2 * ((255 - B) * (255 - A) / 255); break;
                case 13: e = std::abs(A - B); break;
                case 14: e = A + B - 2 * A * B / 255; break;
                // The test on A keeps the divisor above zero. A = 155 and B = 50 give 50 · 256 /
                // 100 = 128.
                case 15: e = A >= 255 ? A : std::min(255.0, B * 256 / (255 - A)); break;
                // Here A itself is the divisor, so A = 0 is returned as it is. A = 200 and B = 155
                // give 255 − 100 · 256 / 200 = 127.
                case 16: e = A <= 0 ? A : std::max(0.0, 255 - (255 - B) * 256 / A); break;
            }
            // Opacity means two things. In mode 0 it weighs A against B, so 0 yields B; in the
            // others it moves from A towards the blended value, so 0 yields A. With A = 100,
            // opacity 0.6 and 200 as B or as blended value, that is 140 and 160.
            double want = mode == 0 ? A * o + B * (1 - o) : A + (e - A) * o;
            // Mode 11 lays b over a by b's own alpha and ignores the opacity. The colour is
            // divided by the resulting alpha since the pictures are not premultiplied: alphas of
            // 0.5 and 0.5 give 0.75, and the colour is (0.5 · B + 0.25 · A) / 0.75. Where both
            // alphas are 0 the colour of A stays, which avoids 0 / 0.
            if (mode == 11) {
                const std::size_t px = i / 4 * 4;
                const double sa = b[px + 3] / 255.0, da = a[px + 3] / 255.0, oa = sa + da * (1 - sa);
                want = i % 4 == 3 ? oa * 255 : oa <= 0 ? A : (B * sa + A * da * (1 - sa)) / oa;
            }
            EXPECT_NEAR(got[i], want, 1e-5 * 255) << "mode " << mode << " at " << i;
        }
    }
}

TEST_F(Family, BlendModesEqualTheGraphsFilters) {
    const Picture a = random_picture(4);
    const Picture b = random_picture(5);
    const Picture m = random_picture(6);
    TextureMap handles{{5, picture(b)}};
    const std::pair<std::uint32_t, const char*> modes[] = {
        {1, "screen"},     {2, "multiply"},   {3, "darken"},    {5, "overlay"},  {9, "addition"},
        {10, "lighten"},   {12, "hardlight"}, {13, "difference"}, {14, "exclusion"}, {15, "dodge"}, {16, "burn"},
    };
    for (auto [mode, name] : modes) {
        for (float opacity : {1.0f, 0.6f}) {
            FxOp blend = fx_op(25, {{0, static_cast<float>(mode)}, {1, opacity}});
            blend.src_handle = 5;
            // The chain's picture is A and the handle's is B, so a must be ffmpeg's first input
            // and b its second; swapped, the modes that are not symmetric would differ.
            const std::string graph = std::string("[0][1]blend=all_mode=") + name + ":all_opacity=" +
                                      (opacity == 1.0f ? "1" : "0.6");
            EXPECT_EQ(differences(one(blend, a, true, handles), ffmpeg({{a, "rgba"}, {b, "rgba"}}, graph)), 0)
                << name << " " << opacity;
        }
    }
    FxOp normal = fx_op(25, {{0, 0}, {1, 0.6f}});
    normal.src_handle = 5;
    EXPECT_EQ(differences(one(normal, a, true, handles),
                          ffmpeg({{a, "rgba"}, {b, "rgba"}}, "[0][1]blend=all_mode=normal:all_opacity=0.6")), 0);
    // Uniforms 8 and 9 are the weights of A and B, the second one subtracted. A = 200 and B = 40
    // give 300 − 20 = 280, which clips to 255.
    FxOp sharpen = fx_op(25, {{0, 4}, {1, 1}, {8, 1.5f}, {9, 0.5f}});
    sharpen.src_handle = 5;
    EXPECT_EQ(differences(one(sharpen, a, true, handles),
                          ffmpeg({{a, "rgba"}, {b, "rgba"}}, "[0][1]blend=all_expr='clip(A*1.5-B*0.5,0,255)'")), 0);
    // overlay draws its second input over the first, so b lies on top. format=rgb keeps ffmpeg
    // from blending in its default YUV format, which would lose exact codes.
    FxOp over = fx_op(25, {{0, 11}});
    over.src_handle = 5;
    EXPECT_EQ(differences(one(over, a, true, handles), ffmpeg({{a, "packed"}, {b, "packed"}}, "[0][1]overlay=0:0:format=rgb", "packed")), 0);

    // alphamerge takes the second input's first plane; ffmpeg gets that plane as grey.
    Picture red_plane(W * H);
    for (std::size_t i = 0; i < red_plane.size(); ++i) red_plane[i] = b[i * 4];
    FxOp alpha = fx_op(25, {{0, 6}});
    alpha.src_handle = 5;
    EXPECT_EQ(differences(one(alpha, a, true, handles), ffmpeg({{a, "rgba"}, {red_plane, "gray"}}, "[0][1]alphamerge")), 0);

    // The handle is bound as aux and img alike, so the mask reaches slot 9
    // first: pickmask with every channel masked hands on the aux picture.
    TextureMap with_mask{{5, picture(b)}, {6, picture(m)}};
    // Only slot 9 is written, so the merge after it still starts from a, the base in the graph;
    // the merge then takes b from its handle and the mask from the slot.
    FxOp mask_into_slot = fx_op(25, {{0, 8}, {4, 1}, {5, 1}, {6, 1}, {7, 1}});
    mask_into_slot.src_handle = 6;
    mask_into_slot.out_slot = 9;
    FxOp merge = fx_op(25, {{0, 7}, {4, 1}, {5, 1}, {6, 1}, {7, 1}});
    merge.src_handle = 5;
    merge.img_slot = 9;
    EXPECT_EQ(differences(chain({mask_into_slot, merge}, a, true, with_mask),
                          ffmpeg({{a, "rgba"}, {b, "rgba"}, {m, "rgba"}}, "[0][1][2]maskedmerge")), 0);
}

TEST_F(Family, LutAndShiftEqualTheirFilters) {
    const Picture a = random_picture(7);
    FxOp lut = fx_op(24, {{0, 1}, {1, 1}, {2, 1}, {3, 0}});
    // Four runs of 256 entries in the order red, green, blue, alpha, each indexed by the input
    // code.
    lut.table.resize(4 * 256);
    for (int v = 0; v < 256; ++v) {
        lut.table[v] = static_cast<float>(255 - v);
        // The cast truncates as lutrgb does: 5 · 0.7 = 3.5 becomes 3. Rounding here would make the
        // table disagree with the filter.
        lut.table[256 + v] = static_cast<float>(static_cast<int>(v * 0.7));
        lut.table[512 + v] = static_cast<float>(std::clamp(static_cast<int>(std::pow(v / 255.0, 0.5) * 255), 0, 255));
        lut.table[768 + v] = static_cast<float>(v);
    }
    EXPECT_EQ(differences(one(lut, a), ffmpeg({{a, "rgba"}}, "lutrgb=r=negval:g=val*0.7:b=pow(val/255\\,0.5)*255")), 0);

    // Uniforms 0 to 7 are a horizontal and a vertical shift for each channel. All move by (2, 1),
    // so output pixel (2, 1) is input pixel (0, 0) and the uncovered edge is transparent black.
    // ffmpeg gets there by padding to 10 × 7 and cropping back.
    const FxOp pad = fx_op(26, {{0, 2}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 2}, {7, 1}});
    EXPECT_EQ(differences(one(pad, a),
                          ffmpeg({{a, "rgba"}}, "pad=w=iw+2:h=ih+1:x=2:y=1:color=0x00000000,crop=w=8:h=6:x=0:y=0")), 0);
    // Uniform 8 set to 1 repeats the edge instead of clearing it: red shifted right by 2 reads
    // column 0 for the first three columns.
    const FxOp smear = fx_op(26, {{0, 2}, {1, -1}, {2, -3}, {3, 0}, {4, 0}, {5, 2}, {6, 1}, {7, 1}, {8, 1}});
    EXPECT_EQ(differences(one(smear, a),
                          ffmpeg({{a, "rgba"}}, "rgbashift=rh=2:rv=-1:gh=-3:gv=0:bh=0:bv=2:ah=1:av=1:edge=smear")), 0);
}

// Copies the picture into slot 9 first, because the blur passes are built to read their source
// from that slot. The order of the passes is kept.
std::vector<FxOp> fir_chain(const testing::Gblur& g, float border, float m) {
    FxOp input = fx_op(20);
    input.out_slot = 9;
    std::vector<FxOp> ops{input};
    for (FxOp& pass : testing::fir_passes(g, border, m, 9, 1.0f)) ops.push_back(pass);
    return ops;
}

TEST_F(Family, TwoAxisFirBlurFollowsGblur) {
    const Picture a = random_picture(8, 16, 12);
    const testing::Gblur g(1.5);
    auto ops = fir_chain(g, 1, 0);
    int differ = differences(chain(ops, a, true, {}, 16, 12), ffmpeg({{a, "rgba"}}, "gblur=sigma=1.5:steps=1", "rgba", 16, 12));
    std::printf("fir against gblur, border 1: %d of %d codes differ\n", differ, 16 * 12 * 4);
    // gblur filters recursively while these passes sum a finite kernel, so a few codes may differ:
    // at most 768 / 50 = 15 in integer division.
    EXPECT_LE(differ, 16 * 12 * 4 / 50);

    // Inside a transparent border of 2 that the graph pads and crops again.
    ops = fir_chain(g, 2, 2);
    // The graph grows the picture to 20 × 16 before the blur, so its edges mix with transparent
    // black, then cuts the original 16 × 12 area out again.
    differ = differences(chain(ops, a, true, {}, 16, 12),
                         ffmpeg({{a, "rgba"}}, "pad=w=iw+4:h=ih+4:x=2:y=2:color=0x00000000,gblur=sigma=1.5:steps=1,crop=w=16:h=12:x=2:y=2",
                                "rgba", 16, 12));
    std::printf("fir against gblur after pad, border 2: %d of %d codes differ\n", differ, 16 * 12 * 4);
}

TEST_F(Family, UpStretchesBilinearlyWithPixelCentresAligned) {
    // Codes 0 and 101 from 2 × 1 into 4 × 1: samples at −0.25, 0.25, 0.75 and 1.25.
    const Picture two = {0, 0, 0, 255, 101, 101, 101, 255};
    for (bool eight_bit : {true, false}) {
        FxOp up = fx_op(23, {{3, 1}});
        up.out_w = 4;
        up.out_h = 1;
        const auto got = chain({up}, two, eight_bit, {}, 2, 1);
        ASSERT_EQ(got.size(), 16u);
        // The outer samples clamp to the end pixels. The inner ones are 0.25 · 101 = 25.25 and
        // 0.75 · 101 = 75.75, which round to 25 and 76 with no tie involved.
        const std::vector<float> want = eight_bit ? std::vector<float>{0, 25, 76, 101} : std::vector<float>{0, 25.25f, 75.75f, 101};
        for (int x = 0; x < 4; ++x) EXPECT_NEAR(got[static_cast<std::size_t>(x) * 4], want[static_cast<std::size_t>(x)], eight_bit ? 0.0f : 1e-3f) << x;
    }
}

TEST_F(Family, RoundingsAndEdgeCases) {
    // q8n of raw 2.5 and 3.5: pickmask hands on a raw picture as stored, then the final rounding.
    const std::vector<float> halves = {2.5f, 3.5f, 0.5f, -1.0f};
    TextureMap raw{{4, testing::upload(gpu, 1, 1, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING,
                                       testing::bytes_of(halves))}};
    FxOp pick = fx_op(25, {{0, 8}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}});
    pick.src_handle = 4;
    const auto rounded = one(pick, random_picture(11), true, raw);
    // Ties go to the even code, so 2.5 becomes 2, 3.5 becomes 4 and 0.5 becomes 0; −1 is clamped
    // to 0.
    EXPECT_EQ((std::vector<float>{rounded[0], rounded[1], rounded[2], rounded[3]}), (std::vector<float>{2, 4, 0, 0}));
    EXPECT_EQ(one(pick, random_picture(11), false, raw)[0], 2.5f) << "float mode only clamps";
    // Pyramid step from 5 × 3 into 3 × 2.
    Picture five(5 * 3 * 4);
    // The largest value is 59 · 3 = 177, so nothing wraps in a byte and each sample is distinct.
    for (std::size_t i = 0; i < five.size(); ++i) five[i] = static_cast<std::uint8_t>(i * 3);
    FxOp down = fx_op(22);
    down.out_w = 3;
    down.out_h = 2;
    const auto got = chain({down}, five, true, {}, 5, 3);
    ASSERT_EQ(got.size(), 3u * 2 * 4);
    const auto at = [&](int x, int y, int c) { return static_cast<float>(five[static_cast<std::size_t>((y * 5 + x) * 4 + c)]); };
    // Output column 2 covers source columns 4 and 5, and 5 is past the edge, so only column 4
    // counts: (48 + 108) / 2 = 78.
    EXPECT_EQ(got[2 * 4], (at(4, 0, 0) + at(4, 1, 0)) / 2);
    // In the corner both the column and the row run out, which leaves the single pixel (4, 2),
    // 168.
    EXPECT_EQ(got[(3 + 2) * 4], at(4, 2, 0));

    Picture a = random_picture(9);
    Picture b = random_picture(10);
    TextureMap handles{{5, picture(b)}};
    // At the ends of the opacity range the blend has to return one picture exactly, a at 1 and b
    // at 0, with no rounding residue.
    for (auto [opacity, want] : {std::pair{1.0f, &a}, std::pair{0.0f, &b}}) {
        FxOp normal = fx_op(25, {{0, 0}, {1, opacity}});
        normal.src_handle = 5;
        const auto blended = one(normal, a, true, handles);
        EXPECT_EQ(differences(blended, *want), 0) << opacity;
    }
    Picture top(W * H * 4, 255);
    // A = 255 makes the divisor 255 − A zero, and burn below meets the same at A = 0. Both have to
    // return A whatever b holds.
    FxOp dodge = fx_op(25, {{0, 15}, {1, 1}});
    dodge.src_handle = 5;
    EXPECT_EQ(one(dodge, top, true, handles)[0], 255.0f);
    Picture zero(W * H * 4, 0);
    FxOp burn = fx_op(25, {{0, 16}, {1, 1}});
    burn.src_handle = 5;
    EXPECT_EQ(one(burn, zero, true, handles)[0], 0.0f);
}

}  // namespace
}  // namespace qn::render::family_test
