// The export's output pass and read-back: buffer sizes and reuse, the pipe
// forms of each read-back kind, the refusals, and the colour pipeline's
// entries against CPU references.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "comp/export_frame.h"
#include "frame_writer.h"
#include "gpu_fixture.h"

namespace qn::render {
namespace {

using testing::FrameDesc;
using testing::PassDesc;
using testing::SegDesc;

// Renders small frames through render_export_frame, waits for the read-back and compares the bytes
// with values worked out on the CPU. ExportFrameTest takes the whole path: a description is
// written and decoded as a frame, rendered, copied into a padded buffer and unpacked by
// export_readback_wait, which also puts the buffer into the context for reuse. ColourPipelineTest
// skips the frame and runs single shader entries on one-row textures, checking them against the
// formulas in cpu_reference.h. The first tests need no device and feed the packing functions
// directly.
std::vector<float> floats_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

TEST(ExportPipeForms, Rgba16RoundsClampsAndZeroesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> values = {0.5f, 1.2f, -0.1f, 1.0f / 65535.0f, nan, 0.0f, 1.0f, 0.25f};
    const auto bytes = rgba16_bytes(values);
    ASSERT_EQ(bytes.size(), 16u);
    // Values are scaled by 65535 and rounded: 0.5 gives 32767.5 and so 32768, and 0.25 gives
    // 16383.75 and so 16384. 1.2 and -0.1 are clamped to the ends, and NaN becomes 0.
    const std::uint16_t want[] = {32768, 65535, 0, 1, 0, 0, 65535, 16384};
    // Each sample is stored low byte first, so 32768 is the bytes 0, 128.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, want[i]) << i;
}

TEST(ExportPipeForms, FloatPlanesAreGreenBlueRedThenAlpha) {
    const std::vector<float> px = {1, 2, 3, 4, 5, 6, 7, 8};  // (r0 g0 b0 a0) (r1 g1 b1 a1)
    // Both pixels' greens come first (2, 6), then the blues (3, 7), the reds (1, 5) and, if asked
    // for, the alphas (4, 8).
    EXPECT_EQ(floats_of(planar_float_bytes(px, 2, 1, true)), (std::vector<float>{2, 6, 3, 7, 1, 5, 4, 8}));
    EXPECT_EQ(floats_of(planar_float_bytes(px, 2, 1, false)), (std::vector<float>{2, 6, 3, 7, 1, 5}));
    // Data shorter than the export's size reads as 0.
    EXPECT_EQ(floats_of(planar_float_bytes(std::vector<float>{1, 2, 3, 4}, 2, 1, false)),
              (std::vector<float>{2, 0, 3, 0, 1, 0}));
}

// One Comp serves all submits of a test, so a picture stored once with put_rgba is there for each
// read-back kind that follows.
class ExportFrameTest : public testing::GpuTest {
protected:
    const Gpu& gpu = testing::shared_gpu();
    Kit kit{gpu};
    Comp comp;

    // With no segments the result is the background alone, given as codes from 0 to 255. The depth
    // follows the precision: 8 bits for precision 2 and 16 bits for the others.
    static FrameDesc plain(std::uint32_t w, std::uint32_t h, std::array<double, 4> bg, std::uint32_t precision) {
        FrameDesc desc;
        desc.w = w;
        desc.h = h;
        desc.precision = precision;
        desc.depth = precision == 2 ? testing::Depth::Bits8 : testing::Depth::Bits16;
        desc.bg = bg;
        return desc;
    }

    // The description is written out and decoded again, so a frame the decoder rejects comes back
    // through the same Result as a render error. The size falls back to the frame's own; passing
    // another one provokes the size refusal. The spare is moved on, so this function keeps no
    // reference to it.
    Result<ExportReadback> submit(const FrameDesc& desc, ReadbackKind kind, std::optional<Buffer> spare = {},
                                  std::optional<std::pair<std::uint32_t, std::uint32_t>> size = {}) {
        auto frame = decode_frame(testing::write_frame(desc));
        if (!frame) return fail(frame.error());
        const auto [w, h] = size.value_or(std::pair{desc.w, desc.h});
        return render_export_frame(gpu, kit, comp, *frame, OutKind::of(kind), w, h, std::move(spare));
    }

