// The effect shader framework on the GPU against a CPU reference in double.
// Each function is reached through a test entry of its own.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.h"

namespace qn::render {
namespace {

using testing::dec1;
using testing::dec709;
using testing::enc1;
using testing::enc709;
using testing::nearest_half;
using testing::shared_gpu;

// Each fs_ function wraps one or more framework functions as a fragment entry, and main calls the
// one QN_ENTRY names. Arguments arrive in the channels of the source texel under the fragment and
// results leave in the channels of the output, so the tests must pack their texels to suit:
// fs_tab, for example, takes the position from red and the row from green.
constexpr const char* probes = R"(
#ifdef QN_FRAGMENT
layout(location = 0) out vec4 qn_color;
ivec2 here() { return ivec2(gl_FragCoord.xy); }
vec4 texel() { return texelFetch(src, here(), 0); }
vec4 fs_q16() { vec4 t = texel(); return vec4(q16(t.r), q16(t.g), q16(t.b), q16(t.a)); }
vec4 fs_store() { return store(texel()); }
vec4 fs_read() { return read_code(here()); }
vec4 fs_write() { return write_code(texel()); }
vec4 fs_curves() { float v = texel().r; return vec4(dec1(v), enc1(v), dec709(v), enc709(v)); }
vec4 fs_tab() { vec4 t = texel(); return vec4(tab_at(int(t.y), t.x), 0.0, 0.0, 0.0); }
vec4 fs_misc() { vec4 t = texel(); return vec4(roundEven(t.r), spow(t.g, t.b), lut8(t.a), 0.0); }
vec4 fs_hald() { return vec4(hald8(texel().rgb), 0.0); }
vec4 fs_tests() { return vec4(work_code() ? 1.0 : 0.0, lin_ws() ? 1.0 : 0.0, stage8() ? 1.0 : 0.0, 0.0); }
void main() { qn_color = QN_ENTRY(); }
#endif
)";

// Used both to register the probe piece in the kit and in the pipeline key of run; the two have to
// agree for the entries to be found.
constexpr std::uint32_t probe_kind = 63;

class Framework : public testing::GpuTest {
protected:
    const Gpu& gpu = shared_gpu();
    Pool pool;
    // Built from gpu, so it must stay declared after it: members are initialised in order of
    // declaration.
    Kit kit{gpu, testing::test_pieces({{probe_kind, "// framework probes"}}, probes)};

    // The entry over a row of texels (four floats each); four floats back per texel.
    std::vector<float> run(const std::string& entry, const std::vector<float>& texels, float mode = 2.0f,
                           const Texture& table = {}, const Texture& aux = {}, float stage8 = 0.0f) {
        // Integer division drops an incomplete last texel, so callers pass whole groups of four;
        // spread pads loose values for this.
        const auto w = static_cast<std::uint32_t>(texels.size() / 4);
        Texture input = testing::upload(gpu, w, 1, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING,
                                        testing::bytes_of(texels));
        // The default mode of 2 neither rounds in store nor sets the work code or linear tests.
        // Input and output are both 32-bit float, so the texture formats add no rounding of their
        // own to what a probe returns.
        Uniforms u = testing::uniforms_for(w, 1, mode);
        // The slot that stage8() reads in the shader.
        u[40] = stage8;
        return testing::run_pass(gpu, kit, pool, PipeKey{entry, TextureFormat::Rgba32Float, probe_kind}, input, u, w, 1,
                                 table, aux);
    }
};

// Packs values four to a texel for probes that treat the channels alike, so that result i belongs
// to value i. Nine values become three texels, the last three channels being 0.
std::vector<float> spread(const std::vector<float>& values) {
    std::vector<float> texels = values;
    while (texels.size() % 4 != 0) texels.push_back(0.0f);
    return texels;
}

TEST_F(Framework, Q16RoundsToTheNearestHalf) {
    // 1/3 and 0.1 must stay at indices 3 and 4, which the last two checks read by number.
    std::vector<float> values = {0.0f, 1.0f, 65504.0f, 1.0f / 3.0f, 0.1f, -0.1f, -0.0f, 6.1035156e-05f, 3.0e-06f};
    // Every exponent of the half range, powers of two with their neighbours
    // and values in between, ties included.
    for (int e = -24; e <= 15; ++e) {
        // From 2^-24, the smallest positive half, up to 2^15, the power of two in the topmost
        // finite range.
        const float p = std::ldexp(1.0f, e);
        // In the normal range the last two lie midway between neighbouring halves. Both 1.5/1024
        // and 2.5/1024 must go to the even 2/1024, one up and one down, which tells ties-to-even
        // from rounding ties in a fixed direction.
        values.insert(values.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, 1e9f), p * 1.37f, -p * 1.9f,
                                     std::ldexp(1.0f + 1.5f / 1024.0f, e), std::ldexp(1.0f + 2.5f / 1024.0f, e)});
    }
    // Keeps the inputs within the largest finite half, 65504. The order of the remaining values is
    // preserved.
    values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return std::fabs(v) > 65504.0f; }),
                 values.end());
    const auto texels = spread(values);
    const auto got = run("fs_q16", texels);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Zeros of either sign compare equal, so the sign of a zero result is not checked here.
        ASSERT_EQ(got[i], nearest_half(values[i])) << "q16(" << values[i] << ")";
    }
    // Literal values that do not lean on nearest_half: halves near 1/3 are 1/4096 apart, giving
    // 1365/4096, and near 0.1 they are 1/16384 apart, giving 1638/16384.
    EXPECT_EQ(got[3], 0.333251953125f);
    EXPECT_EQ(got[4], 0.0999755859375f);
}

