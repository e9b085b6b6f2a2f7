// The effect executor: working targets and slots, the pool's share of a
// chain, the uniform block each pass receives, and the compute passes.
#include <gtest/gtest.h>

// Descriptions name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>

#include "fx/exec.h"
#include "gpu_fixture.h"

namespace qn::render::exec_test {
namespace {

// Runs short chains of effect passes through encode_ops_ws and checks the texture that comes back,
// the textures and buffers the frame still holds, the uniforms a pass received and the exact error
// texts. The runs of one test share an encoder and a Res: run() records into them, and block()
// submits what was recorded and reads a kept slot back. Slot 0 stands for the working target,
// small numbers are slots that end with their chain, and numbers above `kept` last into later
// runs, so a test carries results out through them.
constexpr std::uint32_t kept = first_kept_slot;

// Kind 27 writes its uniform block out: pixel x of a 12 × 1 target is u.k[x].
constexpr const char* uniform_dump = "vec4 fx2(ivec2 p) { return u.k[p.x]; }";

// A compute blur that only passes one vector through its buffer.
constexpr const char* test_compute = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, std140) uniform U { vec4 k[12]; } u;
layout(set = 0, binding = 2, std430) buffer B { vec4 v[]; } buf;
layout(set = 0, binding = 3, rgba32f) uniform writeonly image2D dst;
void cs_rows() { buf.v[0] = u.k[0]; }
void cs_cols() { }
void cs_out() { imageStore(dst, ivec2(gl_GlobalInvocationID.xy), buf.v[0]); }
#ifdef QN_COMPUTE
void main() { QN_ENTRY(); }
#endif
)";

// Starting from the built-in pieces leaves the other kinds with their real shaders. With false the
// compute source is empty, which the executor has to refuse by itself, apart from a missing device
// capability.
ShaderPieces exec_pieces(bool with_compute) {
    ShaderPieces pieces = ShaderPieces::builtin();
    pieces.bodies[27] = uniform_dump;
    pieces.compute_blur = with_compute ? test_compute : "";
    return pieces;
}

// Slot 0 as input reads the working target and as output replaces it. So pass(20, 1, 1) reads
// chain slot 1 and writes it again, while the working target stays untouched.
FxOp pass(std::uint32_t kind, std::uint32_t in_slot = 0, std::uint32_t out_slot = 0) {
    FxOp op;
    op.kind = kind;
    op.in_slot = in_slot;
    op.out_slot = out_slot;
    return op;
}

// Declaration order matters: kit is built from gpu, and res from pool and the address of sources.
// Because res refers to the map, a test can add a handle to sources later and the next run finds
// it.
class ExecTest : public testing::GpuTest {
protected:
    const Gpu& gpu = testing::shared_gpu();
    Pool pool;
    Kit kit{gpu, exec_pieces(true)};
    TextureMap sources;
    Res res{pool, &sources};
    CommandEncoder encoder = gpu.device.create_command_encoder();

    void TearDown() override {
        finish_frame(res);
        testing::GpuTest::TearDown();
    }

    // The label differs from the executor's own "qn-work" and "qn-fx-slot", so the tests that
    // count textures by label do not count the received target.
    Texture working(std::uint32_t w = 4, std::uint32_t h = 2, TextureFormat format = TextureFormat::Rgba8Unorm) {
        return res.tex(gpu, w, h, format, work_usage, "qn-comp-acc");
    }

    // Nothing is submitted here: passes pile up in the shared encoder until block() sends them. A
    // refused chain comes back as an error in the Result, whose text the tests compare word for
    // word.
    Result<Texture> run(const std::vector<FxOp>& ops, const Texture& target, Precision precision = Precision::Code8,
                        std::uint32_t frame = 0, bool linear = false) {
        return encode_ops_ws(gpu, kit, encoder, ops, precision, frame, linear, target, res);
    }

    // A texture found here is still held by the frame; one that went back to the pool is no longer
    // in the list.
    bool in_targets(const Texture& texture) const {
        return std::find(res.taken.targets.begin(), res.taken.targets.end(), texture) != res.taken.targets.end();
    }

    // The uniform block pass kind 27 wrote into kept slot `slot`.
    std::vector<float> block(std::uint32_t slot) {
        // A finished encoder takes no more commands, so a fresh one replaces it at once and the
        // test can go on calling run().
        gpu.queue.submit({encoder.finish()});
        encoder = gpu.device.create_command_encoder();
        // Each pixel gives four floats, so a 12 × 1 dump comes back as 48 values, and entry i is
        // component i % 4 of u.k[i / 4].
        return testing::raw_codes(gpu, kit, pool, res.kept.at(slot));
    }
};

