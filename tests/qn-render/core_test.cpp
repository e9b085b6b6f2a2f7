// The GPU layer on the machine's device: results against the CPU, ordering
// of queue writes, lifetimes, orientation and the error path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "gpu_fixture.h"

namespace qn::render {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::read_floats;
using testing::shared_gpu;
using testing::upload;

// Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3). This one triangle contains the whole
// clip square, so every target pixel is drawn once and no vertex buffer is needed.
constexpr const char* covering_vs = R"(
#ifdef QN_VERTEX
void main() {
    uint i = uint(gl_VertexIndex);
    gl_Position = vec4(float((i << 1u) & 2u) * 2.0 - 1.0, float(i & 2u) * 2.0 - 1.0, 0.0, 1.0);
}
#endif
)";

// Puts both stages into one source, separated by the QN_VERTEX and QN_FRAGMENT guards. The version
// line has to come first; the declarations precede both stages, and the fragment argument is the
// body of main, which must assign color.
std::string shader(std::string_view declarations, std::string_view fragment) {
    return "#version 450\n#extension GL_EXT_samplerless_texture_functions : require\n" + std::string(declarations) +
           covering_vs + "#ifdef QN_FRAGMENT\nlayout(location = 0) out vec4 color;\nvoid main() {\n" +
           std::string(fragment) + "\n}\n#endif\n";
}

// The bind group layout is kept next to the pipeline because the caller has to build its bind
// group from the same layout the pipeline was made with.
struct Drawing {
    BindGroupLayout layout;
    RenderPipeline pipeline;
};

// Builds the chain from layout entries to pipeline. The pipeline is tied to one target format,
// which is why the format test calls this again for each case.
Drawing drawing(const Gpu& gpu, std::vector<LayoutEntry> entries, const std::string& source, TextureFormat target) {
    Drawing d;
    d.layout = gpu.device.create_bind_group_layout(BindGroupLayoutDesc{"qn-test", std::move(entries)});
    auto layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-test", {d.layout}});
    auto module = gpu.device.create_shader_module(ShaderModuleDesc{"qn-test", source});
    d.pipeline = gpu.device.create_render_pipeline(RenderPipelineDesc{"qn-test", layout, module, "vs", "fs", target});
    return d;
}

// Records and submits one pass without waiting for the GPU; the tests get their results by reading
// the target back afterwards.
void draw(const Gpu& gpu, const RenderPipeline& pipeline, const BindGroup& group, const Texture& target) {
    CommandEncoder encoder = gpu.device.create_command_encoder("qn-test");
    RenderPass pass = encoder.begin_render_pass(RenderPassDesc{"qn-test", target.create_view(), {}});
    pass.set_pipeline(pipeline);
    // An empty group stands for a pipeline whose layout has no bind groups, as in the clip-space
    // test.
    if (group) pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    gpu.queue.submit({encoder.finish()});
}

// The buffer is exactly as long as the values, so callers must pass enough of them for the
// shader's block: a std140 vec4 takes four floats even when one is used. COPY_DST is needed by
// write_buffer, here and when a test rewrites the contents.
Buffer uniform_buffer(const Gpu& gpu, const std::vector<float>& values) {
    Buffer buffer = gpu.device.create_buffer(
        BufferDesc{"qn-test-uni", values.size() * 4, BufferUsage::UNIFORM | BufferUsage::COPY_DST});
    gpu.queue.write_buffer(buffer, 0, bytes_of(values));
    return buffer;
}

// COPY_SRC lets the finished target be copied out for the comparison.
constexpr std::uint32_t target_usage = TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC;

class Core : public testing::GpuTest {};