TEST_F(Framework, StoreRoundsOnlyInHalfMode) {
    const std::vector<float> texel = {1.0f / 3.0f, 0.1f, 0.7f, 1.0f};
    for (float mode : {0.0f, 0.25f, 1.0f, 2.0f, 2.25f}) {
        const auto got = run("fs_store", texel, mode);
        for (int c = 0; c < 4; ++c) {
            // Modes 0 and 0.25 round to half; from 1 upwards the texel must come back bit for bit.
            // The fraction .25 does not affect this choice.
            const double expected = mode < 0.5f ? nearest_half(texel[c]) : double(texel[c]);
            EXPECT_EQ(got[c], expected) << "mode " << mode << " channel " << c;
        }
    }
}

TEST_F(Framework, ModeTestsReadTheUniforms) {
    struct Case {
        float mode, stage8;
        std::vector<float> expected;
    };
    // The expected channels are work code, linear and stage8. Whole part 1 means work code, the
    // added .25 means linear under either 0 or 2, and a stage8 of 0.6 already counts as set.
    const Case cases[] = {
        {0.0f, 0.0f, {0, 0, 0, 0}}, {0.25f, 0.0f, {0, 1, 0, 0}}, {1.0f, 1.0f, {1, 0, 1, 0}},
        {2.0f, 0.0f, {0, 0, 0, 0}}, {2.25f, 0.6f, {0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("fs_tests", {0, 0, 0, 0}, c.mode, {}, {}, c.stage8), c.expected) << c.mode;
    }
}

TEST_F(Framework, TransferCurvesFollowTheirStandardsAcrossZeroToOne) {
    std::vector<float> inputs;
    for (int i = 0; i <= 1024; ++i) inputs.push_back(static_cast<float>(i) / 1024.0f);
    // The points where the sRGB and BT.709 curves pass from their straight part to their power
    // part. The next float on each side makes both branches run right up to the join.
    for (float edge : {0.04045f, 0.0031308f, 0.081f, 0.018f}) {
        inputs.insert(inputs.end(), {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1.0f)});
    }
    std::vector<float> texels;
    // fs_curves reads only red and fills all four channels, so each input needs a texel of its
    // own, and its results start at i * 4.
    for (float v : inputs) texels.insert(texels.end(), {v, 0, 0, 0});
    const auto got = run("fs_curves", texels);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double v = inputs[i];
        ASSERT_NEAR(got[i * 4 + 0], dec1(v), 2e-6) << "dec1(" << v << ")";
        ASSERT_NEAR(got[i * 4 + 1], enc1(v), 2e-6) << "enc1(" << v << ")";
        ASSERT_NEAR(got[i * 4 + 2], dec709(v), 2e-6) << "dec709(" << v << ")";
        ASSERT_NEAR(got[i * 4 + 3], enc709(v), 2e-6) << "enc709(" << v << ")";
    }
}