TEST_F(ExecTest, WorkingTargetsAreReplacedAndReturnedToThePool) {
    const Texture received = working();
    auto same = run({}, received);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, received) << "an empty chain returns the target it got";

    auto two = run({pass(20), pass(20)}, received);
    ASSERT_TRUE(two) << two.error();
    EXPECT_NE(*two, received);
    EXPECT_TRUE(in_targets(received)) << "the received target stays with the caller";
    // Two passes create two targets. The first is free once the second pass has read it, so one is
    // left under this label.
    const auto work = [this] {
        return std::count_if(res.taken.targets.begin(), res.taken.targets.end(),
                             [](const Texture& t) { return t.label() == "qn-work"; });
    };
    EXPECT_EQ(work(), 1) << "the first pass's target went back to the pool";
    // The first pass's target went back: a third pass reuses it.
    const std::uint64_t reused = pool.reused();
    auto three = run({pass(20)}, *two);
    ASSERT_TRUE(three);
    EXPECT_EQ(pool.reused(), reused + 1);

    FxOp wide = pass(20);
    // A new size needs both fields: with the width alone the result stays 4 wide, and once out_h
    // is 3 it becomes 9 × 3.
    wide.out_w = 9;
    auto kept_size = run({wide}, received);
    ASSERT_TRUE(kept_size);
    EXPECT_EQ(kept_size->width(), 4u) << "out_w alone keeps the input's size";
    wide.out_h = 3;
    auto resized = run({wide}, received);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width(), 9u);
    EXPECT_EQ(resized->height(), 3u);
}

TEST_F(ExecTest, SlotsLiveForTheirChainOrForTheFrame) {
    const Texture received = working();
    // Slot 1 written, then read and written again: a new texture, the old one back in the pool.
    auto first = run({pass(20, 0, 1), pass(20, 1, 1), pass(20, 1, kept + 1)}, received);
    ASSERT_TRUE(first) << first.error();
    // All three passes write to slots, so the working target is never replaced and the chain
    // returns the one it received.
    EXPECT_EQ(*first, received);
    const Texture kept1 = res.kept.at(kept + 1);
    // Slots are 32-bit float even here, where the working target is Rgba8Unorm and the precision
    // is Code8.
    EXPECT_EQ(kept1.format(), TextureFormat::Rgba32Float);
    EXPECT_EQ(kept1.label(), "qn-fx-slot");
    // The chain makes three slot textures: two in turn for slot 1 and one for the kept slot. The
    // kept one alone may remain.
    const auto slot_targets = std::count_if(res.taken.targets.begin(), res.taken.targets.end(),
                                            [](const Texture& t) { return t.label() == "qn-fx-slot"; });
    EXPECT_EQ(slot_targets, 1) << "both chain slot textures went back to the pool";

    // The kept slot can be read by a later chain, whereas slot 1 of the first chain is empty again
    // for the next one.
    auto later = run({pass(20, kept + 1)}, received);
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(run({pass(20, 1)}, received).error(), "род 20: вход из пустого слота 1");
    FxOp aux = pass(25);
    aux.aux_slot = 5;
    EXPECT_EQ(run({aux}, received).error(), "род 25: второй вход из пустого слота 5");
    // The message prints the raw slot number: 1073741833 is kept + 9, so kept itself is
    // 1073741824, or 2^30.
    FxOp img = pass(25);
    img.img_slot = kept + 9;
    EXPECT_EQ(run({img}, received).error(), "род 25: третий вход из пустого слота 1073741833");
}

TEST_F(ExecTest, KindsWithoutAShaderAreRefused) {
    const Texture received = working();
    // The error names the kind, so each number in the list is matched with its own refusal.
    for (std::uint32_t kind : {0u, 9u, 19u, 35u, 46u}) {
        EXPECT_EQ(run({pass(kind)}, received).error(), "неизвестный род эффекта " + std::to_string(kind));
    }
}

