#pragma once
// The compiled frame: the byte format ("QNCF1" and four sections) in which
// the interface describes one output frame, and its decoded model. The
// decoder makes one forward pass over the meta words with three cursors
// into the other sections; every size and offset is 64-bit and checked, so
// no field of the body can make it read past the body.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/precision.h"
#include "core/result.h"

namespace qn::render {

enum class SegKind : std::uint32_t { Ops = 0, Push = 1, Pop = 2, Snap = 3, Free = 4 };

// Limits of the format.
constexpr std::uint32_t frame_version = 4;
constexpr std::uint32_t max_side = 16384;
constexpr std::uint32_t max_segments = 65536;
constexpr std::uint32_t max_passes = 4096;
constexpr std::uint32_t uni_per_pass = 44;
constexpr std::uint32_t table_row = 33;
constexpr std::uint32_t seg_header_words = 9;
constexpr std::uint32_t pass_words = 11;
constexpr std::uint32_t frame_header_words = 11;

// One effect pass.
struct FxOp {
    std::vector<float> table;                         // rows × 33 values
    std::optional<std::vector<std::uint8_t>> image;  // image_w × image_h × 4 RGBA bytes
    std::uint32_t image_w = 0;
    std::uint32_t image_h = 0;
    std::array<float, uni_per_pass> uni{};
    std::uint32_t kind = 0;
    std::uint32_t in_slot = 0;
    std::uint32_t aux_slot = 0;
    std::uint32_t out_slot = 0;
    std::uint32_t img_slot = 0;
    std::uint32_t out_w = 0;
    std::uint32_t out_h = 0;
    std::uint32_t src_handle = 0;
};

// One segment: clears a layer (push), runs a chain (ops), closes a group
// (pop), keeps (snap) or releases (free) a result.
struct Seg {
    std::vector<FxOp> passes;
    std::array<float, 4> clear{};  // code units 0…255
    std::uint32_t kind = 0;        // SegKind
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t out = 0;
};

struct CompiledFrame {
    std::vector<Seg> segs;
    std::array<float, 4> bg{};  // code units 0…255
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t frame = 0;
    bool stage8 = false;
    bool linear = false;
    Precision precision = Precision::Half;
};

// The four sections of a body; `images` points into the body.
struct FrameParts {
    std::vector<std::uint32_t> meta;
    std::vector<float> uni;
    std::vector<float> tables;
    std::span<const std::uint8_t> images;
};

// Where the decoder stands in the uni, tables and images sections.
struct FrameCursors {
    std::uint64_t uni = 0;
    std::uint64_t tables = 0;
    std::uint64_t images = 0;
};

// Little-endian f32 values of consecutive 4-byte groups; 1 to 3 trailing
// bytes are ignored.
std::vector<float> bytes_to_f32(std::span<const std::uint8_t> bytes);

// The envelope: "не пачка QNCF1" or "пачка: обрыв" when the body is not one.
Result<FrameParts> split_frame(std::span<const std::uint8_t> body);

Result<CompiledFrame> frame_from_parts(std::span<const std::uint32_t> meta, std::span<const float> uni,
                                       std::span<const float> tables, std::span<const std::uint8_t> images);

// The `count` passes of one segment, from meta word `first` on.
Result<std::vector<FxOp>> parse_ops(std::span<const std::uint32_t> meta, std::uint64_t first, std::uint32_t count,
                                    std::span<const float> uni, std::span<const float> tables,
                                    std::span<const std::uint8_t> images, FrameCursors& cursors);

// split_frame, then frame_from_parts.
Result<CompiledFrame> decode_frame(std::span<const std::uint8_t> body);

}  // namespace qn::render