TEST_F(Framework, ReadCodeTurnsTheWorkingPixelIntoStraightCode) {
    // With zero alpha there is nothing to divide by, so colour left in the texel must come back as
    // zeros.
    const std::vector<float> transparent = {0.5f, 0.25f, 0.1f, 0.0f};
    EXPECT_EQ(run("fs_read", transparent, 2.0f), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(run("fs_read", transparent, 0.25f), (std::vector<float>{0, 0, 0, 0}));
    // Values outside 0 to 1 and a partial alpha show that work code mode neither clamps nor
    // divides by alpha.
    const std::vector<float> odd = {0.3f, 1.7f, -0.2f, 0.5f};
    EXPECT_EQ(run("fs_read", odd, 1.0f), odd) << "work code keeps the texel as stored";

    const std::vector<float> premultiplied = {0.05f, 0.2f, 0.6f, 0.5f};
    const auto code = run("fs_read", premultiplied, 2.0f);
    const auto linear = run("fs_read", premultiplied, 2.25f);
    for (int c = 0; c < 3; ++c) {
        // Dividing by the alpha of 0.5 gives 0.1, 0.4 and 1.2; the last is over 1 and tests the
        // clamp. Mode 2 then encodes the result, while 2.25 leaves it linear.
        const double lin = double(premultiplied[c]) / 0.5;
        EXPECT_NEAR(code[c], enc1(std::clamp(lin, 0.0, 1.0)), 4e-6) << c;
        EXPECT_NEAR(linear[c], std::clamp(lin, 0.0, 1.0), 1e-7) << c;
    }
    EXPECT_EQ(code[3], 0.5f);
    EXPECT_EQ(linear[3], 0.5f);
}

TEST_F(Framework, WriteCodeTurnsStraightCodeIntoTheWorkingForm) {
    // In work code mode the colours pass through unclamped, but alpha is still held to 1, so 1.4
    // becomes 1.
    const std::vector<float> unclamped = {1.5f, -0.2f, 0.3f, 1.4f};
    EXPECT_EQ(run("fs_write", unclamped, 1.0f), (std::vector<float>{1.5f, -0.2f, 0.3f, 1.0f}));

    const std::vector<float> c = {0.5f, 0.25f, 1.0f, 0.5f};
    const auto full = run("fs_write", c, 2.0f);
    const auto half = run("fs_write", c, 0.0f);
    const auto linear_full = run("fs_write", c, 2.25f);
    const auto linear_half = run("fs_write", {0.3f, 0.7f, 0.9f, 0.5f}, 0.25f);
    for (int k = 0; k < 3; ++k) {
        // Decoding comes before the multiplication by alpha; the other order would give a
        // different value, as the curve is not linear.
        const double premultiplied = dec1(c[k]) * 0.5;
        EXPECT_NEAR(full[k], premultiplied, 2e-6) << k;
        // A half value within half a half-ulp of the exact one.
        EXPECT_EQ(half[k], nearest_half(half[k])) << k;
        // The products go no higher than 0.5, and halves from 0.5 to 1 are 2^-11 apart, so
        // rounding moves a value by 2^-12 at most.
        EXPECT_NEAR(half[k], premultiplied, std::ldexp(1.0, -12)) << k;
        // Linear mode skips the decoding, and halving a float of this size is exact, so equality
        // can be asked for.
        EXPECT_EQ(linear_full[k], c[k] * 0.5f) << k;
    }
    EXPECT_EQ(linear_half[0], nearest_half(0.3f * 0.5f));
    EXPECT_EQ(linear_half[1], nearest_half(0.7f * 0.5f));
    EXPECT_EQ(full[3], 0.5f);
    EXPECT_EQ(half[3], 0.5f);
}

TEST_F(Framework, TableLookupInterpolatesAndHoldsAtBothEnds) {
    std::vector<float> nodes(66);
    for (int i = 0; i < 33; ++i) {
        // Row 0 rises as a curve from 0 to 1 and row 1 falls in a line from 1 to 0.2, so reading
        // the wrong row or the wrong node changes the result.
        nodes[i] = static_cast<float>(i * i) / 1024.0f;
        nodes[33 + i] = 1.0f - static_cast<float>(i) / 40.0f;
    }
    Texture table = testing::upload(gpu, 33, 2, TextureFormat::R32Float, TextureUsage::TEXTURE_BINDING,
                                    testing::bytes_of(nodes));
    const std::pair<float, int> lookups[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 0}, {0.51f, 0}, {0.999f, 0},
                                             {1.0f, 0},  {2.0f, 0}, {0.0f, 1}, {0.3f, 1},  {1.0f, 1}};
    std::vector<float> texels;
    for (const auto& [x, row] : lookups) texels.insert(texels.end(), {x, float(row), 0, 0});
    const auto got = run("fs_tab", texels, 2.0f, table);
    for (std::size_t i = 0; i < std::size(lookups); ++i) {
        const auto [x, row] = lookups[i];
        const float q = std::clamp(x, 0.0f, 1.0f) * 32.0f;
        // Holding n at 31 keeps node n + 1 inside the row. At x = 1, q is 32, so n = 31 with
        // weight 1 gives node 32; without the limit, n + 1 would be 33, the first node of row 1.
        // For x = 0.51, q is 16.32, and the result lies 0.32 of the way from 256/1024 to 289/1024.
        const float n = std::min(std::floor(q), 31.0f);
        const float a = nodes[row * 33 + int(n)];
        const float b = nodes[row * 33 + int(n) + 1];
        // Compared exactly, so this has to stay in float and in this order of operations.
        EXPECT_EQ(got[i * 4], a + (b - a) * (q - n)) << "tab_at(" << row << ", " << x << ")";
    }
    EXPECT_EQ(got[0], nodes[0]);
    // Lookups 5 and 6 are x = 1 and x = 2 on row 0, and lookup 9 is x = 1 on row 1; only red
    // carries a result.
    EXPECT_EQ(got[5 * 4], nodes[32]);
    EXPECT_EQ(got[6 * 4], nodes[32]);
    EXPECT_EQ(got[9 * 4], nodes[65]);
}

