// The YUV converter on the GPU: mode 0 against ffmpeg's own "format=rgba"
// of "yuv420p" and against a CPU model of the same fixed-point steps (for
// the sizes and layouts ffmpeg converts by other routes), mode 1 against a
// double-precision model, and the refusals that come before any GPU work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gpu_fixture.h"
#include "graph_reference.h"
#include "yuv/yuv.h"

namespace qn::render {
namespace {

using testing::Picture;

// The same seed gives the same bytes, so a failing case can be repeated.
std::vector<std::uint8_t> random_bytes(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 255);
    return bytes;
}

// Random 10-bit codes in 16-bit little-endian samples, low bits or (P010) high bits.
std::vector<std::uint8_t> random_wide(std::uint32_t seed, std::size_t samples, bool high) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t code = rng() & 1023;
        // The six low bits of a P010 sample are filled with noise, which shows up in the result if
        // the converter does not drop them.
        const std::uint32_t sample = high ? code << 6 | (rng() & 63) : code;
        bytes[2 * i] = static_cast<std::uint8_t>(sample & 255);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return bytes;
}

// Reads one code at the layout's own depth. Layout 3 keeps its ten bits at the top, so a stored
// 700 << 6 | 5 = 44805 comes back as 700.
std::uint32_t sample(const std::vector<std::uint8_t>& bytes, const Planes& p, int plane, std::uint32_t x,
                     std::uint32_t y, int component = 0) {
    const std::size_t width = p.wide() ? 2 : 1;
    // In a semi-planar layout plane 1 interleaves both chroma components, so a column is two
    // samples wide and component picks one of them. With offset 51, stride 10, x = 1, y = 1 and
    // component 1, the byte is 51 + 10 + 3 = 64.
    const std::size_t at = p.offset[plane] + std::size_t{y} * p.stride[plane] + (x * (p.semi() && plane == 1 ? 2 : 1) + component) * width;
    std::uint32_t v = bytes[at];
    if (p.wide()) v |= std::uint32_t{bytes[at + 1]} << 8;
    return p.lay == 3 ? v >> 6 : v;
}

struct Codes {
    std::uint32_t y, cb, cr;
};

// Each 2 × 2 block shares one chroma sample, taken as it is with no interpolation. In a 5 × 3
// frame, column 4 uses chroma column 2 and row 2 uses chroma row 1.
Codes codes_at(const std::vector<std::uint8_t>& bytes, const Planes& p, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t cx = x / 2;
    const std::uint32_t cy = y / 2;
    if (p.semi()) return {sample(bytes, p, 0, x, y), sample(bytes, p, 1, cx, cy, 0), sample(bytes, p, 1, cx, cy, 1)};
    return {sample(bytes, p, 0, x, y), sample(bytes, p, 1, cx, cy), sample(bytes, p, 2, cx, cy)};
}

// Mode 0 step by step on the CPU: RGBA codes.
Picture model8(const std::vector<std::uint8_t>& bytes, const Planes& p, std::uint32_t matrix, bool full) {
    const SwsCoeffs c = swscale_coeffs(matrix, full);
    // Keeps the high half of the product. The shift rounds towards minus infinity, so negative
    // chroma terms differ from a division by 65536.
    const auto mulhi = [](std::int32_t a, std::int32_t b) { return (a * b) >> 16; };
    const auto s16 = [](std::int32_t v) { return std::clamp(v, -32768, 32767); };
    Picture out;
    for (std::uint32_t y = 0; y < p.h; ++y) {
        for (std::uint32_t x = 0; x < p.w; ++x) {
            Codes s = codes_at(bytes, p, x, y);
            // Ten-bit codes lose their two low bits here, and eight-bit codes are left alone.
            const std::uint32_t shift = p.bits() - 8;
            // Codes are scaled by 8 to match yo and yc. Limited-range white is (235 * 8 - 128) *
            // 9539 >> 16 = 255, and black, 16 * 8 - 128, is 0.
            const std::int32_t ly = mulhi(static_cast<std::int32_t>(s.y >> shift) * 8 - c.yo, c.yc);
            // 1024 is 128 * 8, so neutral chroma adds nothing to any channel.
            const std::int32_t cb = static_cast<std::int32_t>(s.cb >> shift) * 8 - 1024;
            const std::int32_t cr = static_cast<std::int32_t>(s.cr >> shift) * 8 - 1024;
            const std::int32_t b = s16(ly + mulhi(cb, c.ub));
            // Green adds the Cb term first and saturates to 16 bits before the Cr term goes in;
            // the order is part of the model.
            const std::int32_t g = s16(s16(ly + mulhi(cb, c.ug)) + mulhi(cr, c.vg));
            const std::int32_t r = s16(ly + mulhi(cr, c.vr));
            for (std::int32_t v : {r, g, b}) out.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
            out.push_back(255);
        }
    }
    return out;
}

