/*
 * Converts a YUV frame held in memory to RGBA with a single GPU draw. The YuvKit constructor
 * builds the bind group layout and both pipelines once; convert then checks the frame and target,
 * uploads the planes as integer textures, packs the swscale_coeffs result into a uniform block and
 * submits one pass. convert leaves the kit unchanged and makes its textures, buffer and bind group
 * anew on each call.
 */
#include "yuv/yuv.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "fx/pieces.h"

namespace qn::render {

namespace {

// The integers are factors scaled by 65536, so 104597 stands for about 1.596. They are stored as
// magnitudes; swscale_coeffs negates the two green ones.
struct Matrix {
    std::int64_t crv, cbu, cgu, cgv;
    float kr, kb;
};

// swscale's inverse coefficient table (ff_yuv2rgb_coeffs) for the three matrices.
Matrix matrix_entry(std::uint32_t matrix) {
    switch (matrix) {
        case 1: return {117489, 138438, 13975, 34925, 0.2126f, 0.0722f};
        case 2: return {110013, 140363, 12277, 42626, 0.2627f, 0.0593f};
        default: return {104597, 132201, 25675, 53279, 0.299f, 0.114f};
    }
}

// Goes from 16 fraction bits to 13, rounding to nearest by adding half (32768) before the shift.
// Full range first shrinks the factor by 224/255, because its chroma codes span more values. For
// example, 104597 gives 13075 in limited range; in full range it becomes 91881 and then 11485.
std::int32_t to_fixed(std::int64_t x, bool full) {
    if (full) x = x * 224 / 255;
    return static_cast<std::int32_t>((x * 8192 + 32768) >> 16);
}

// The uniform block of "qn-yuv", 48 bytes in declaration order.
std::array<std::byte, 48> uniform_block(const Planes& planes, std::uint32_t mode, bool full, const SwsCoeffs& c) {
    // Four words fill bytes 0 to 15, six integers 16 to 39 and two floats 40 to 47. The shader
    // reads by position, so a changed order here needs the same change there.
    const std::uint32_t words[4] = {mode, planes.lay, planes.bits(), full ? 1u : 0u};
    const std::int32_t ints[6] = {c.yc, c.yo, c.vr, c.ub, c.ug, c.vg};
    const float floats[2] = {c.kr, c.kb};
    std::array<std::byte, 48> block{};
    std::memcpy(block.data(), words, sizeof words);
    std::memcpy(block.data() + 16, ints, sizeof ints);
    std::memcpy(block.data() + 40, floats, sizeof floats);
    return block;
}

// A pipeline is tied to the format of its colour target, hence one call for each of the two
// formats; all else is shared.
RenderPipeline yuv_pipeline(const Gpu& gpu, const PipelineLayout& layout, const ShaderModule& module,
                            TextureFormat target) {
    RenderPipelineDesc desc;
    desc.label = "qn-yuv";
    desc.layout = layout;
    desc.module = module;
    desc.vertex_entry = "vs";
    desc.fragment_entry = "fs";
    desc.target = target;
    return gpu.device.create_render_pipeline(desc);
}

}  // namespace

// Needs w and h above zero, since h - 1 would wrap. The 64-bit operands keep large offsets and
// strides from overflowing. For a packed 4×4 I420 frame Y ends at 0 + 4 + 3·4 = 16, U at 16 + 2 +
// 2 = 20 and V at 20 + 2 + 2 = 24, so 24 bytes are needed.
std::uint64_t Planes::need() const {
    const std::uint32_t lay_w = wide() ? 1 : 0;
    const std::uint64_t cw = chroma_w();
    const std::uint64_t ch = chroma_h();
    const std::uint64_t y = std::uint64_t{offset[0]} + (std::uint64_t{w} << lay_w) + (h - 1ull) * stride[0];
    const std::uint64_t c = std::uint64_t{offset[1]} + ((semi() ? 2 * cw : cw) << lay_w) + (ch - 1) * stride[1];
    std::uint64_t most = std::max(y, c);
    if (!semi()) most = std::max(most, std::uint64_t{offset[2]} + (cw << lay_w) + (ch - 1) * stride[2]);
    return most;
}

// Odd sizes round the chroma planes up: 5×3 gives 3×2 chroma, offsets 0, 15 and 21, and strides 5,
// 3 and 3.
Planes Planes::i420(std::uint32_t w, std::uint32_t h) {
    Planes planes;
    planes.w = w;
    planes.h = h;
    const std::uint32_t cw = planes.chroma_w();
    const std::uint32_t ch = planes.chroma_h();
    planes.offset = {0, w * h, w * h + cw * ch};
    planes.stride = {w, cw, cw};
    return planes;
}

SwsCoeffs swscale_coeffs(std::uint32_t matrix, bool full) {
    const Matrix m = matrix_entry(matrix);
    SwsCoeffs c;
    // In 13-bit fixed point 8192 is exactly 1, while 9539 is about 255/219, which stretches
    // limited-range luma to the full scale.
    c.yc = full ? 8192 : 9539;
    c.yo = full ? 0 : 128;
    c.vr = to_fixed(m.crv, full);
    c.ub = to_fixed(m.cbu, full);
    c.ug = to_fixed(-m.cgu, full);
    c.vg = to_fixed(-m.cgv, full);
    c.kr = m.kr;
    c.kb = m.kb;
    return c;
}

Texture upload_plane(const Device& device, const Queue& queue, std::span<const std::byte> bytes,
                     const std::string& label, std::uint32_t width, std::uint32_t height, TextureFormat format,
                     std::uint32_t offset, std::uint32_t pitch) {
    Texture texture = device.create_texture(
        TextureDesc{label, width, height, format, TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST});
    // The span is the whole frame; the offset in the layout picks out the plane, so callers need
    // not slice it.
    queue.write_texture(TexelCopyTexture{texture, 0, 0}, bytes, TexelDataLayout{offset, pitch, height},
                        Extent{width, height});
    return texture;
}

YuvKit::YuvKit(const Gpu& gpu) {
    const ShaderModule module =
        gpu.device.create_shader_module(ShaderModuleDesc{"qn-yuv", std::string(shader_piece("yuv").value_or(""))});
    BindGroupLayoutDesc desc;
    desc.label = "qn-yuv";
    desc.entries.push_back({0, ShaderStage::FRAGMENT, BindingKind::UniformBuffer});
    // All three plane slots are part of the layout, so a two-plane frame must fill binding 3 as
    // well.
    for (std::uint32_t binding : {1u, 2u, 3u}) {
        desc.entries.push_back({binding, ShaderStage::FRAGMENT, BindingKind::SampledUint});
    }
    layout = gpu.device.create_bind_group_layout(desc);
    const PipelineLayout pipeline_layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-yuv", {layout}});
    pipeline8 = yuv_pipeline(gpu, pipeline_layout, module, TextureFormat::Rgba8Unorm);
    pipeline_float = yuv_pipeline(gpu, pipeline_layout, module, TextureFormat::Rgba16Float);
}

Result<void> YuvKit::convert(const Gpu& gpu, std::span<const std::uint8_t> bytes, const Planes& given,
                             std::uint32_t matrix, bool full, std::uint32_t mode, const Texture& target) const {
    Planes planes = given;
    // Must precede the uniform block: wide() and semi() already treat a value such as 7 as I420,
    // but the raw number also goes to the shader.
    if (planes.lay > 3) planes.lay = 0;
    // Has to come before need(), which subtracts one from the plane heights.
    if (planes.w == 0 || planes.h == 0) return fail("yuv: пустой кадр");
    const std::uint64_t needed = planes.need();
    if (bytes.size() < needed) return fail(fmt::format("yuv: {} байт, нужно {}", bytes.size(), needed));
    const TextureFormat wanted = mode == 0 ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba16Float;
    if (target.format() != wanted || target.width() != planes.w || target.height() != planes.h) {
        return fail(fmt::format("yuv: цель {} {}×{}, нужна {} {}×{}", format_name(target.format()), target.width(),
                                target.height(), format_name(wanted), planes.w, planes.h));
    }

    const auto data = std::as_bytes(bytes);
    const bool wide = planes.wide();
    // Integer formats hand the shader the stored sample codes, with no scaling to 0…1 on the way.
    const TextureFormat plane_format = wide ? TextureFormat::R16Uint : TextureFormat::R8Uint;
    const std::uint32_t cw = planes.chroma_w();
    const std::uint32_t ch = planes.chroma_h();
    const Texture y = upload_plane(gpu.device, gpu.queue, data, "qn-yuv-y", planes.w, planes.h, plane_format,
                                   planes.offset[0], planes.stride[0]);
    Texture u;
    Texture v;
    if (planes.semi()) {
        u = upload_plane(gpu.device, gpu.queue, data, "qn-yuv-uv", cw, ch,
                         wide ? TextureFormat::Rg16Uint : TextureFormat::Rg8Uint, planes.offset[1], planes.stride[1]);
        // The pairs are already in u; binding the same texture again only satisfies the layout.
        v = u;
    } else {
        u = upload_plane(gpu.device, gpu.queue, data, "qn-yuv-u", cw, ch, plane_format, planes.offset[1],
                         planes.stride[1]);
        v = upload_plane(gpu.device, gpu.queue, data, "qn-yuv-v", cw, ch, plane_format, planes.offset[2],
                         planes.stride[2]);
    }

    const auto block = uniform_block(planes, mode, full, swscale_coeffs(matrix, full));
    const Buffer uniform =
        gpu.device.create_buffer(BufferDesc{"qn-yuv-u", block.size(), BufferUsage::UNIFORM | BufferUsage::COPY_DST});
    // Queue order puts this write ahead of the draw submitted below.
    gpu.queue.write_buffer(uniform, 0, block);

    BindGroupDesc group;
    group.label = "qn-yuv";
    group.layout = layout;
    group.entries = {
        {0, BufferBinding{uniform, 0, std::nullopt}},
        {1, y.create_view()},
        {2, u.create_view()},
        {3, v.create_view()},
    };
    const BindGroup bind_group = gpu.device.create_bind_group(group);

    CommandEncoder encoder = gpu.device.create_command_encoder();
    RenderPass pass = encoder.begin_render_pass(RenderPassDesc{"qn-yuv", target.create_view(), Color{}});
    // Follows the same test on mode as wanted above, so the pipeline's format agrees with the
    // checked target.
    pass.set_pipeline(mode == 0 ? pipeline8 : pipeline_float);
    pass.set_bind_group(0, bind_group);
    // No vertex buffer is bound, so the "vs" entry has to place the three vertices by itself.
    pass.draw(3);
    pass.end();
    gpu.queue.submit({encoder.finish()});
    // The textures, buffer and group of this call go with their handles; the
    // layer keeps them alive until the GPU has used them.
    return {};
}

}  // namespace qn::render