TEST_F(Framework, RoundEvenPowerAndLutStage) {
    // The ties 2.5 and 3.5 go to the even 2 and 4. A negative base for spow must give 0 where a
    // plain power would be undefined. For lut8, 254.99 must give 254, showing that it truncates,
    // and -3 and 300 are held to 0 and 255.
    const std::vector<std::vector<float>> cases = {
        // roundEven, spow(g, b), lut8
        {2.5f, 0.0f, 2.0f, 255.7f}, {3.5f, -1.0f, 0.5f, -3.0f}, {-2.5f, 4.0f, 0.5f, 12.9f},
        {0.5f, 2.0f, 3.0f, 300.0f}, {1.5f, 0.25f, 2.0f, 0.0f},  {2.4999f, 1.0f, 7.0f, 254.99f},
    };
    const std::vector<std::vector<float>> expected = {
        {2, 0, 255}, {4, 0, 0}, {-2, 2, 12}, {0, 8, 255}, {2, 0.0625f, 0}, {2, 1, 254},
    };
    std::vector<float> texels;
    for (const auto& c : cases) texels.insert(texels.end(), c.begin(), c.end());
    const auto got = run("fs_misc", texels);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i * 4], expected[i][0]) << "roundEven(" << cases[i][0] << ")";
        // Only the power gets a tolerance, since GPU powers are not exact; the other two must
        // match to the bit.
        EXPECT_NEAR(got[i * 4 + 1], expected[i][1], 1e-6) << "spow(" << cases[i][1] << ", " << cases[i][2] << ")";
        EXPECT_EQ(got[i * 4 + 2], expected[i][2]) << "lut8(" << cases[i][3] << ")";
    }
}

// A Hald picture whose node (r, g, b) holds (4r + 1, 4g + 2, 4b + 3).
Texture hald_picture(const Gpu& gpu) {
    // 512 * 512 is 64 * 64 * 64, one texel for each node.
    std::vector<std::uint8_t> texels(512 * 512 * 4);
    for (int b = 0; b < 64; ++b) {
        for (int g = 0; g < 64; ++g) {
            for (int r = 0; r < 64; ++r) {
                // Red runs fastest, then green, then blue: node (1, 2, 3) is 1 + 128 + 12288 =
                // 12417, which is column 129 of row 24.
                const int i = r + 64 * g + 4096 * b;
                std::uint8_t* texel = &texels[std::size_t(i) * 4];
                // The offsets 1, 2 and 3 make swapped channels show up, and the largest values,
                // 253, 254 and 255, still fit a byte.
                texel[0] = std::uint8_t(4 * r + 1);
                texel[1] = std::uint8_t(4 * g + 2);
                texel[2] = std::uint8_t(4 * b + 3);
                texel[3] = 255;
            }
        }
    }
    return testing::upload(gpu, 512, 512, TextureFormat::Rgba8Unorm, TextureUsage::TEXTURE_BINDING,
                           testing::bytes_of(texels));
}