    // The size and kind have to match those of the submitted frame, as they tell the read-back how
    // to unpack it. The readback slot starts empty and is filled by export_readback_wait.
    ExportReadContext context(const FrameDesc& desc, ReadbackKind kind, bool alpha = true) {
        return ExportReadContext{&gpu, std::nullopt, desc.w, desc.h, alpha, kind};
    }
};

TEST_F(ExportFrameTest, BufferRowsArePaddedTo256Bytes) {
    const FrameDesc one = plain(1, 1, {10, 20, 30, 255}, 2);
    auto readback = submit(one, ReadbackKind::Bits8);
    ASSERT_TRUE(readback) << readback.error();
    // One RGBA pixel is 4 bytes, yet its row takes 256 in the buffer. The bytes handed out below
    // are the 4 real ones again.
    EXPECT_EQ(readback->padded_row, 256u);
    EXPECT_EQ(readback->buffer.size(), 256u);
    EXPECT_EQ(readback->buffer.label(), "qn-export-read");
    auto ctx = context(one, ReadbackKind::Bits8);
    auto bytes = export_readback_wait(ctx, std::move(*readback));
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{10, 20, 30, 255}));

    // A Float pixel is 16 bytes. 64 of them fill 1024 bytes, already a multiple of 256, so nothing
    // is added; 65 need 1040 and are padded to 1280.
    for (auto [width, row] : {std::pair{64u, 1024u}, std::pair{65u, 1280u}}) {
        const FrameDesc wide = plain(width, 2, {0, 0, 0, 255}, 1);
        readback = submit(wide, ReadbackKind::Float);
        ASSERT_TRUE(readback) << readback.error();
        EXPECT_EQ(readback->padded_row, row);
        EXPECT_EQ(readback->bytes_per_pixel, 16u);
        auto ctx16 = context(wide, ReadbackKind::Float);
        bytes = export_readback_wait(ctx16, std::move(*readback));
        ASSERT_TRUE(bytes) << bytes.error();
        // The padding is gone: for width 65 this is 2080 bytes, although the buffer's two rows
        // take 2560.
        EXPECT_EQ(bytes->size(), std::size_t{width} * 2 * 16);
    }
}

TEST_F(ExportFrameTest, TheSpareBufferIsReusedWhileTheSizeHolds) {
    const FrameDesc desc = plain(3, 2, {1, 2, 3, 255}, 2);
    auto ctx = context(desc, ReadbackKind::Bits8);
    auto first = submit(desc, ReadbackKind::Bits8);
    ASSERT_TRUE(first) << first.error();
    // The handle is copied before the read-back is moved into the wait, so the buffers of later
    // frames can be compared with it.
    const Buffer made = first->buffer;
    ASSERT_TRUE(export_readback_wait(ctx, std::move(*first)));
    ASSERT_TRUE(ctx.readback_slot);
    // A copy of the slot is passed on, and the wait that follows puts the buffer back, so the slot
    // is filled again for the third submit.
    auto second = submit(desc, ReadbackKind::Bits8, ctx.readback_slot);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->buffer == made);
    ASSERT_TRUE(export_readback_wait(ctx, std::move(*second)));

    const FrameDesc other = plain(3, 3, {1, 2, 3, 255}, 2);  // 768 bytes, not 512
    auto third = submit(other, ReadbackKind::Bits8, ctx.readback_slot);
    ASSERT_TRUE(third) << third.error();
    EXPECT_FALSE(third->buffer == made);
    // A new context is needed because the first one still describes a frame two rows high.
    auto ctx4 = context(other, ReadbackKind::Bits8);
    ASSERT_TRUE(export_readback_wait(ctx4, std::move(*third)));
}