// Integer arithmetic from the pixel position, one scale; every value is
// exactly what the CPU computes and what the format holds.
TEST_F(Core, RenderPassGivesTheCpuValuesInEveryTargetFormat) {
    const Gpu& gpu = shared_gpu();
    const std::string source = shader("layout(set = 0, binding = 0, std140) uniform P { vec4 scale; } p;\n",
                                      "ivec2 q = ivec2(gl_FragCoord.xy);\n"
                                      "ivec4 v = ivec4(q.x, q.y, (q.x * 5 + q.y * 3) % 17, q.x ^ q.y);\n"
                                      "color = vec4(v) * p.scale.x;");
    // At this size the four integers stay at 31 or below: x up to 31, y up to 7, the remainder up
    // to 16 and the exclusive or up to 31. At x = 31, y = 7 they are 31, 7, 176 % 17 = 6 and 24.
    constexpr std::uint32_t w = 32, h = 8;
    struct Case {
        TextureFormat format;
        float scale;
    };
    // The scales are chosen for exact comparison. 1/255 turns an integer into the 8-bit code of
    // the same value, 1/1024 is a power of two and so loses nothing in a half, and for 32-bit
    // floats the CPU repeats the same single multiplication.
    for (const Case& c : {Case{TextureFormat::Rgba8Unorm, 1.0f / 255.0f}, Case{TextureFormat::Rgba16Float, 1.0f / 1024.0f},
                          Case{TextureFormat::Rgba32Float, 1.0f / 255.0f}}) {
        SCOPED_TRACE(std::string(format_name(c.format)));
        auto d = drawing(gpu, {{0, ShaderStage::FRAGMENT, BindingKind::UniformBuffer}}, source, c.format);
        Buffer scale = uniform_buffer(gpu, {c.scale, 0, 0, 0});
        auto group = gpu.device.create_bind_group(BindGroupDesc{"qn-test", d.layout, {{0, BufferBinding{scale, 0, {}}}}});
        Texture target = gpu.device.create_texture(TextureDesc{"qn-test-target", w, h, c.format, target_usage});
        draw(gpu, d.pipeline, group, target);
        const auto got = read_floats(gpu, target);
        ASSERT_EQ(got.size(), w * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const int v[4] = {int(x), int(y), int((x * 5 + y * 3) % 17), int(x ^ y)};
                for (int k = 0; k < 4; ++k) {
                    // An Rgba8Unorm target is read back as codes 0..255, not as fractions, so the
                    // expected value there is the integer without the scale.
                    const float expected = c.format == TextureFormat::Rgba8Unorm ? float(v[k]) : float(v[k]) * c.scale;
                    ASSERT_EQ(got[(y * w + x) * 4 + k], expected) << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

// Two dispatches in one compute pass: the second reads the storage buffer
// the first wrote, and writes a storage texture.
TEST_F(Core, ComputePassGivesTheCpuValuesFromEveryInputFormat) {
    const Gpu& gpu = shared_gpu();
    // Both stages live in one module; main calls whatever QN_ENTRY expands to, and the two
    // pipelines below name stage_in and stage_out as their entries. The local size of 8×4 equals
    // the texture size, so a single workgroup covers all texels, and q.y * 8 + q.x is the
    // row-by-row index into the buffer.
    const std::string source = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 4) in;
layout(set = 0, binding = 0) uniform texture2D src;
layout(set = 0, binding = 1, std430) buffer B { vec4 v[]; } buf;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D dst;
layout(set = 0, binding = 3, std140) uniform P { vec4 mode; } p;
void stage_in() {
    ivec2 q = ivec2(gl_GlobalInvocationID.xy);
    vec4 t = texelFetch(src, q, 0);
    buf.v[q.y * 8 + q.x] = p.mode.x > 0.5 ? roundEven(t * 255.0) : t * 2.0 + 1.0;
}
void stage_out() {
    ivec2 q = ivec2(gl_GlobalInvocationID.xy);
    imageStore(dst, q, buf.v[q.y * 8 + q.x] - 0.5);
}
#ifdef QN_COMPUTE
void main() { QN_ENTRY(); }
#endif
)";
    const auto visible = ShaderStage::COMPUTE;
    // One layout serves both pipelines, so the bind group set once stays valid when the pipeline
    // changes in the middle of the pass. Its entries follow the binding numbers in the shader.
    auto layout = gpu.device.create_bind_group_layout(BindGroupLayoutDesc{
        "qn-test-cs",
        {{0, visible, BindingKind::SampledFloat},
         {1, visible, BindingKind::StorageBuffer},
         {2, visible, BindingKind::StorageTextureWrite, TextureFormat::Rgba32Float},
         {3, visible, BindingKind::UniformBuffer}}});
    auto pipeline_layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-test-cs", {layout}});
    auto module = gpu.device.create_shader_module(ShaderModuleDesc{"qn-test-cs", source});
    auto first = gpu.device.create_compute_pipeline(ComputePipelineDesc{"stage_in", pipeline_layout, module, "stage_in"});
    auto second = gpu.device.create_compute_pipeline(ComputePipelineDesc{"stage_out", pipeline_layout, module, "stage_out"});

    constexpr std::uint32_t w = 8, h = 4, n = w * h * 4;
    std::vector<std::uint8_t> unorm(n);
    std::vector<std::uint16_t> half(n);
    std::vector<float> full(n);
    std::vector<float> half_values(n);
    // Each input is chosen for its format. The factor 37 is odd, so the 128 bytes all differ; the
    // half values are multiples of 1/8 from -3 to 9 and therefore exact; the full values are steps
    // of 0.1 that do need rounding, so a loss of precision on the way would show.
    for (std::uint32_t i = 0; i < n; ++i) {
        unorm[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
        half_values[i] = static_cast<float>(i % 97) / 8.0f - 3.0f;
        half[i] = testing::half_bits(half_values[i]);
        full[i] = static_cast<float>(i) * 0.1f - 1.7f;
    }
    // The texel span points into the vectors above and the lambdas capture them by reference, so
    // the vectors must outlive the cases.
    struct Case {
        TextureFormat format;
        std::span<const std::byte> texels;
        float mode;
        std::function<float(std::uint32_t)> expected;
    };
    // Repeats the two stages on the CPU. For value 0 the byte 11 gives 11 - 0.5 = 10.5, and the
    // half -3 gives -3 × 2 + 1 - 0.5 = -5.5. Doubling is exact in binary floating point, so a
    // fused multiply-add on the GPU yields the same bits as separate steps.
    const std::vector<Case> cases = {
        {TextureFormat::Rgba8Unorm, bytes_of(unorm), 1.0f, [&](std::uint32_t i) { return float(unorm[i]) - 0.5f; }},
        {TextureFormat::Rgba16Float, bytes_of(half), 0.0f, [&](std::uint32_t i) { return half_values[i] * 2.0f + 1.0f - 0.5f; }},
        {TextureFormat::Rgba32Float, bytes_of(full), 0.0f, [&](std::uint32_t i) { return full[i] * 2.0f + 1.0f - 0.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(format_name(c.format)));
        Texture src = upload(gpu, w, h, c.format, TextureUsage::TEXTURE_BINDING, c.texels);
        Texture dst = gpu.device.create_texture(TextureDesc{"qn-test-dst", w, h, TextureFormat::Rgba32Float,
                                                            TextureUsage::STORAGE_BINDING | TextureUsage::COPY_SRC});
        // One vec4 of 16 bytes per texel, 512 bytes in all. It has no copy usage because its
        // contents are checked indirectly, through the texture that the second stage writes.
        Buffer buf = gpu.device.create_buffer(BufferDesc{"qn-test-buf", w * h * 16, BufferUsage::STORAGE});
        Buffer mode = uniform_buffer(gpu, {c.mode, 0, 0, 0});
        auto group = gpu.device.create_bind_group(BindGroupDesc{"qn-test-cs", layout,
                                                                {{0, src.create_view()},
                                                                 {1, BufferBinding{buf, 0, {}}},
                                                                 {2, dst.create_view()},
                                                                 {3, BufferBinding{mode, 0, {}}}}});
        CommandEncoder encoder = gpu.device.create_command_encoder("qn-test");
        ComputePass pass = encoder.begin_compute_pass("qn-test");
        pass.set_bind_group(0, group);
        // The test records no barrier between the dispatches, so the second gets the right values
        // only if the layer makes the first one's buffer writes visible to it.
        pass.set_pipeline(first);
        pass.dispatch(1);
        pass.set_pipeline(second);
        pass.dispatch(1);
        pass.end();
        gpu.queue.submit({encoder.finish()});
        const auto got = read_floats(gpu, dst);
        ASSERT_EQ(got.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], c.expected(i)) << "value " << i;
    }
}

// Neither texture is read until both submissions are made. If the second write reached the buffer
// ahead of the first draw, the first texture would show -7.25 instead of 1.5.
TEST_F(Core, WriteBufferBetweenSubmissionsIsSeenByEachWithItsOwnContents) {
    const Gpu& gpu = shared_gpu();
    testing::UniformProbe probe(gpu);
    std::vector<float> block(48, 0.0f);
    Buffer uniform = uniform_buffer(gpu, block);
    block[0] = 1.5f;
    // Follows the zero fill from uniform_buffer with no submission in between, so of two queued
    // writes to the same bytes the later one must win.
    gpu.queue.write_buffer(uniform, 0, bytes_of(block));
    Texture first = probe.submit(gpu, uniform);
    block[0] = -7.25f;
    gpu.queue.write_buffer(uniform, 0, bytes_of(block));
    Texture second = probe.submit(gpu, uniform);
    EXPECT_EQ(read_floats(gpu, first)[0], 1.5f);
    EXPECT_EQ(read_floats(gpu, second)[0], -7.25f);
}

// Nothing writes to either object before it is read, so the zeros can come only from the layer's
// own initialisation.
TEST_F(Core, NewTexturesAndBuffersReadAsZeros) {
    const Gpu& gpu = shared_gpu();
    Texture texture = gpu.device.create_texture(TextureDesc{"qn-test", 3, 2, TextureFormat::Rgba32Float, TextureUsage::COPY_SRC});
    for (float v : read_floats(gpu, texture)) EXPECT_EQ(v, 0.0f);
    Buffer buffer = gpu.device.create_buffer(BufferDesc{"qn-test", 64, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
    bool mapped = false;
    // The callback sets a local variable by reference, so it has to run before the test returns.
    // The waiting poll below drives it, and the mapped range is asked for only after success is
    // confirmed.
    buffer.map_async(0, 64, [&](Result<void> r) { mapped = r.has_value(); });
    ASSERT_TRUE(gpu.device.poll(Poll::wait()).has_value());
    ASSERT_TRUE(mapped);
    auto view = buffer.mapped_range(0, 64);
    ASSERT_TRUE(view.has_value());
    for (std::byte b : *view) EXPECT_EQ(b, std::byte{0});
}

// Everything but the target is let go right after submission; the layer
// keeps it until the work is done (the validation layer would report a
// destroyed object in use).
TEST_F(Core, ObjectsReleasedRightAfterSubmissionStayIntactForIt) {
    const Gpu& gpu = shared_gpu();
    constexpr std::uint32_t w = 4, h = 4;
    std::vector<float> texels(w * h * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<float>(i) * 0.25f;
    // Declared outside the block because it has to survive for the read-back; the pipeline, input
    // texture and bind group go at the closing brace, when the draw has been submitted but not
    // waited for.
    Texture target = gpu.device.create_texture(TextureDesc{"qn-test-target", w, h, TextureFormat::Rgba32Float, target_usage});
    {
        auto d = drawing(gpu, {{0, ShaderStage::FRAGMENT, BindingKind::SampledFloat}},
                         shader("layout(set = 0, binding = 0) uniform texture2D src;\n",
                                "color = texelFetch(src, ivec2(gl_FragCoord.xy), 0) * 2.0;"),
                         TextureFormat::Rgba32Float);
        Texture input = upload(gpu, w, h, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING, bytes_of(texels));
        auto group = gpu.device.create_bind_group(BindGroupDesc{"qn-test", d.layout, {{0, input.create_view()}}});
        draw(gpu, d.pipeline, group, target);
    }
    const auto got = read_floats(gpu, target);
    for (std::size_t i = 0; i < texels.size(); ++i) ASSERT_EQ(got[i], texels[i] * 2.0f) << i;
}

// A varying taken from clip-space y: WebGPU puts y = +1 at the top, row 0.
// The fragment position counts from the top left.
// What an export's tear-down relies on: the device goes with the last object
// made on it, whichever of them goes last.
TEST(DeviceCount, ADeviceStaysOpenUntilTheLastObjectMadeOnItGoes) {
    // Counts relative to a starting value, since other devices, such as the shared one, may be
    // open when this test runs.
    const std::size_t before = open_device_count();
    // Optionals let each object be released at a chosen point, so the count can be checked after
    // the Gpu itself, after the texture and after the buffer.
    std::optional<Texture> texture;
    std::optional<Buffer> buffer;
    {
        Gpu gpu = testing::fresh_gpu();
        EXPECT_EQ(open_device_count(), before + 1);
        texture = gpu.device.create_texture(TextureDesc{"qn-kept", 4, 4, TextureFormat::Rgba8Unorm, TextureUsage::COPY_SRC});
        buffer = gpu.device.create_buffer(BufferDesc{"qn-kept", 64, BufferUsage::UNIFORM});
    }
    EXPECT_EQ(open_device_count(), before + 1) << "the kept objects hold the device";
    texture.reset();
    EXPECT_EQ(open_device_count(), before + 1);
    buffer.reset();
    EXPECT_EQ(open_device_count(), before);
}

// Uses its own vertex stage because the common one passes no varying on. The target records the
// interpolated clip-space y next to the fragment position, so both conventions are checked in the
// same texel.
TEST_F(Core, ClipSpaceYPointsUpAndFragmentPositionsStartTopLeft) {
    const Gpu& gpu = shared_gpu();
    constexpr std::uint32_t w = 4, h = 4;
    const std::string source = R"(#version 450
#ifdef QN_VERTEX
layout(location = 0) out float clip_y;
void main() {
    uint i = uint(gl_VertexIndex);
    gl_Position = vec4(float((i << 1u) & 2u) * 2.0 - 1.0, float(i & 2u) * 2.0 - 1.0, 0.0, 1.0);
    clip_y = gl_Position.y;
}
#endif
#ifdef QN_FRAGMENT
layout(location = 0) in float clip_y;
layout(location = 0) out vec4 color;
void main() { color = vec4(clip_y, gl_FragCoord.x, gl_FragCoord.y, 1.0); }
#endif
)";
    auto layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-test", {}});
    auto module = gpu.device.create_shader_module(ShaderModuleDesc{"qn-test", source});
    auto pipeline = gpu.device.create_render_pipeline(
        RenderPipelineDesc{"qn-test", layout, module, "vs", "fs", TextureFormat::Rgba32Float});
    Texture target = gpu.device.create_texture(TextureDesc{"qn-test-target", w, h, TextureFormat::Rgba32Float, target_usage});
    draw(gpu, pipeline, {}, target);
    const auto got = read_floats(gpu, target);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float* texel = &got[(y * w + x) * 4];
            // Pixel centres sit half a row in: with four rows, row 0 expects 1 - 1/4 = 0.75 and
            // row 3 expects 1 - 7/4 = -0.75. A flipped image would swap the signs. The varying is
            // interpolated and gets a few units of rounding slack, while the positions are exact
            // halves.
            EXPECT_FLOAT_EQ(texel[0], 1.0f - (2.0f * y + 1.0f) / h) << "row " << y;
            EXPECT_EQ(texel[1], x + 0.5f);
            EXPECT_EQ(texel[2], y + 0.5f);
        }
    }
}

// A fault sticks to its device and makes later calls fail, so each of these tests breaks a device
// of its own and leaves the shared one usable for the others.
class Faults : public testing::GpuTest {
protected:
    // Checks this fixture's own device, the one on which the fault was provoked.
    void TearDown() override { expect_silent(gpu); }
    Gpu gpu = testing::fresh_gpu();

    // The call faults with `text`, the device keeps it, and the next call
    // fails at once with it.
    template <class F>
    void expect_fault(F&& call, const std::string& text) {
        try {
            call();
            ADD_FAILURE() << "no fault";
        } catch (const GpuFault& fault) {
            EXPECT_EQ(fault.text(), text);
        }
        // The text stays readable on the device after the exception has been caught.
        EXPECT_EQ(gpu.device.fault(), text);
        try {
            // This request is valid in itself, so an exception here can come only from the stored
            // fault, and it must carry the first text rather than a new one.
            gpu.device.create_buffer(BufferDesc{"qn-after", 16, BufferUsage::UNIFORM});
            ADD_FAILURE() << "the device went on";
        } catch (const GpuFault& fault) {
            EXPECT_EQ(fault.text(), text);
        }
    }
};

// Apart from the missing usage the copy is well formed: 4 texels make 16 bytes, padded to the 256
// that WebGPU requires per row, and 4 rows fill the 1024-byte buffer. The objects are created
// outside the checked call, so a fault in the set-up cannot be mistaken for the expected one.
TEST_F(Faults, CopyFromATextureWithoutCopySrc) {
    Texture texture = gpu.device.create_texture(
        TextureDesc{"qn-test-nosrc", 4, 4, TextureFormat::Rgba8Unorm, TextureUsage::TEXTURE_BINDING});
    Buffer buffer = gpu.device.create_buffer(BufferDesc{"qn-read", 1024, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
    CommandEncoder encoder = gpu.device.create_command_encoder();
    expect_fault([&] { encoder.copy_texture_to_buffer({texture, 0, 0}, {buffer, 0, 256, 4}, {4, 4}); },
                 "копирование из текстуры «qn-test-nosrc» без COPY_SRC");
}

// The height of 1 is within range, so the width alone causes the fault. The message is built from
// the device's own limit, which keeps the test independent of the machine; as an argument it is
// complete before the faulting call runs.
TEST_F(Faults, TextureWiderThanTheLimit) {
    expect_fault(
        [&] {
            gpu.device.create_texture(TextureDesc{"qn-test-wide", gpu.device.limits().max_texture_2d + 1, 1,
                                                  TextureFormat::Rgba8Unorm, TextureUsage::TEXTURE_BINDING});
        },
        "текстура «qn-test-wide»: размер " + std::to_string(gpu.device.limits().max_texture_2d + 1) + " × 1 вне 1…" +
            std::to_string(gpu.device.limits().max_texture_2d));
}

}  // namespace
}  // namespace qn::render
