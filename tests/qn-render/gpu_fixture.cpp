/*
 * Gives the render tests a Vulkan device under validation, textures filled from bytes, and passes
 * read back as floats. Test data goes through upload into a texture, through run_pass into a
 * target and back through read_bytes and read_floats; UniformProbe takes a path of its own, a
 * compute pass that bypasses the kit. Tests share one device, which TearDown checks after each of
 * them. Apart from a device that can't be opened, failures are recorded without stopping the test,
 * so the helpers still return a value after one.
 */
#include "gpu_fixture.h"

#include <bit>
#include <cmath>

namespace qn::render::testing {

namespace {

// ADD_FAILURE records the failure but doesn't leave the function, and without a device there is no
// Gpu to return, so the whole test program ends here.
Gpu open_validated() {
    auto gpu = gpu_open(GpuOptions{std::string("vulkan"), true});
    if (!gpu) {
        ADD_FAILURE() << "no GPU: " << gpu.error();
        std::abort();
    }
    // *gpu is an lvalue, so without the move the return would ask for a copy of the Gpu.
    return std::move(*gpu);
}

}  // namespace

const Gpu& shared_gpu() {
    // Opened at the first call and kept until the program exits, so a run of tests that need no
    // device opens none.
    static const Gpu gpu = open_validated();
    return gpu;
}

Gpu fresh_gpu() { return open_validated(); }

void GpuTest::expect_silent(const Gpu& gpu) {
    for (const auto& message : gpu.instance.validation_messages()) ADD_FAILURE() << "validation: " << message;
}

// Looks at the shared device alone; a test that opens a fresh_gpu has to call expect_silent on it
// itself.
void GpuTest::TearDown() { expect_silent(shared_gpu()); }

Texture upload(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format, std::uint32_t usage,
               std::span<const std::byte> texels, const std::string& label) {
    // write_texture needs COPY_DST, so it is added here and callers name just the usages of their
    // own.
    Texture texture = gpu.device.create_texture(TextureDesc{label, width, height, format, usage | TextureUsage::COPY_DST});
    // Rows are tightly packed: a Rgba32Float texture 4 wide has rows of 4 · 16 = 64 bytes, and
    // texels must hold height such rows.
    const std::uint32_t row = width * bytes_per_texel(format);
    gpu.queue.write_texture(TexelCopyTexture{texture, 0, 0}, texels, TexelDataLayout{0, row, height}, Extent{width, height});
    return texture;
}

std::vector<std::uint8_t> read_bytes(const Gpu& gpu, const Texture& texture) {
    auto bytes = read_texture_blocking(gpu, texture, bytes_per_texel(texture.format()));
    // The streamed error is evaluated only when the check fails, so error() isn't touched on a
    // good result.
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    return bytes.value_or(std::vector<std::uint8_t>{});
}

std::vector<float> read_floats(const Gpu& gpu, const Texture& texture) {
    const auto bytes = read_bytes(gpu, texture);
    std::vector<float> out;
    switch (texture.format()) {
        case TextureFormat::Rgba32Float:
        case TextureFormat::R32Float:
            out.resize(bytes.size() / 4);
            std::memcpy(out.data(), bytes.data(), out.size() * 4);
            break;
        case TextureFormat::Rgba16Float:
            // Two bytes make one half, the low byte first: 0x00, 0x3C gives 0x3C00, which is 1.0.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                out.push_back(half_to_float(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
            }
            break;
        default:
            // One float per byte, unscaled: a full Rgba8Unorm channel reads as 255, not 1.
            for (auto b : bytes) out.push_back(static_cast<float>(b));
    }
    return out;
}