// Mode 1 in double: RGBA in 0…1.
std::vector<double> model_float(const std::vector<std::uint8_t>& bytes, const Planes& p, std::uint32_t matrix, bool full) {
    const SwsCoeffs c = swscale_coeffs(matrix, full);
    const double kr = c.kr;
    const double kb = c.kb;
    // Scales the 8-bit levels 16, 128, 219 and 224 to the depth in use: 1 for 8 bits, 4 for 10
    // bits.
    const double k = std::exp2(p.bits() - 8.0);
    std::vector<double> out;
    for (std::uint32_t y = 0; y < p.h; ++y) {
        for (std::uint32_t x = 0; x < p.w; ++x) {
            const Codes s = codes_at(bytes, p, x, y);
            double ly, cb, cr;
            if (full) {
                const double m = std::exp2(p.bits()) - 1;
                // Full range divides by the largest code, 255 or 1023, while the chroma centre
                // stays at 128 * k, which is 512 in ten bits.
                ly = s.y / m, cb = (s.cb - 128 * k) / m, cr = (s.cr - 128 * k) / m;
            } else {
                // With ten bits, white at code 940 gives (940 - 64) / 876 = 1.
                ly = (s.y - 16 * k) / (219 * k), cb = (s.cb - 128 * k) / (224 * k), cr = (s.cr - 128 * k) / (224 * k);
            }
            const double r = ly + 2 * (1 - kr) * cr;
            const double b = ly + 2 * (1 - kb) * cb;
            // Solves the luma equation ly = kr * r + kg * g + kb * b for green, with kg = 1 - kr -
            // kb. It needs r and b before they are clamped, so the clamp waits until all three are
            // known.
            const double g = (ly - kr * r - kb * b) / (1 - kr - kb);
            for (double v : {r, g, b}) out.push_back(std::clamp(v, 0.0, 1.0));
            out.push_back(1.0);
        }
    }
    return out;
}

// The GPU is shared between tests, while each test builds its own kit. gpu has to be declared
// before kit, because kit is initialised from it.
class YuvTest : public testing::GpuTest {
protected:
    const Gpu& gpu = testing::shared_gpu();
    YuvKit kit{gpu};

    Texture target(std::uint32_t w, std::uint32_t h, TextureFormat format = TextureFormat::Rgba8Unorm) {
        return gpu.device.create_texture(TextureDesc{"qn-test-yuv", w, h, format, TextureUsage::ALL});
    }

    // Mode 0 into a target of the frame's own size. A refusal is recorded as a failure but does
    // not stop the test, so the read-back still runs.
    Picture convert8(const std::vector<std::uint8_t>& bytes, const Planes& p, std::uint32_t matrix, bool full) {
        Texture out = target(p.w, p.h);
        auto done = kit.convert(gpu, bytes, p, matrix, full, 0, out);
        EXPECT_TRUE(done.has_value()) << done.error();
        return testing::read_bytes(gpu, out);
    }
};

// Counts unequal bytes over the common length. A difference in length fails the test by itself,
// even if the count returned is 0.
int differing(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.size(), b.size());
    int n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

TEST_F(YuvTest, ModeZeroIsFfmpegsOwnConversionByteForByte) {
    struct Case {
        std::uint32_t w, h, matrix;
        bool full;
    };
    const char* names[] = {"bt601", "bt709", "bt2020"};
    // Each matrix runs in both ranges at 64 × 32. The other sizes vary the row length, down to 2 ×
    // 2, where one chroma pair serves the whole frame.
    const Case cases[] = {{64, 32, 0, false}, {64, 32, 0, true}, {64, 32, 1, false}, {64, 32, 1, true},
                          {64, 32, 2, false}, {64, 32, 2, true}, {318, 178, 1, false}, {320, 180, 1, true},
                          {1920, 8, 0, false}, {6, 4, 0, false}, {2, 2, 2, true}};
    for (const Case& c : cases) {
        const Planes p = Planes::i420(c.w, c.h);
        // The seed mixes width, matrix and range, so these cases all get different bytes.
        const auto planes = random_bytes(c.w * 7 + c.matrix * 3 + c.full, p.need());
        const std::string graph = std::string("scale=in_color_matrix=") + names[c.matrix] +
                                  ":in_range=" + (c.full ? "pc" : "tv") + ",format=rgba";
        const Picture want = testing::ffmpeg({{planes, "yuv420p", c.w, c.h}}, graph, "packed", c.w, c.h);
        EXPECT_EQ(differing(convert8(planes, p, c.matrix, c.full), want), 0)
            << c.w << "×" << c.h << " " << names[c.matrix] << (c.full ? " full" : " limited");
    }
}