TEST_F(ExportFrameTest, AFailedFrameSubmitsNothingAndLetsTheSpareGo) {
    FrameDesc desc = plain(2, 1, {0, 0, 0, 255}, 2);
    auto ctx = context(desc, ReadbackKind::Bits8);
    auto first = submit(desc, ReadbackKind::Bits8);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(export_readback_wait(ctx, std::move(*first)));
    // A weak pointer watches the buffer without keeping it alive; a strong handle here would make
    // the expiry check below fail.
    std::weak_ptr<BufferImpl> spare = ctx.readback_slot->impl();
    const SubmissionIndex before = gpu.queue.last_submission();

    desc.segs = {SegDesc{.kind = SegKind::Pop}};
    // exchange empties the context's slot and gives the buffer to the call as its last owner. When
    // the call fails, the buffer must be gone.
    auto failed = submit(desc, ReadbackKind::Bits8, std::exchange(ctx.readback_slot, std::nullopt));
    EXPECT_EQ(failed.error(), "отрезок 0: POP без PUSH");
    EXPECT_EQ(gpu.queue.last_submission(), before);
    EXPECT_TRUE(spare.expired());

    // With the faulty segment removed, the frame itself is valid, and the mismatch between 2×1 and
    // the requested 3×1 is the sole reason for the refusal.
    desc.segs.clear();
    failed = submit(desc, ReadbackKind::Bits8, {}, std::pair{3u, 1u});
    EXPECT_EQ(failed.error(), "кадр 2×1 вместо 3×1");
    EXPECT_EQ(gpu.queue.last_submission(), before);
}

TEST_F(ExportFrameTest, EachKindHandsTheEncoderItsPipeForm) {
    // Two pixels of different colours from an uploaded source.
    const std::vector<std::uint8_t> rgba = {255, 128, 0, 255, 0, 64, 255, 128};
    // The picture is stored under handle 5, which the pass below names as its src_handle.
    ASSERT_TRUE(comp.put_rgba(gpu, 5, 2, 1, rgba));
    FrameDesc desc = plain(2, 1, {0, 0, 0, 0}, 2);
    PassDesc over{.kind = 25, .uni = std::vector<float>(44, 0.0f), .src_handle = 5};
    over.uni[40] = 1.0f;
    over.uni[0] = 11;
    desc.segs = {SegDesc{.passes = {over}}};

    // The 8-bit read-back is the reference for the other kinds. They are compared with its codes
    // and not with the source, so the result of the blend itself is not what is tested here.
    auto ctx = context(desc, ReadbackKind::Bits8);
    auto readback = submit(desc, ReadbackKind::Bits8);
    ASSERT_TRUE(readback) << readback.error();
    auto codes = export_readback_wait(ctx, std::move(*readback));
    ASSERT_TRUE(codes) << codes.error();
    ASSERT_EQ(codes->size(), 8u);

    // 16-bit: the same codes scaled to 65535 (code c is c × 257).
    ctx = context(desc, ReadbackKind::Bits16);
    readback = submit(desc, ReadbackKind::Bits16);
    ASSERT_TRUE(readback) << readback.error();
    auto wide = export_readback_wait(ctx, std::move(*readback));
    ASSERT_TRUE(wide) << wide.error();
    ASSERT_EQ(wide->size(), 16u);
    // 65535 is 255 × 257, so each 8-bit code has an exact 16-bit counterpart: 128 becomes 32896.
    // That is why equality is demanded and no tolerance given.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ((*wide)[2 * i] | (*wide)[2 * i + 1] << 8, (*codes)[i] * 257) << i;

    // Float: linear light in planes G, B, R, and A only when the pipe has it.
    for (bool alpha : {true, false}) {
        ctx = context(desc, ReadbackKind::Float, alpha);
        readback = submit(desc, ReadbackKind::Float);
        ASSERT_TRUE(readback) << readback.error();
        auto planes = export_readback_wait(ctx, std::move(*readback));
        ASSERT_TRUE(planes) << planes.error();
        const auto values = floats_of(*planes);
        ASSERT_EQ(values.size(), alpha ? 8u : 6u);
        // Maps a plane to its channel in an RGBA pixel: plane 0 is green (1), then blue (2), red
        // (0) and alpha (3).
        const std::size_t channel[] = {1, 2, 0, 3};
        // Each plane holds two values, one per pixel, so the count is 4 with alpha and 3 without.
        for (std::size_t plane = 0; plane < values.size() / 2; ++plane) {
            for (std::size_t p = 0; p < 2; ++p) {
                const double code = (*codes)[4 * p + channel[plane]] / 255.0;
                // Colour codes are decoded to linear light, so code 128 is expected as about
                // 0.216. Alpha is not a colour and stays at code / 255.
                const double want = channel[plane] == 3 ? code : testing::dec1(code);
                EXPECT_NEAR(values[plane * 2 + p], want, 1e-5) << plane << " " << p;
            }
        }
    }
}