UniformProbe::UniformProbe(const Gpu& gpu) {
    layout_ = gpu.device.create_bind_group_layout(BindGroupLayoutDesc{
        "qn-test-probe",
        {{0, ShaderStage::COMPUTE, BindingKind::UniformBuffer},
         {1, ShaderStage::COMPUTE, BindingKind::StorageTextureWrite, TextureFormat::Rgba32Float}}});
    // The block spans 12 vectors of 16 bytes, so a bound buffer must offer 192 bytes although just
    // k[0] is copied. The pipeline asks for the entry by the function's name, so the two change
    // together.
    auto module = gpu.device.create_shader_module(ShaderModuleDesc{"qn-test-probe", R"(#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 0, std140) uniform P { vec4 k[12]; } p;
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D dst;
void probe() { imageStore(dst, ivec2(0), p.k[0]); }
#ifdef QN_COMPUTE
void main() { QN_ENTRY(); }
#endif
)"});
    auto pipeline_layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-test-probe", {layout_}});
    pipeline_ = gpu.device.create_compute_pipeline(ComputePipelineDesc{"probe", pipeline_layout, module, "probe"});
}

Texture UniformProbe::submit(const Gpu& gpu, const Buffer& uniform) const {
    // The shader writes through STORAGE_BINDING; COPY_SRC lets the caller read the texel back.
    Texture out = gpu.device.create_texture(TextureDesc{"qn-test-probe", 1, 1, TextureFormat::Rgba32Float,
                                                        TextureUsage::STORAGE_BINDING | TextureUsage::COPY_SRC});
    auto group = gpu.device.create_bind_group(
        BindGroupDesc{"qn-test-probe", layout_, {{0, BufferBinding{uniform, 0, {}}}, {1, out.create_view()}}});
    CommandEncoder encoder = gpu.device.create_command_encoder("qn-test");
    ComputePass pass = encoder.begin_compute_pass("probe");
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group);
    pass.dispatch(1);
    pass.end();
    gpu.queue.submit({encoder.finish()});
    return out;
}

Uniforms uniforms_for(std::uint32_t width, std::uint32_t height, float mode) {
    // Value-initialised, so every float not set below is 0. Vector 11 starts at float 11 · 4 = 44.
    Uniforms u{};
    u[44] = static_cast<float>(width);
    u[45] = static_cast<float>(height);
    u[47] = mode;
    return u;
}

ShaderPieces test_pieces(std::map<std::uint32_t, std::string> bodies, std::string family_entry) {
    ShaderPieces pieces = ShaderPieces::builtin();
    // Replaces the whole map: a kind the test doesn't name has no body, even if the built-in
    // pieces had one.
    pieces.bodies = std::move(bodies);
    // Without an entry the built-in family pieces stay. With one, both family slots are replaced,
    // so the entry can rely on nothing from the built-in family code.
    if (!family_entry.empty()) {
        pieces.family_common = "// test family";
        pieces.family_entry = std::move(family_entry);
    }
    return pieces;
}

// The kit and the pool belong to the caller, so modules and pipelines cached by one call serve the
// next. The target is read back before finish_frame, while res still holds it.
std::vector<float> run_pass(const Gpu& gpu, Kit& kit, Pool& pool, const PipeKey& key, const Texture& input,
                            const Uniforms& uniforms, std::uint32_t width, std::uint32_t height, const Texture& table,
                            const Texture& aux) {
    Res res(pool);
    Texture target = res.tex(gpu, width, height, key.format,
                             TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC | TextureUsage::TEXTURE_BINDING,
                             "qn-test-target");
    CommandEncoder encoder = gpu.device.create_command_encoder("qn-test");
    auto recorded = kit.pass_view(gpu, encoder, key, input, uniforms, table, aux, {}, target, res);
    EXPECT_TRUE(recorded.has_value()) << recorded.error();
    gpu.queue.submit({encoder.finish()});
    auto values = read_floats(gpu, target);
    finish_frame(res);
    return values;
}

std::vector<float> raw_codes(const Gpu& gpu, Kit& kit, Pool& pool, const Texture& raw) {
    // The target is as large as the raw texture and also Rgba32Float, so fractions and values
    // outside 0…255 aren't lost to an 8-bit format.
    Uniforms u = uniforms_for(raw.width(), raw.height(), 2.0f);
    u[41] = 1.0f;
    u[43] = 1.0f;
    return run_pass(gpu, kit, pool, PipeKey{"fs", TextureFormat::Rgba32Float, 20}, raw, u, raw.width(), raw.height());
}

}  // namespace qn::render::testing