TEST_F(YuvTest, CoefficientsFollowSwscalesTable) {
    struct Case {
        std::uint32_t matrix;
        bool full;
        SwsCoeffs want;
    };
    // 8192 stands for a gain of one, since codes are scaled by 8 and the product is shifted by 16;
    // 9539 is about 255 / 219 of that. Matrix 7 expects the same 0.299 and 0.114 weights as matrix
    // 0.
    const Case cases[] = {
        {1, false, {9539, 128, 14686, 17305, -1747, -4366, 0.2126f, 0.0722f}},
        {1, true, {8192, 0, 12901, 15201, -1534, -3835, 0.2126f, 0.0722f}},
        {2, false, {9539, 128, 13752, 17545, -1535, -5328, 0.2627f, 0.0593f}},
        {2, true, {8192, 0, 12080, 15412, -1348, -4680, 0.2627f, 0.0593f}},
        {0, false, {9539, 128, 13075, 16525, -3209, -6660, 0.299f, 0.114f}},
        {7, true, {8192, 0, 11485, 14516, -2819, -5850, 0.299f, 0.114f}},
    };
    for (const Case& c : cases) EXPECT_EQ(swscale_coeffs(c.matrix, c.full), c.want) << c.matrix << " " << c.full;
}

TEST_F(YuvTest, WhiteAndBlackOfTheWorkedExamples) {
    const Planes p = Planes::i420(4, 2);
    for (std::uint32_t matrix : {0u, 1u}) {
        for (std::uint8_t luma : {std::uint8_t{235}, std::uint8_t{16}}) {
            // All planes start at neutral 128, then the eight luma bytes of the 4 × 2 frame are
            // overwritten. With no chroma, both matrices must give the same grey.
            std::vector<std::uint8_t> bytes(p.need(), 128);
            std::fill_n(bytes.begin(), 8, luma);
            const std::uint8_t code = luma == 235 ? 255 : 0;
            const Picture got = convert8(bytes, p, matrix, false);
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], i % 4 == 3 ? 255 : code) << "matrix " << matrix << " Y " << int(luma) << " byte " << i;
            }
        }
    }
}

TEST_F(YuvTest, LayoutsSizesAndPitchesMatchTheModel) {
    // 5 × 3: chroma 3 × 2, column 4 and row 2 on the last samples.
    const Planes odd = Planes::i420(5, 3);
    const auto odd_bytes = random_bytes(11, odd.need());
    // 15 luma bytes and two chroma planes of 3 × 2, as odd sizes round up.
    EXPECT_EQ(odd.need(), 27u);
    EXPECT_EQ(differing(convert8(odd_bytes, odd, 1, false), model8(odd_bytes, odd, 1, false)), 0);

    // NV12 with a pitch wider than its rows and no V data at all.
    Planes nv12{1, 6, 4, {0, 6 * 8 + 3, 0}, {8, 10, 0}};
    const auto nv12_bytes = random_bytes(12, nv12.need());
    // The last chroma row counts only its 6 used bytes and not its pitch of 10: 51 + 10 + 6 = 67.
    // The offset of 51 also leaves a gap of 3 bytes after the luma rows.
    EXPECT_EQ(nv12.need(), 51u + 10 + 6);
    EXPECT_EQ(differing(convert8(nv12_bytes, nv12, 0, true), model8(nv12_bytes, nv12, 0, true)), 0);

    // I420P10 in mode 0 drops the two low bits; P010 takes the high ten.
    Planes p10{2, 6, 4, {0, 48, 60}, {12, 6, 6}};
    // 24 luma and two times 6 chroma samples make 36, or 72 bytes, in either ten-bit layout.
    const auto p10_bytes = random_wide(13, 36, false);
    EXPECT_EQ(differing(convert8(p10_bytes, p10, 2, false), model8(p10_bytes, p10, 2, false)), 0);
    Planes p010{3, 6, 4, {0, 48, 0}, {12, 12, 0}};
    const auto p010_bytes = random_wide(14, 36, true);
    EXPECT_EQ(differing(convert8(p010_bytes, p010, 1, false), model8(p010_bytes, p010, 1, false)), 0);
}