TEST_F(ExecTest, EachPassReceivesItsUniformBlock) {
    const Texture received = working(3, 2, TextureFormat::Rgba32Float);
    FxOp op = pass(27, 0, kept + 1);
    // Each entry gets its own value, 100 + i, so the entries the executor overwrites stand out.
    // Here 0 to 38 and 40 arrive as sent, while 39 and 41 to 47 are filled in by the executor.
    for (std::size_t i = 0; i < op.uni.size(); ++i) op.uni[i] = static_cast<float>(i) + 100.0f;
    op.out_w = 12;
    op.out_h = 1;
    ASSERT_TRUE(run({op}, received, Precision::Full, 41, true));
    std::vector<float> want(48);
    for (std::size_t i = 0; i < 48; ++i) want[i] = static_cast<float>(i) + 100.0f;
    want[39] = 0;             // no img slot
    want[41] = 0;             // input is the working target
    want[42] = 0;             // no aux slot
    want[43] = 1;             // written raw
    // Entries 44 and 45 are the size of the pass's output, 12 × 1, and not that of its 3 × 2
    // input.
    want[44] = 12;
    want[45] = 1;
    want[46] = 41;            // frame number
    want[47] = 2.25f;         // full, linear working space
    EXPECT_EQ(block(kept + 1), want);

    // Slots named for input, aux and img: all three raw.
    ASSERT_TRUE(run({pass(20, 0, 3), [] {
                         // The pass before this one fills slot 3 in the same chain; without it,
                         // naming slot 3 as input, aux and img would be refused as empty.
                         FxOp o = pass(27, 3, kept + 2);
                         o.aux_slot = 3;
                         o.img_slot = 3;
                         o.out_w = 12;
                         o.out_h = 1;
                         return o;
                     }()},
                    received, Precision::Half));
    // In order these are img raw, input raw, aux raw, output raw and the precision code, which is
    // 0 for Half.
    const auto slots = block(kept + 2);
    EXPECT_EQ((std::vector<float>{slots[39], slots[41], slots[42], slots[43], slots[47]}),
              (std::vector<float>{1, 1, 1, 1, 0}));
}

TEST_F(ExecTest, AKeptFloatResultByHandleIsRawOnlyWhereNoSlotIsNamed) {
    // At 12 × 1 the working target has one pixel for each vec4 of the block, so the dump passes
    // need no output size of their own.
    const Texture received = working(12, 1, TextureFormat::Rgba32Float);
    ASSERT_TRUE(run({pass(20, 0, kept + 5)}, received, Precision::Full));
    sources[77] = res.tex(gpu, 2, 2, TextureFormat::Rgba8Unorm, work_usage, "qn-src");
    struct Case {
        std::uint32_t handle, aux_slot, img_slot;
        float img_raw, aux_raw;
    };
    const Case cases[] = {
        {kept + 5, 0, 0, 1, 1},
        {kept + 5, kept + 5, 0, 1, 1},  // aux raw through its slot
        {kept + 5, 0, kept + 5, 1, 1},
        {77, 0, 0, 0, 0},                // an 8-bit source is code
    };
    // Incremented before use, so the four cases write kept + 11 to kept + 14 and never overwrite
    // kept + 5, which they read.
    std::uint32_t out = kept + 10;
    for (const Case& c : cases) {
        FxOp op = pass(27, 0, ++out);
        op.src_handle = c.handle;
        op.aux_slot = c.aux_slot;
        op.img_slot = c.img_slot;
        // Sixteen bytes make a valid 2 × 2 RGBA image. It is supplied along with a handle on
        // purpose, so the check after the loop can show that the handle wins and no "qn-fx-img"
        // texture is made.
        op.image = std::vector<std::uint8_t>(16, 1);
        op.image_w = 2;
        op.image_h = 2;
        ASSERT_TRUE(run({op}, received, Precision::Full));
        const auto got = block(out);
        EXPECT_EQ(got[39], c.img_raw) << c.handle << " " << c.img_slot;
        EXPECT_EQ(got[42], c.aux_raw) << c.handle << " " << c.aux_slot;
    }
    EXPECT_TRUE(std::none_of(res.taken.targets.begin(), res.taken.targets.end(),
                             [](const Texture& t) { return t.label() == "qn-fx-img"; }))
        << "a pass with a handle does not upload its own image";
    // The counterpart without a handle: the same image is now uploaded, which shows that the label
    // searched for above is the right one.
    FxOp own = pass(27, 0, kept + 30);
    own.image = std::vector<std::uint8_t>(16, 1);
    own.image_w = 2;
    own.image_h = 2;
    ASSERT_TRUE(run({own}, received, Precision::Full));
    EXPECT_TRUE(std::any_of(res.taken.targets.begin(), res.taken.targets.end(),
                            [](const Texture& t) { return t.label() == "qn-fx-img"; }));
    FxOp missing = pass(25);
    missing.src_handle = 12345;
    EXPECT_EQ(run({missing}, received).error(), "род 25: нет текстуры по ручке 12345");
}

// The first two uniforms are the padded frame's width and height, from which the executor sizes
// the blur buffer at 16 bytes, one vec4, per pixel.
FxOp blur(std::uint32_t kind, float w, float h, std::uint32_t out_slot = 0) {
    FxOp op = pass(kind, 0, out_slot);
    op.uni[0] = w;
    op.uni[1] = h;
    return op;
}