TEST_F(ExportFrameTest, Yuv420PacksTheCodeIntoPlanesInEveryPrecision) {
    // A 16 × 8 source whose channels all move, read back as code and as planes.
    constexpr std::uint32_t w = 16;
    constexpr std::uint32_t h = 8;
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // The casts wrap at 256, so red jumps from 222 at i = 6 to 3 at i = 7. Neighbouring pixels
        // differ strongly, which makes a swapped or shifted sample show up.
        rgba.insert(rgba.end(), {std::uint8_t(i * 37), std::uint8_t(255 - i * 11), std::uint8_t(i * 5 + 60), 255});
    }
    ASSERT_TRUE(comp.put_rgba(gpu, 5, w, h, rgba));
    for (const std::uint32_t precision : {2u, 1u}) {
        FrameDesc desc = plain(w, h, {0, 0, 0, 255}, precision);
        PassDesc over{.kind = 25, .uni = std::vector<float>(44, 0.0f), .src_handle = 5};
        over.uni[40] = 1.0f;
        over.uni[0] = 11;
        desc.segs = {SegDesc{.passes = {over}}};
        auto ctx = context(desc, ReadbackKind::Bits8);
        auto readback = submit(desc, ReadbackKind::Bits8);
        ASSERT_TRUE(readback) << readback.error();
        auto codes = export_readback_wait(ctx, std::move(*readback));
        ASSERT_TRUE(codes) << codes.error();
        // The same frame is rendered a second time as planes, with the codes just read as the
        // reference.
        ctx = context(desc, ReadbackKind::Yuv420);
        readback = submit(desc, ReadbackKind::Yuv420);  // range byte 0: full range
        ASSERT_TRUE(readback) << readback.error();
        auto planes = export_readback_wait(ctx, std::move(*readback));
        ASSERT_TRUE(planes) << planes.error();
        // For 16 × 8 that is 128 bytes of Y followed by 32 of U and 32 of V, 192 in all.
        ASSERT_EQ(planes->size(), w * h * 3 / 2) << precision;
        const auto code = [&](std::uint32_t x, std::uint32_t y, int c) { return double((*codes)[4 * (y * w + x) + c]); };
        // The Rec.709 weights add up to 1, so a grey pixel keeps its code as luma. They are
        // applied to the encoded values, not to linear light.
        const auto luma = [](double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // Rounding to a whole code costs up to 0.5; the remaining 0.01 is for arithmetic
                // differences.
                EXPECT_NEAR((*planes)[y * w + x], luma(code(x, y, 0), code(x, y, 1), code(x, y, 2)), 0.51)
                    << precision << " Y " << x << "," << y;
            }
        }
        for (std::uint32_t cy = 0; cy < h / 2; ++cy) {
            for (std::uint32_t cx = 0; cx < w / 2; ++cx) {
                double m[3] = {0, 0, 0};
                for (int c = 0; c < 3; ++c) {
                    // Averages a 2 × 2 block: d % 2 picks the column and d / 2 the row, so d = 3
                    // is the lower right pixel.
                    for (std::uint32_t d = 0; d < 4; ++d) m[c] += code(2 * cx + d % 2, 2 * cy + d / 2, c) / 4;
                }
                const double l = luma(m[0], m[1], m[2]);
                // U starts right after the luma plane, at 128, and V another w * h / 4 = 32 bytes
                // later, at 160.
                const std::size_t at = w * h + cy * (w / 2) + cx;
                // The divisors are 2 × (1 - 0.0722) for blue and 2 × (1 - 0.2126) for red, which
                // fit each difference into 255 codes around 128. Pure blue gives 128 + 127.5 =
                // 255.5, hence the clamp.
                EXPECT_NEAR((*planes)[at], std::clamp(128 + (m[2] - l) / 1.8556, 0.0, 255.0), 0.51) << precision << " U";
                EXPECT_NEAR((*planes)[at + w * h / 4], std::clamp(128 + (m[0] - l) / 1.5748, 0.0, 255.0), 0.51)
                    << precision << " V";
            }
        }
    }
    // A size whose chroma rows are not whole texels is refused, not misread.
    FrameDesc odd = plain(12, 8, {0, 0, 0, 255}, 2);
    auto refused = submit(odd, ReadbackKind::Yuv420);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "yuv420: кадр 12×8 не укладывается");
}

