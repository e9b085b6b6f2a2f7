/*
 * Takes a compiled frame to bytes for the encoder in two halves. render_export_frame composites,
 * converts the result, records the copy into a mappable buffer, submits, and asks for the mapping.
 * wait_export_readback blocks on that submission, strips the row padding and unmaps.
 * export_readback_wait then returns the buffer to the context's slot and arranges the pixels in
 * the pipe's form. The halves share only ExportReadback, whose `rx` carries the mapping outcome
 * from the callback to the wait.
 */
#include "comp/export_frame.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "comp/encode.h"
#include "fx/read.h"

namespace qn::render {

static_assert(std::endian::native == std::endian::little, "the pipe formats are little-endian");

namespace {

// Both colour passes below use this kind in their pipeline key and are told apart by the entry
// point's name.
constexpr std::uint32_t colour_pipeline_kind = 1000;

// Code8 frames work in code; the float modes drop the linear variant here.
float out_work_mode(Precision precision) {
    switch (precision) {
        case Precision::Half: return 0.0f;
        case Precision::Full: return 2.0f;
        case Precision::Code8: return 1.0f;
    }
    return 0.0f;
}

// The slots left at zero are not set for this pass. Slot 47 carries the working mode, so the pass
// knows how to read the pixels of `result`.
Uniforms out_uni(OutKind out, const Texture& result, Precision precision) {
    Uniforms u{};
    u[0] = out.kind() != 0 ? 1.0f : 0.0f;
    u[1] = static_cast<float>(out.transfer());
    u[2] = static_cast<float>(out.range());
    u[3] = static_cast<float>(out.alpha());
    u[44] = static_cast<float>(result.width());
    u[45] = static_cast<float>(result.height());
    u[47] = out_work_mode(precision);
    return u;
}

bool code8(std::uint8_t kind) {
    return kind == static_cast<std::uint8_t>(ReadbackKind::Bits8) || kind == static_cast<std::uint8_t>(ReadbackKind::Yuv420);
}

// Bits16 also gets a 32-bit float target: its values are rounded to 16-bit code on the CPU, in
// rgba16_bytes. Only Bits8 and Yuv420 are quantised by the texture format itself.
Result<Texture> output_pass(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, const Texture& result, OutKind out,
                            Precision precision, Res& res) {
    const TextureFormat format = code8(out.kind()) ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba32Float;
    // The 4:2:0 pack reads the code picture; the others copy it out.
    const std::uint32_t usage = out.kind() == static_cast<std::uint8_t>(ReadbackKind::Yuv420)
                                   ? TextureUsage::TEXTURE_BINDING | TextureUsage::RENDER_ATTACHMENT
                                   : TextureUsage::COPY_SRC | TextureUsage::RENDER_ATTACHMENT;
    Texture target = res.tex(gpu, result.width(), result.height(), format, usage, "qn-comp-out");
    if (auto passed = kit.pass_view(gpu, encoder, PipeKey{"fs_out", format, colour_pipeline_kind}, result,
                                    out_uni(out, result, precision), {}, {}, {}, target, res);
        !passed) {
        return fail(passed.error());
    }
    return target;
}

// The code picture packed into I420 bytes, four a texel, so the read-back
// copies exactly what the encoder reads: (w / 4) × (h · 3 / 2) texels.
Result<Texture> yuv420_pass(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, const Texture& code, OutKind out,
                            Res& res) {
    const std::uint32_t w = code.width();
    const std::uint32_t h = code.height();
    if (!yuv420_packs(w, h)) return fail(fmt::format("yuv420: кадр {}×{} не укладывается", w, h));
    // A texel holds four plane bytes, so the row is w / 4 texels wide. A 1920×1080 frame becomes
    // 480×1620 texels, or 3110400 bytes, which is 1920 · 1080 · 3 / 2.
    Texture target = res.tex(gpu, w / 4, h / 2 * 3, TextureFormat::Rgba8Unorm,
                             TextureUsage::COPY_SRC | TextureUsage::RENDER_ATTACHMENT, "qn-comp-yuv");
    Uniforms u{};
    u[0] = static_cast<float>(w);
    u[1] = static_cast<float>(h);
    u[2] = out.range() == 0 ? 1.0f : 0.0f;  // full range unless the byte says limited
    if (auto passed = kit.pass_view(gpu, encoder, PipeKey{"fs_yuv420", TextureFormat::Rgba8Unorm, colour_pipeline_kind},
                                    code, u, {}, {}, {}, target, res);
        !passed) {
        return fail(passed.error());
    }
    return target;
}

Buffer readback_buffer(const Gpu& gpu, std::uint64_t size, std::optional<Buffer> spare) {
    // The optional may be set and still hold an empty handle, hence both tests. The size must
    // match exactly, because the whole buffer is mapped and read back later.
    if (spare && *spare && spare->size() == size) return *spare;
    return gpu.device.create_buffer(BufferDesc{"qn-export-read", size, BufferUsage::MAP_READ | BufferUsage::COPY_DST});
}

}  // namespace

Result<ExportReadback> render_export_frame(const Gpu& gpu, Kit& kit, Comp& comp, const CompiledFrame& frame,
                                           OutKind out, std::uint32_t export_w, std::uint32_t export_h,
                                           std::optional<Buffer> spare) {
    // This frame's view of the sources; the compositor's map is free again at once.
    const TextureMap sources = *comp.sources.take();
    Res res(comp.pool, &sources);
    CommandEncoder encoder = gpu.device.create_command_encoder();
    auto result = encode_frame(gpu, kit, frame, encoder, res);
    if (!result) return fail(result.error());
    if (result->width() != export_w || result->height() != export_h) {
        // A raw pipe takes W × H per frame: bytes of another size would
        // shift every later frame of the file.
        return fail(fmt::format("кадр {}×{} вместо {}×{}", result->width(), result->height(), export_w, export_h));
    }
    const bool yuv = out.kind() == static_cast<std::uint8_t>(ReadbackKind::Yuv420);
    // The planes come from full-range code; their own range is the pack's.
    const OutKind code_out = yuv ? OutKind::of(ReadbackKind::Yuv420, 0, out.alpha(), out.transfer()) : out;
    // An 8-bit working target already holds the straight sRGB code that the
    // output pass would write, code for code: the planes are packed from it.
    const bool code_as_is = yuv && frame.precision == Precision::Code8 &&
                            result->format() == TextureFormat::Rgba8Unorm && out.transfer() == 0 && out.alpha() == 0;
    Result<Texture> target = code_as_is ? Result<Texture>(*result)
                                        : output_pass(gpu, kit, encoder, *result, code_out, frame.precision, res);
    if (!target) return fail(target.error());
    if (yuv) {
        target = yuv420_pass(gpu, kit, encoder, *target, out, res);
        if (!target) return fail(target.error());
    }

    ExportReadback readback;
    readback.width = target->width();
    readback.height = target->height();
    readback.kind = out.kind();
    // Four 8-bit channels take 4 bytes, four 32-bit floats take 16. For Yuv420 the width is
    // already w / 4, so a 1920-wide frame has 480 · 4 = 1920 data bytes in a row.
    readback.bytes_per_pixel = code8(out.kind()) ? 4 : 16;
    readback.padded_row = static_cast<std::uint32_t>(padded_row(std::uint64_t{readback.width} * readback.bytes_per_pixel));
    // Sized by the padded row, since the copy writes rows at that stride; the padding is dropped
    // again by unpad_rows.
    readback.buffer = readback_buffer(gpu, std::uint64_t{readback.padded_row} * readback.height, std::move(spare));
    encoder.copy_texture_to_buffer(TexelCopyTexture{*target, 0, 0},
                                   TexelCopyBuffer{readback.buffer, 0, readback.padded_row, readback.height},
                                   Extent{readback.width, readback.height});
    // The copy is submitted before the mapping is requested, because a buffer that is mapped or
    // waiting to be mapped cannot be used by a submission.
    gpu.queue.submit({encoder.finish()});
    readback.submission = gpu.queue.last_submission();
    finish_frame(res);
    readback.rx = std::make_shared<std::optional<Result<void>>>();
    // The callback holds its own reference to the channel, so it can still write its outcome after
    // the ExportReadback has been dropped.
    readback.buffer.map_async(0, readback.buffer.size(),
                              [rx = readback.rx](Result<void> outcome) { *rx = std::move(outcome); });
    return readback;
}

Result<ReadbackPixels> wait_export_readback(const Gpu& gpu, ExportReadback readback) {
    // Polling for this submission lets the mapping callback run. If `rx` is still empty
    // afterwards, the wait ends with an error rather than blocking again.
    if (auto polled = gpu.device.poll(Poll::wait_for(readback.submission)); !polled) {
        return fail("poll: " + polled.error());
    }
    if (!readback.rx || !readback.rx->has_value()) return fail("receiving on a closed channel");
    if (!**readback.rx) return fail("map: " + (*readback.rx)->error());
    auto view = readback.buffer.mapped_range(0, readback.buffer.size());
    if (!view) return fail("map range: " + view.error());
    const std::uint64_t row_bytes = std::uint64_t{readback.width} * readback.bytes_per_pixel;
    // The rows are copied out before unmap, which ends the validity of the mapped view; unmapping
    // also makes the buffer fit for the next frame's copy.
    std::vector<std::uint8_t> rows = unpad_rows(*view, row_bytes, readback.padded_row, readback.height);
    readback.buffer.unmap();
    ReadbackPixels pixels;
    if (code8(readback.kind)) {
        pixels.bytes = std::move(rows);
    } else {
        // The rows hold raw 32-bit floats, so four bytes make one value; memcpy moves the bits
        // without any alignment demand on the byte vector.
        pixels.floats.resize(rows.size() / 4);
        std::memcpy(pixels.floats.data(), rows.data(), pixels.floats.size() * 4);
    }
    pixels.buffer = std::move(readback.buffer);
    return pixels;
}

std::vector<std::uint8_t> rgba16_bytes(std::span<const float> values) {
    std::vector<std::uint8_t> out(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        // NaN is caught first because clamp lets it through and lround has no defined result for
        // it. 0.5 gives 32767.5, which rounds to 32768 and is written as bytes 0x00, 0x80.
        const auto code =
            std::isnan(v) ? std::uint16_t{0} : static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
        out[2 * i] = static_cast<std::uint8_t>(code & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(code >> 8);
    }
    return out;
}

std::vector<std::uint8_t> planar_float_bytes(std::span<const float> values, std::uint32_t width,
                                             std::uint32_t height, bool alpha) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Channel offsets within a pixel, one for each output plane: G, B, R, A. For two pixels, R0 G0
    // B0 A0 R1 G1 B1 A1 becomes G0 G1 B0 B1 R0 R1, followed by A0 A1 when alpha is wanted.
    constexpr std::size_t order[] = {1, 2, 0, 3};
    const std::size_t planes = alpha ? 4 : 3;
    std::vector<float> planar(pixels * planes, 0.0f);
    for (std::size_t plane = 0; plane < planes; ++plane) {
        for (std::uint64_t p = 0; p < pixels; ++p) {
            // For pixel 2 of plane 0 this is 4 · 2 + 1 = 9, the green value of the third pixel.
            const std::uint64_t at = 4 * p + order[plane];
            if (at < values.size()) planar[plane * pixels + p] = values[at];
        }
    }
    std::vector<std::uint8_t> out(planar.size() * 4);
    std::memcpy(out.data(), planar.data(), out.size());
    return out;
}

Result<std::vector<std::uint8_t>> export_readback_wait(ExportReadContext& context, ExportReadback readback) {
    auto pixels = wait_export_readback(*context.gpu, std::move(readback));
    if (!pixels) return fail(pixels.error());
    // The slot is filled only after a successful wait, when the buffer is unmapped and can be
    // passed as `spare` to a later frame. After a failure the slot keeps what it had.
    context.readback_slot = std::move(pixels->buffer);
    switch (context.readback_kind) {
        case ReadbackKind::Bits8:
        case ReadbackKind::Yuv420: return std::move(pixels->bytes);
        // The context's kind must agree with the one the frame was rendered with: it selects
        // between `bytes` and `floats`, and the wait fills only one of them.
        case ReadbackKind::Bits16: return rgba16_bytes(pixels->floats);
        case ReadbackKind::Float: return planar_float_bytes(pixels->floats, context.out_w, context.out_h, context.pipe_alpha);
    }
    return std::move(pixels->bytes);
}

}  // namespace qn::render