TEST_F(ExecTest, ComputePassesShareOneBlurBuffer) {
    const Texture received = working(4, 2, TextureFormat::Rgba32Float);
    // Each kind-40 pass writes its k[0] into the buffer, so the second leaves (6, 3, 0, 0) there.
    // Kind 41 changes nothing, kind 42 stores that vector in every pixel of slot 1, and the last
    // pass copies it to a kept slot for reading.
    auto done = run({blur(40, 4, 2), blur(40, 6, 3), blur(41, 4, 2), blur(42, 4, 2, 1), pass(20, 1, kept + 1)},
                    received, Precision::Full);
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(res.taken.storage.size(), 1u);
    EXPECT_EQ(res.taken.storage[0].size(), 6u * 3 * 16) << "sized for the largest padded frame";
    ASSERT_TRUE(kit.compute.has_value());
    EXPECT_EQ(kit.compute->store0.label(), "qn-fx-store0");
    // Four compute passes need three pipelines, one per kind, as both kind-40 passes share theirs.
    EXPECT_EQ(kit.compute->pipelines.size(), 3u);
    const auto out = block(kept + 1);
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{6, 3, 0, 0}))
        << "the last kind-40 pass's k[0] came through the buffer";

    // The buffer belongs to its chain: the one filled by the run above does not serve a chain that
    // starts with kind 41.
    EXPECT_EQ(run({blur(41, 4, 2)}, received).error(), "нет буфера размытия");
    EXPECT_EQ(run({blur(40, 4, 2), blur(42, 4, 2)}, received).error(),
              "выход вычислительного прохода — только сырая промежуточная");
    FxOp unknown = blur(42, 4, 2, 1);
    unknown.src_handle = 999;
    EXPECT_EQ(run({blur(40, 4, 2), unknown}, received).error(), "род 42: нет текстуры по ручке 999");
    // Slots 8 and 9 were never written. A kind-25 pass would be refused for that, but here the
    // chain must succeed.
    FxOp empty_aux = blur(42, 4, 2, 1);
    empty_aux.aux_slot = 8;
    empty_aux.img_slot = 9;
    EXPECT_TRUE(run({blur(40, 4, 2), empty_aux}, received)) << "a compute pass never reads aux or img";
}

TEST_F(ExecTest, BlurBufferLimitsAreCheckedBeforeAnyPass) {
    const Texture received = working(4, 2, TextureFormat::Rgba32Float);
    const std::uint64_t limit = gpu.device.limits().max_storage_buffer_binding_size;
    // 1e6 × 1e6 pixels at 16 bytes are 16 000 000 000 000 bytes. The limit in the message is taken
    // from the device, since it differs between machines.
    EXPECT_EQ(run({blur(40, 1e6f, 1e6f)}, received).error(),
              "буфер размытия 16000000000000 Б больше предела " + std::to_string(limit) + " Б");
    // A product beyond 64 bits saturates instead of wrapping to a small size.
    EXPECT_EQ(run({blur(40, 1e30f, 1e30f)}, received).error(),
              "буфер размытия 18446744073709551615 Б больше предела " + std::to_string(limit) + " Б");

    Kit no_compute{gpu, exec_pieces(true)};
    // Replacing the check imitates a device without compute shaders on whatever hardware runs the
    // test.
    no_compute.compute_check = [](const Gpu&) { return false; };
    const std::size_t targets = res.taken.targets.size();
    auto refused = encode_ops_ws(gpu, no_compute, encoder, std::vector<FxOp>{blur(40, 4, 2), blur(41, 4, 2), blur(42, 4, 2, 1)},
                                 Precision::Full, 0, false, received, res);
    EXPECT_EQ(refused.error(), "вычислительный вариант размытия на устройстве без вычислительных шейдеров");
    EXPECT_EQ(res.taken.targets.size(), targets);
    // The uniform list also covers the two oversized chains above: none of the refused chains got
    // as far as preparing a pass.
    EXPECT_TRUE(res.taken.uniforms.empty());
    EXPECT_FALSE(no_compute.compute.has_value());
    // A lone kind-41 pass gets a different message from the full 40, 41, 42 chain, so both texts
    // are pinned.
    auto alone = encode_ops_ws(gpu, no_compute, encoder, std::vector<FxOp>{blur(41, 4, 2)}, Precision::Full, 0, false,
                               received, res);
    EXPECT_EQ(alone.error(), "вычислительные шейдеры недоступны на этом устройстве");

    Kit no_source{gpu, exec_pieces(false)};
    auto none = encode_ops_ws(gpu, no_source, encoder, std::vector<FxOp>{blur(40, 4, 2)}, Precision::Full, 0, false,
                              received, res);
    EXPECT_EQ(none.error(), "нет вычислительного шейдера");
}

}  // namespace
}  // namespace qn::render::exec_test