// The colour pipeline's entries, one pass each, against the same arithmetic on the CPU.
class ColourPipelineTest : public testing::GpuTest {
protected:
    const Gpu& gpu = testing::shared_gpu();
    Kit kit{gpu};
    Pool pool;

    // Draws one row as wide as the input with the given shader entry. k0 replaces the first
    // uniform vector, and its meaning depends on the entry. The mode tells the shader what its
    // working texture holds: these tests use 1 with 8-bit codes, 0 with half floats and 2 with
    // 32-bit floats. For an Rgba8Unorm output the values come back as codes from 0 to 255.
    std::vector<float> pass(const std::string& entry, TextureFormat out, const Texture& input,
                            std::array<float, 4> k0, float mode, const Texture& aux = {}) {
        Uniforms u = testing::uniforms_for(input.width(), 1, mode);
        for (int i = 0; i < 4; ++i) u[static_cast<std::size_t>(i)] = k0[static_cast<std::size_t>(i)];
        return testing::run_pass(gpu, kit, pool, PipeKey{entry, out, 1000}, input, u, input.width(), 1, {}, aux);
    }

    // Four values make one pixel of a single row. For half floats the bits come from half_bits,
    // which cuts off what does not fit, so a value such as 0.1 is stored slightly low and the
    // caller's tolerance has to cover it.
    Texture floats(TextureFormat format, const std::vector<float>& values) {
        if (format == TextureFormat::Rgba32Float) {
            return testing::upload(gpu, values.size() / 4, 1, format, TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST,
                                   testing::bytes_of(values));
        }
        std::vector<std::uint16_t> halves;
        for (float v : values) halves.push_back(testing::half_bits(v));
        return testing::upload(gpu, values.size() / 4, 1, format, TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST,
                               testing::bytes_of(halves));
    }

    Texture codes(const std::vector<std::uint8_t>& values) {
        return testing::upload(gpu, values.size() / 4, 1, TextureFormat::Rgba8Unorm,
                               TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST, testing::bytes_of(values));
    }
};

// Light outside 0 to 1 is clamped before encoding. A transfer of 1 is Rec.709, 2 is linear, and
// other values take the sRGB curve.
double from_lin(double l, int tr) {
    const double x = std::clamp(l, 0.0, 1.0);
    return tr == 1 ? testing::enc709(x) : tr == 2 ? x : testing::enc1(x);
}

