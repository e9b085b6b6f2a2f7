/*
 * Encodes one compiled frame, copies its result into an Rgba32Float texture and returns the texels
 * as bytes. The frame's passes and the final copy share one command encoder, which is submitted
 * before the blocking read.
 */
#include "comp/readout.h"

#include "comp/encode.h"
#include "fx/kinds.h"
#include "fx/read.h"

namespace qn::render {

namespace {

// One plain copy (kind 20) of the working target, written raw.
Uniforms copy_uniforms(const CompiledFrame& frame, const Texture& result) {
    const bool code8 = frame.precision == Precision::Code8;
    // Entries not assigned below stay zero.
    Uniforms u{};
    u[0] = static_cast<float>(CopyMode::Plain);
    // Code8 frames are rounded in the copy, which is what makes the result whole codes; other
    // precisions pass through unrounded.
    u[1] = static_cast<float>(code8 ? CopyRounding::Round : CopyRounding::None);
    u[40] = code8 ? 1.0f : 0.0f;
    u[43] = 1.0f;
    u[44] = static_cast<float>(result.width());
    u[45] = static_cast<float>(result.height());
    u[46] = static_cast<float>(frame.frame);
    u[47] = work_mode(frame.precision, frame.linear);
    return u;
}

}  // namespace

Result<std::vector<std::uint8_t>> render_frame_codes(const Gpu& gpu, Kit& kit, Comp& comp, const CompiledFrame& frame) {
    const TextureMap sources = *comp.sources.take();
    Res res(comp.pool, &sources);
    CommandEncoder encoder = gpu.device.create_command_encoder();
    auto result = encode_frame(gpu, kit, frame, encoder, res);
    if (!result) return fail(result.error());
    // The copy pass draws into this texture and the readback copies out of it, hence the two
    // usages.
    Texture out = res.tex(gpu, result->width(), result->height(), TextureFormat::Rgba32Float,
                          TextureUsage::COPY_SRC | TextureUsage::RENDER_ATTACHMENT, "qn-comp-codes");
    if (auto copied = kit.pass_view(gpu, encoder, PipeKey{"fs", TextureFormat::Rgba32Float, 20}, *result,
                                    copy_uniforms(frame, *result), {}, {}, {}, out, res);
        !copied) {
        return fail(copied.error());
    }
    gpu.queue.submit({encoder.finish()});
    // 16 is the size of one texel: four channels of 4-byte floats.
    auto bytes = read_texture_blocking(gpu, out, 16);
    if (!bytes) return fail(bytes.error());
    finish_frame(res);
    return bytes;
}

}  // namespace qn::render
