// The compositor: clear colours, source textures, the walk over segments
// with its group stack and kept results, and its failures.
#include <gtest/gtest.h>

// Descriptions name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>

#include "comp/clear.h"
#include "comp/comp.h"
#include "comp/encode.h"
#include "comp/readout.h"
#include "frame_writer.h"
#include "fx/exec.h"
#include "gpu_fixture.h"

namespace qn::render {
namespace {

using testing::FrameDesc;
using testing::PassDesc;
using testing::SegDesc;

// Half and Full clamp each channel to 0..1, convert it from sRGB to linear light and multiply it
// by alpha. Code8 divides by 255 and does nothing else, so 300 stays above 1 and white at alpha
// 128 keeps its colour channels at 1.
TEST(ClearColor, FollowsThePrecision) {
    const float a128 = 128.0f / 255.0f;
    struct Case {
        std::array<float, 4> colour;
        Precision precision;
        Color want;
    };
    // The Half value for alpha 128 is 128/255 rounded to the half-float grid: between 0.5 and 1
    // the step is 1/2048, and 0.50196 × 2048 = 1028.02, so 1028/2048 = 0.501953125. The last two
    // rows show that zero alpha wipes the colour and that negative alpha clamps to zero.
    const Case cases[] = {
        {{255, 255, 255, 128}, Precision::Half, {0.501953125, 0.501953125, 0.501953125, 0.501953125}},
        {{255, 255, 255, 128}, Precision::Full, {a128, a128, a128, a128}},
        {{255, 255, 255, 128}, Precision::Code8, {1, 1, 1, a128}},
        {{300, 0, 0, 255}, Precision::Code8, {300.0f / 255.0f, 0, 0, 1}},
        {{300, 0, 0, 255}, Precision::Half, {1, 0, 0, 1}},
        {{300, 0, 0, 255}, Precision::Full, {1, 0, 0, 1}},
        {{200, 100, 0, 0}, Precision::Half, {0, 0, 0, 0}},
        {{0, 0, 0, -20}, Precision::Full, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Color got = clear_color(c.colour, c.precision);
        EXPECT_EQ(got.r, c.want.r) << c.colour[0];
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, c.want.a);
    }
    // sRGB 128 in linear light, to the nearest half (halves away from zero).
    const Color mid = clear_color({128, 128, 128, 255}, Precision::Half);
    // Alpha is 255 here, so premultiplication changes nothing and the sRGB curve shows by itself:
    // (0.50196 + 0.055) / 1.055 = 0.5279, and to the power 2.4 about 0.2159.
    EXPECT_EQ(mid.r, q16(std::pow((128.0 / 255.0 + 0.055) / 1.055, 2.4)));
    // 1 + 2^-11 lies exactly midway between the neighbouring halves 1 and 1 + 2^-10. Rounding ties
    // to even would give 1, so this input tells the two rules apart.
    EXPECT_EQ(q16(1.0 + std::ldexp(1.0, -11)), 1.0 + std::ldexp(1.0, -10));
}

// The device is shared between tests, but gtest builds a new fixture for each one, so pool
// contents and stored sources do not carry over from one test to the next.
class CompTest : public testing::GpuTest {
protected:
    const Gpu& gpu = testing::shared_gpu();
    Kit kit{gpu};
    Comp comp;

    // Goes through the serialized form: the description is written out, decoded and then rendered.
    // A decoding error and a rendering error come back through the same Result, so a test can
    // compare either text.
    Result<std::vector<float>> render(const FrameDesc& desc) {
        auto frame = decode_frame(testing::write_frame(desc));
        if (!frame) return fail(frame.error());
        return bytes_as_floats(render_frame_codes(gpu, kit, comp, *frame));
    }

    // The frame's commands, recorded and not yet submitted.
    Result<Texture> encode(const FrameDesc& desc, CommandEncoder& encoder, Res& res) {
        auto frame = decode_frame(testing::write_frame(desc));
        if (!frame) return fail(frame.error());
        return encode_frame(gpu, kit, *frame, encoder, res);
    }