// The reverse of from_lin but without its clamp, so a caller that needs 0 to 1 clamps the result
// itself.
double to_lin(double c, int tr) { return tr == 1 ? testing::dec709(c) : tr == 2 ? c : testing::dec1(c); }

TEST_F(ColourPipelineTest, OutOfCode8GivesTheExactCodesBack) {
    std::vector<std::uint8_t> all;
    // Red runs through all 256 codes and green through the same codes backwards. Alpha equals red,
    // so transparent and half-transparent pixels are covered too.
    for (int c = 0; c < 256; ++c) all.insert(all.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(c)});
    const Texture input = codes(all);
    const auto got = pass("fs_out", TextureFormat::Rgba8Unorm, input, {1, 0, 0, 0}, 1.0f);
    ASSERT_EQ(got.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(got[i], all[i]) << i;

    // Limited range, Rec.709 and premultiplied, within one code of the CPU.
    struct Case {
        std::array<float, 4> k0;
    };
    // The four numbers of k0 are: encode the result, the transfer, limited range, and premultiply
    // by alpha. The last case leaves encoding off and so expects premultiplied linear light.
    for (const Case c : {Case{{1, 0, 1, 0}}, Case{{1, 1, 0, 0}}, Case{{1, 2, 0, 1}}, Case{{0, 0, 0, 1}}}) {
        const auto out = pass("fs_out", TextureFormat::Rgba32Float, input, c.k0, 1.0f);
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Finds the alpha of the pixel that value i belongs to: for i = 6 it is 6 - 2 + 3 = 7.
            const double a = all[i - i % 4 + 3] / 255.0;
            if (i % 4 == 3) {
                EXPECT_NEAR(out[i], a, 1e-6);
                continue;
            }
            // The input is decoded from sRGB first and then encoded with the wanted transfer, so a
            // change of transfer passes through linear light.
            const double lin = testing::dec1(all[i] / 255.0);
            double want = lin;
            if (c.k0[0] > 0.5f) {
                want = from_lin(lin, int(c.k0[1]));
                // Limited range maps 0 to 16/255 and 1 to 235/255. Alpha is multiplied in after
                // this step, so the order of these lines matters.
                if (c.k0[2] > 0.5f) want = (want * 219 + 16) / 255;
            }
            if (c.k0[3] > 0.5f) want *= a;
            EXPECT_NEAR(out[i], want, 2e-5) << i << " k0 " << c.k0[0] << c.k0[1] << c.k0[2] << c.k0[3];
        }
    }
}

TEST_F(ColourPipelineTest, OutOfFloatTargetsUnpremultipliesAndKeepsRange) {
    // Premultiplied linear light: one transparent pixel, one above white.
    const std::vector<float> px = {0.1f, 0.2f, 0.3f, 0.5f, 0, 0, 0, 0, 1.5f, 0.25f, -0.1f, 1.0f};
    for (auto [format, mode, tolerance] : {std::tuple{TextureFormat::Rgba16Float, 0.0f, 2e-3},
                                           std::tuple{TextureFormat::Rgba32Float, 2.0f, 2e-5}}) {
        // The same pixels are read from a half and a 32-bit float target; the half's coarser steps
        // need the tolerance that is a hundred times wider.
        const Texture input = floats(format, px);
        const auto linear = pass("fs_out", TextureFormat::Rgba32Float, input, {0, 0, 0, 0}, mode);
        const auto coded = pass("fs_out", TextureFormat::Rgba32Float, input, {1, 0, 0, 0}, mode);
        for (std::size_t p = 0; p < 3; ++p) {
            const double a = px[4 * p + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                // Colour is divided by alpha, 0.1 / 0.5 = 0.2 for the first value, and a
                // transparent pixel gives 0 instead of a division by zero.
                const double lin = a > 0 ? double(px[4 * p + c]) / a : 0.0;
                // Linear output keeps 1.5 and -0.1 as they are. In the coded output from_lin
                // clamps the same values to 1 and 0.
                EXPECT_NEAR(linear[4 * p + c], lin, tolerance) << p << c;
                EXPECT_NEAR(coded[4 * p + c], from_lin(lin, 0), tolerance) << p << c;
            }
            EXPECT_NEAR(linear[4 * p + 3], a, 1e-6);
        }
    }
}

