#pragma once
// The last steps of an exported frame: the output pass into the pipe's
// colour form, the copy into a mappable buffer, and the wait that turns the
// mapped rows into the exact bytes the encoder reads. One frame stays in
// flight: frame n is submitted before frame n − 1 is awaited.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "color/out_kind.h"
#include "comp/comp.h"
#include "comp/frame.h"
#include "fx/kit.h"

namespace qn::render {

// Where the mapping callback leaves its outcome; empty until it has run.
using MapChannel = std::shared_ptr<std::optional<Result<void>>>;

struct ExportReadback {
    MapChannel rx;
    Buffer buffer;
    SubmissionIndex submission = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_pixel = 0;
    std::uint32_t padded_row = 0;
    std::uint8_t kind = 0;
};

// The read-back's share of the export's render context: the device, the
// one spare buffer kept between frames, the output size, whether the pipe
// format carries alpha (all but "gbrpf32le") and the read-back kind.
struct ExportReadContext {
    const Gpu* gpu = nullptr;
    std::optional<Buffer> readback_slot;
    std::uint32_t out_w = 0;
    std::uint32_t out_h = 0;
    bool pipe_alpha = true;
    ReadbackKind readback_kind = ReadbackKind::Bits8;
};

// Composites the frame, runs the output pass (for Yuv420 in 8-bit code, then
// packed into I420 planes, range byte 1 meaning limited), copies into the spare buffer
// when its size fits (else a new one) and submits. Refuses with
// "кадр {w}×{h} вместо {W}×{H}" a final target that is not the export's
// size. On any failure nothing is submitted and the spare is let go.
Result<ExportReadback> render_export_frame(const Gpu& gpu, Kit& kit, Comp& comp, const CompiledFrame& frame,
                                           OutKind out, std::uint32_t export_w, std::uint32_t export_h,
                                           std::optional<Buffer> spare);

struct ReadbackPixels {
    std::vector<std::uint8_t> bytes;  // Bits8: R, G, B, A; Yuv420: the planes
    std::vector<float> floats;        // other kinds: R, G, B, A
    Buffer buffer;
};

// "poll: …", "receiving on a closed channel", "map: …" or "map range: …".
Result<ReadbackPixels> wait_export_readback(const Gpu& gpu, ExportReadback readback);

// The frame's bytes for the encoder pipe; the buffer goes into the slot.
Result<std::vector<std::uint8_t>> export_readback_wait(ExportReadContext& context, ExportReadback readback);

// The pipe forms of float pixels (R, G, B, A each): RGBA 16-bit
// little-endian, and planes G, B, R (then A) of width × height values, a
// value beyond the data being 0.
std::vector<std::uint8_t> rgba16_bytes(std::span<const float> values);
std::vector<std::uint8_t> planar_float_bytes(std::span<const float> values, std::uint32_t width,
                                             std::uint32_t height, bool alpha);

}  // namespace qn::render