TEST_F(YuvTest, FloatModeKeepsEveryCodeOfTenBits) {
    struct Case {
        Planes p;
        std::vector<std::uint8_t> bytes;
        std::uint32_t matrix;
        bool full;
    };
    const Case cases[] = {
        {{2, 6, 4, {0, 48, 60}, {12, 6, 6}}, random_wide(21, 36, false), 1, false},
        {{2, 6, 4, {0, 48, 60}, {12, 6, 6}}, random_wide(22, 36, false), 2, true},
        {{3, 6, 4, {0, 48, 0}, {12, 12, 0}}, random_wide(23, 36, true), 0, false},
        {Planes::i420(5, 3), random_bytes(24, 27), 1, true},
    };
    for (const Case& c : cases) {
        // Mode 1 writes half floats, so the target's format changes together with the mode.
        Texture out = target(c.p.w, c.p.h, TextureFormat::Rgba16Float);
        auto done = kit.convert(gpu, c.bytes, c.p, c.matrix, c.full, 1, out);
        ASSERT_TRUE(done.has_value()) << done.error();
        const auto got = testing::read_floats(gpu, out);
        const auto want = model_float(c.bytes, c.p, c.matrix, c.full);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Half floats hold 11 significant bits: well inside one 10-bit step.
            ASSERT_NEAR(got[i], want[i], 1.0 / 2048) << "layout " << c.p.lay << " value " << i;
        }
    }
    // Two 10-bit codes one apart stay apart in float and fall together in mode 0.
    Planes p{2, 2, 2, {0, 8, 10}, {4, 2, 2}};
    // Little-endian luma 512 and 513 in both rows, then neutral chroma 512. Mode 0 shifts both
    // lumas down to 128; as floats they are about 0.5005 and 0.5015, two half-float steps apart.
    std::vector<std::uint8_t> bytes = {0x00, 0x02, 0x01, 0x02, 0x00, 0x02, 0x01, 0x02, 0x00, 0x02, 0x00, 0x02};
    Texture out = target(2, 2, TextureFormat::Rgba16Float);
    ASSERT_TRUE(kit.convert(gpu, bytes, p, 1, true, 1, out).has_value());
    const auto floats = testing::read_floats(gpu, out);
    // Indexes 0 and 4 are the red values of the first two pixels.
    EXPECT_NE(floats[0], floats[4]);
    const Picture codes = convert8(bytes, p, 1, true);
    EXPECT_EQ(codes[0], codes[4]);
}

TEST_F(YuvTest, RefusalsComeBeforeAnyGpuWork) {
    const Planes packed{0, 4, 2, {0, 8, 10}, {4, 2, 2}};
    EXPECT_EQ(packed.need(), 12u);
    Texture good = target(4, 2);
    // One byte fewer than the 8 + 2 + 2 that the frame needs.
    const std::vector<std::uint8_t> eleven(11, 0);
    auto short_frame = kit.convert(gpu, eleven, packed, 0, false, 0, good);
    ASSERT_FALSE(short_frame.has_value());
    EXPECT_EQ(short_frame.error(), "yuv: 11 байт, нужно 12");

    const std::vector<std::uint8_t> twelve(12, 0);
    // Taken before the target and empty-frame refusals, so that the comparison at the end shows
    // they submitted nothing.
    const SubmissionIndex before = gpu.queue.last_submission();
    struct Case {
        Texture target;
        std::uint32_t mode;
        const char* want;
    };
    // The format must match the mode and the size must match the frame exactly. The whole message
    // is compared, so a change of wording has to be made here too.
    const Case cases[] = {
        {target(4, 2, TextureFormat::Rgba16Float), 0, "yuv: цель Rgba16Float 4×2, нужна Rgba8Unorm 4×2"},
        {target(4, 2), 1, "yuv: цель Rgba8Unorm 4×2, нужна Rgba16Float 4×2"},
        {target(4, 3), 0, "yuv: цель Rgba8Unorm 4×3, нужна Rgba8Unorm 4×2"},
    };
    for (const Case& c : cases) {
        auto refused = kit.convert(gpu, twelve, packed, 0, false, c.mode, c.target);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.want);
    }
    // The 4 × 2 target does not fit a 0 × 2 frame either, so this also fixes the order: an empty
    // frame is reported before a wrong target.
    auto empty = kit.convert(gpu, twelve, Planes{0, 0, 2, {}, {}}, 0, false, 0, good);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "yuv: пустой кадр");
    EXPECT_EQ(gpu.queue.last_submission(), before);
}

}  // namespace
}  // namespace qn::render