TEST_F(ColourPipelineTest, InOverAndCopyFollowTheirFormulas) {
    const std::vector<std::uint8_t> px = {200, 100, 20, 128, 16, 235, 128, 255, 0, 0, 0, 0};
    const Texture input = codes(px);
    struct Case {
        std::array<float, 4> k0;  // transfer, limited, premultiplied
        float mode;
    };
    for (const Case c : {Case{{0, 0, 0, 0}, 2.0f}, Case{{1, 1, 0, 0}, 2.0f}, Case{{2, 0, 1, 0}, 2.0f},
                         Case{{0, 0, 0, 0}, 1.0f}, Case{{1, 0, 1, 0}, 1.0f}}) {
        // In mode 1 the entry writes straight sRGB codes; in mode 2 it writes linear light
        // multiplied by alpha.
        const bool code = c.mode == 1.0f;
        const auto out = pass("fs_in", TextureFormat::Rgba32Float, input, c.k0, c.mode);
        for (std::size_t p = 0; p < 3; ++p) {
            const double a = px[4 * p + 3] / 255.0;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                double v = px[4 * p + ch] / 255.0;
                // The steps have to run in this order: alpha is divided out, limited range is
                // expanded, then the transfer is undone. With premultiplied input 200 at alpha 128
                // the quotient is 1.5625, so values above 1 do occur.
                if (c.k0[2] > 0.5f) v = a > 0 ? v / a : 0.0;
                // Code 16 becomes 0 and 235 becomes 1; codes beyond them are clamped.
                if (c.k0[1] > 0.5f) v = std::clamp((v * 255 - 16) / 219, 0.0, 1.0);
                const int tr = int(c.k0[0]);
                // An sRGB source going to a code target is taken over without decoding and
                // encoding it again. Other transfers go through linear light, clamped to 0 to 1
                // before the sRGB curve.
                const double want = code ? (tr == 0 ? v : testing::enc1(std::clamp(to_lin(v, tr), 0.0, 1.0)))
                                         : to_lin(v, tr) * a;
                EXPECT_NEAR(out[4 * p + ch], want, 2e-5) << p << ch << " tr " << tr;
            }
            EXPECT_NEAR(out[4 * p + 3], a, 1e-6);
        }
    }

    // The second source pixel is fully transparent, so the blend has to return the second backdrop
    // pixel unchanged.
    const std::vector<float> s = {0.2f, 0.1f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<float> d = {0.4f, 0.4f, 0.4f, 1.0f, 0.3f, 0.2f, 0.1f, 0.6f};
    const Texture src = floats(TextureFormat::Rgba32Float, s);
    const Texture aux = floats(TextureFormat::Rgba32Float, d);
    const auto over = pass("fs_over", TextureFormat::Rgba32Float, src, {0, 0, 0, 0}, 2.0f, aux);
    const auto copy = pass("fs_copy", TextureFormat::Rgba32Float, src, {0, 0, 0, 0}, 2.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        // Both inputs are premultiplied, so the source is added whole and the backdrop is weighted
        // by 1 - alpha. The first red is 0.2 + 0.4 × 0.5 = 0.4.
        EXPECT_NEAR(over[i], s[i] + d[i] * (1 - s[i - i % 4 + 3]), 1e-6) << i;
        // A copy between 32-bit float textures does no arithmetic, so it must match exactly.
        EXPECT_EQ(copy[i], s[i]) << i;
    }
}

}  // namespace
}  // namespace qn::render