    // Four bytes make one float, and a remainder shorter than four bytes would be dropped by the
    // division. The copy goes through memcpy because a byte vector may not be read through a float
    // pointer.
    static Result<std::vector<float>> bytes_as_floats(Result<std::vector<std::uint8_t>> bytes) {
        if (!bytes) return fail(bytes.error());
        std::vector<float> values(bytes->size() / 4);
        std::memcpy(values.data(), bytes->data(), values.size() * 4);
        return values;
    }
};

FrameDesc code8(std::uint32_t w, std::uint32_t h, std::array<double, 4> bg) {
    FrameDesc desc;
    desc.w = w;
    desc.h = h;
    desc.precision = 2;
    desc.bg = bg;
    return desc;
}

// A kind-25 over of the source `handle` onto the working target, 8-bit.
PassDesc over(std::uint32_t handle) {
    return PassDesc{.kind = 25, .uni = std::vector<float>(44, 0.0f), .src_handle = handle};
}

// Takes the pass by value, so the caller's description stays unchanged. The listed words are
// written last and would win over word 40; their indices must stay within 0..43, since nothing
// checks them.
PassDesc with_8bit(PassDesc pass, std::initializer_list<std::pair<int, float>> words) {
    pass.uni.resize(44, 0.0f);
    pass.uni[40] = 1.0f;
    for (auto [i, v] : words) pass.uni[static_cast<std::size_t>(i)] = v;
    return pass;
}

TEST_F(CompTest, AFrameWithoutSegmentsIsTheClearedBackground) {
    auto codes = render(code8(3, 2, {10, 20, 30, 255}));
    ASSERT_TRUE(codes) << codes.error();
    ASSERT_EQ(codes->size(), 24u);
    for (std::size_t i = 0; i < codes->size(); i += 4) {
        EXPECT_EQ((std::vector<float>(codes->begin() + i, codes->begin() + i + 4)), (std::vector<float>{10, 20, 30, 255}));
    }
    // With the precision unset the colour makes a round trip through the working format, so it is
    // compared within half a code, which still rounds to the same 8-bit value. The size is checked
    // above: 3 × 2 pixels × 4 channels = 24.
    FrameDesc half = code8(2, 1, {200, 100, 50, 128});
    half.precision.reset();
    codes = render(half);
    ASSERT_TRUE(codes) << codes.error();
    for (int c = 0; c < 4; ++c) EXPECT_NEAR((*codes)[c], (std::array<float, 4>{200, 100, 50, 128})[c], 0.5f) << c;
}

// The group is cleared to red 255 while the parent has red 40, so the red channel alone shows
// whether anything of the group reached the parent.
TEST_F(CompTest, AGroupClosedWithoutAKeyLeavesTheParentAsItWas) {
    FrameDesc desc = code8(2, 2, {40, 50, 60, 255});
    desc.segs = {SegDesc{.kind = SegKind::Push, .w = 2, .h = 2, .clear = std::array<double, 4>{255, 0, 0, 255}},
                 SegDesc{.passes = {with_8bit(PassDesc{.kind = 20}, {{0, 4}})}},
                 SegDesc{.kind = SegKind::Pop}};
    auto codes = render(desc);
    ASSERT_TRUE(codes) << codes.error();
    for (std::size_t i = 0; i < codes->size(); i += 4) EXPECT_EQ((*codes)[i], 40.0f);
}

// The group is red and the background blue, so a red first pixel proves that the kept texture was
// read by the pass between Pop and Free.
TEST_F(CompTest, AKeptResultIsReadableUntilFreedAndThenBackInThePool) {
    FrameDesc desc = code8(2, 1, {0, 0, 255, 255});
    desc.depth = testing::Depth::Bits16;  // group results raw, not staged as 8-bit codes
    const std::uint32_t key = 7;
    desc.segs = {SegDesc{.kind = SegKind::Push, .w = 2, .h = 1, .clear = std::array<double, 4>{255, 0, 0, 255}},
                 SegDesc{.kind = SegKind::Pop, .out = key},
                 SegDesc{.passes = {with_8bit(over(key), {{0, 11}})}},
                 SegDesc{.kind = SegKind::Free, .out = key}};
    // Encoding walks the whole segment list, Free included, so the key is already gone from
    // res.kept before anything is submitted.
    Res res(comp.pool);
    CommandEncoder encoder = gpu.device.create_command_encoder();
    auto result = encode(desc, encoder, res);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(res.kept.empty());
    // Counts reuse around one request of matching size, format and usage: exactly one more reuse
    // means the pool handed out the freed texture instead of creating a new one. The texture goes
    // straight back, untouched.
    const std::uint64_t reused = comp.pool.reused();
    // The freed group result is the only idle Rgba32Float target of its size.
    comp.pool.put(comp.pool.texture(gpu, 2, 1, TextureFormat::Rgba32Float, work_usage, "qn-comp-pop"));
    EXPECT_EQ(comp.pool.reused(), reused + 1);
    gpu.queue.submit({encoder.finish()});
    finish_frame(res);

    auto codes = render(desc);
    ASSERT_TRUE(codes) << codes.error();
    EXPECT_EQ((std::vector<float>(codes->begin(), codes->begin() + 4)), (std::vector<float>{255, 0, 0, 255}));

    // The same pass once more, now after Free. It is the fifth segment, hence index 4 in the
    // error, and key 7 no longer resolves.
    desc.segs.push_back(SegDesc{.passes = {with_8bit(over(key), {{0, 11}})}});
    EXPECT_EQ(render(desc).error(), "отрезок 4: род 25: нет текстуры по ручке 7");
}

// The first Snap sees the background at 10, the second the open group at 90, 80, 70. Reading 90
// and 80 under key 9 shows that Snap takes the innermost target and that the later one wins.
TEST_F(CompTest, ASecondSnapUnderOneKeyReplacesTheFirst) {
    FrameDesc desc = code8(1, 1, {10, 10, 10, 255});
    desc.precision.reset();
    desc.depth = testing::Depth::Bits32;
    desc.segs = {SegDesc{.kind = SegKind::Snap, .out = 9},
                 SegDesc{.passes = {PassDesc{.kind = 20, .uni = {5}}}},  // red as a grey plane: no change here
                 SegDesc{.kind = SegKind::Push, .w = 1, .h = 1, .clear = std::array<double, 4>{90, 80, 70, 255}},
                 SegDesc{.kind = SegKind::Snap, .out = 9},
                 SegDesc{.kind = SegKind::Pop}};
    Res res(comp.pool);
    CommandEncoder encoder = gpu.device.create_command_encoder();
    auto result = encode(desc, encoder, res);
    ASSERT_TRUE(result) << result.error();
    gpu.queue.submit({encoder.finish()});
    // Key 9 is not freed by a segment, so it outlives encoding. It is read back before
    // finish_frame, while res still holds the texture.
    ASSERT_EQ(res.kept.size(), 1u);
    const auto codes = testing::raw_codes(gpu, kit, comp.pool, res.kept.at(9));
    EXPECT_NEAR(codes[0], 90.0f, 1e-3f);
    EXPECT_NEAR(codes[1], 80.0f, 1e-3f);
    finish_frame(res);
}

// A stray Pop is reported with its segment index. A missing Pop shows up at the end of the walk,
// so that message names the frame and the number of groups left open: two pushes less one pop is
// 1.
TEST_F(CompTest, UnbalancedGroupsAreRefused) {
    FrameDesc desc = code8(1, 1, {0, 0, 0, 255});
    desc.segs = {SegDesc{.kind = SegKind::Pop}};
    EXPECT_EQ(render(desc).error(), "отрезок 0: POP без PUSH");
    desc.segs = {SegDesc{.kind = SegKind::Push, .w = 1, .h = 1}, SegDesc{.kind = SegKind::Push, .w = 1, .h = 1},
                 SegDesc{.kind = SegKind::Pop}};
    EXPECT_EQ(render(desc).error(), "кадр: 1 незакрытых PUSH");
    desc.segs = {SegDesc{.passes = {PassDesc{.kind = 35}}}};
    EXPECT_EQ(render(desc).error(), "отрезок 0: неизвестный род эффекта 35");
}

// The buffer holds 108 bytes although 2×1 needs 8, so a surplus at the end is accepted. Only byte
// 0 differs from 7, which makes the first texel 200, 7, 7, 7 and pins down the channel order.
TEST_F(CompTest, SourcesAreUploadedReplacedAndRefused) {
    std::vector<std::uint8_t> rgba(2 * 1 * 4 + 100, 7);
    rgba[0] = 200;
    ASSERT_TRUE(comp.put_rgba(gpu, 3, 2, 1, rgba));
    // take gives access to the stored sources without emptying them: later calls in this test
    // still find handle 3. The local copy of the texture handle allows its destroyed state to be
    // asked after the replacement.
    const Texture first = comp.sources.take()->at(3);
    EXPECT_EQ(first.label(), "qn-src");
    EXPECT_EQ(first.usage(), source_usage);

    FrameDesc desc = code8(2, 1, {0, 0, 0, 0});
    desc.segs = {SegDesc{.passes = {with_8bit(over(3), {{0, 11}})}}};
    auto codes = render(desc);
    ASSERT_TRUE(codes) << codes.error();
    EXPECT_EQ((std::vector<float>(codes->begin(), codes->begin() + 8)), (std::vector<float>{200, 7, 7, 7, 7, 7, 7, 7}));

    // The same size keeps the texture; another size replaces and destroys it.
    ASSERT_TRUE(comp.put_rgba(gpu, 3, 2, 1, rgba));
    EXPECT_EQ(comp.sources.take()->at(3), first);
    ASSERT_TRUE(comp.put_rgba(gpu, 3, 1, 1, rgba));
    EXPECT_TRUE(first.destroyed());
    const Texture second = comp.sources.take()->at(3);
    EXPECT_EQ(second.width(), 1u);

    // 6×6 needs 144 bytes and 108 are given. For the size limit below, the data is as long as the
    // width demands, so the limit alone causes the refusal.
    EXPECT_EQ(comp.put_rgba(gpu, 3, 6, 6, rgba).error(), "источник 3: 108 байт на 6×6");
    const std::uint32_t limit = gpu.device.limits().max_texture_2d;
    EXPECT_EQ(comp.put_rgba(gpu, 3, limit + 1, 1, std::vector<std::uint8_t>(std::size_t{limit + 1} * 4)).error(),
              "источник 3: " + std::to_string(limit + 1) + "×1 больше предела " + std::to_string(limit));
    EXPECT_EQ(comp.sources.take()->at(3), second) << "a refusal leaves the stored source";
    EXPECT_FALSE(second.destroyed());

    // Dropping destroys the texture as well as removing the entry; a handle that was never stored,
    // such as 99, is accepted and changes nothing.
    drop_source(comp, 3);
    drop_source(comp, 99);
    EXPECT_TRUE(second.destroyed());
    EXPECT_TRUE(comp.sources.take()->empty());
}

}  // namespace
}  // namespace qn::render