// The same interpolation in 32-bit float, in the same order.
std::array<float, 3> hald8_reference(const std::array<float, 3>& code) {
    float s[3], d[3];
    int p[3], n[3];
    for (int k = 0; k < 3; ++k) {
        // Multiplies by the reciprocal, which can round differently from a division by 255; the
        // test compares exactly.
        const float scaled = code[k] * (1.0f / 255.0f);
        s[k] = std::clamp(scaled * 63.0f, 0.0f, 63.0f);
        p[k] = int(s[k]);
        // Code 255 lands on node 63 with no fraction, and the limit keeps its neighbour from
        // becoming node 64.
        n[k] = std::min(p[k] + 1, 63);
        d[k] = s[k] - float(p[k]);
    }
    // Repeats the formula of hald_picture on the 0 to 1 scale of a normalised texture; the two
    // must change together.
    const auto node = [](int r, int g, int b) {
        return std::array<float, 3>{float(4 * r + 1) / 255.0f, float(4 * g + 2) / 255.0f, float(4 * b + 3) / 255.0f};
    };
    // The branch that d picks, with the weights of its four corners.
    std::array<std::array<int, 3>, 4> corners;
    std::array<float, 4> w;
    const float dr = d[0], dg = d[1], db = d[2];
    // The path from corner p to corner n moves one axis at a time, largest fraction first, and
    // each weight is the drop to the next fraction, so the four add up to 1. Code (17, 200, 99)
    // has fractions near 0.20, 0.41 and 0.46, so it steps blue, green, red with weights 0.54,
    // 0.05, 0.21 and 0.20. Equal fractions fall through to the last branch.
    if (dr > dg) {
        if (dg > db) corners = {{{p[0], p[1], p[2]}, {n[0], p[1], p[2]}, {n[0], n[1], p[2]}, {n[0], n[1], n[2]}}}, w = {1 - dr, dr - dg, dg - db, db};
        else if (dr > db) corners = {{{p[0], p[1], p[2]}, {n[0], p[1], p[2]}, {n[0], p[1], n[2]}, {n[0], n[1], n[2]}}}, w = {1 - dr, dr - db, db - dg, dg};
        else corners = {{{p[0], p[1], p[2]}, {p[0], p[1], n[2]}, {n[0], p[1], n[2]}, {n[0], n[1], n[2]}}}, w = {1 - db, db - dr, dr - dg, dg};
    } else {
        if (db > dg) corners = {{{p[0], p[1], p[2]}, {p[0], p[1], n[2]}, {p[0], n[1], n[2]}, {n[0], n[1], n[2]}}}, w = {1 - db, db - dg, dg - dr, dr};
        else if (db > dr) corners = {{{p[0], p[1], p[2]}, {p[0], n[1], p[2]}, {p[0], n[1], n[2]}, {n[0], n[1], n[2]}}}, w = {1 - dg, dg - db, db - dr, dr};
        else corners = {{{p[0], p[1], p[2]}, {p[0], n[1], p[2]}, {n[0], n[1], p[2]}, {n[0], n[1], n[2]}}}, w = {1 - dg, dg - dr, dr - db, db};
    }
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        float c = w[0] * node(corners[0][0], corners[0][1], corners[0][2])[k];
        // Summed from left to right, as float addition in another order may differ in the last bit
        // and tip the truncation below.
        for (int j = 1; j < 4; ++j) c = c + w[j] * node(corners[j][0], corners[j][1], corners[j][2])[k];
        // Truncates, not rounds: red of (17, 200, 99) lies 0.2 of the way from 17 to 21, about
        // 17.8, and becomes 17.
        out[k] = std::clamp(std::trunc(c * 255.0f), 0.0f, 255.0f);
    }
    return out;
}

TEST_F(Framework, HaldLookupLandsOnTheLatticeCornersAndInterpolatesBetween) {
    // The first two codes sit on the opposite ends of the lattice, and (128, 128, 128) has three
    // equal fractions; the rest mix the edges with points between nodes.
    const std::vector<std::array<float, 3>> codes = {
        {0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 128}, {17, 200, 99}, {128, 128, 128}, {254, 1, 77},
    };
    std::vector<float> texels;
    for (const auto& c : codes) texels.insert(texels.end(), {c[0], c[1], c[2], 0});
    // The picture goes in as the second extra texture, so the table argument is left empty.
    const auto got = run("fs_hald", texels, 2.0f, {}, hald_picture(gpu));
    // The two end nodes are checked against fixed numbers first, independently of hald8_reference.
    EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 3), (std::vector<float>{1, 2, 3})) << "node 0";
    EXPECT_EQ(std::vector<float>(got.begin() + 4, got.begin() + 7), (std::vector<float>{253, 254, 255})) << "node 63";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto expected = hald8_reference(codes[i]);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[i * 4 + k], expected[k]) << "code " << i << " channel " << k;
    }
}

}  // namespace
}  // namespace qn::render
