#pragma once
// A writer of compiled frames for the tests, following the interface's
// writer rules: colours rounded and clamped to 0…255 (a missing clear is
// 0, 0, 0, 0; the background defaults to 0, 0, 0, 255, or 0, 0, 0, 0 for an
// export that keeps alpha), uniforms cut or padded to 44, tables padded to
// whole rows of 33, no image on a pass that names a source, precision 1 for
// 32-bit exports and 0 otherwise, stage8 for 8-bit exports, linear only for
// exports that are not 8-bit. Also the model a reader must decode from it,
// and its JSON form for the golden fixtures.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comp/frame.h"

namespace qn::render::testing {

struct PassDesc {
    std::uint32_t kind = 0;
    std::vector<float> uni;
    std::vector<float> table;
    std::vector<std::uint8_t> image;
    std::uint32_t image_w = 0;
    std::uint32_t image_h = 0;
    std::uint32_t in_slot = 0;
    std::uint32_t aux_slot = 0;
    std::uint32_t out_slot = 0;
    std::uint32_t out_w = 0;
    std::uint32_t out_h = 0;
    std::uint32_t img_slot = 0;
    std::uint32_t src_handle = 0;
};

struct SegDesc {
    SegKind kind = SegKind::Ops;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<std::array<double, 4>> clear;
    std::uint32_t out = 0;
    std::vector<PassDesc> passes;
};

enum class Depth { Bits8, Bits16, Bits32 };

struct FrameDesc {
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    std::uint32_t frame = 0;
    Depth depth = Depth::Bits8;
    bool alpha = false;   // the export keeps alpha
    bool linear = false;  // asked for; written only when the export is not 8-bit
    std::optional<std::array<double, 4>> bg;
    // A precision code of its own in place of the rule's (2 for Code8).
    std::optional<std::uint32_t> precision;
    std::vector<SegDesc> segs;
};

// The four sections before the envelope.
struct Sections {
    std::vector<std::uint32_t> meta;
    std::vector<float> uni;
    std::vector<float> tables;
    std::vector<std::uint8_t> images;
};

Sections write_sections(const FrameDesc& desc);
std::vector<std::uint8_t> le_bytes(std::span<const std::uint32_t> words);
std::vector<std::uint8_t> le_bytes(std::span<const float> values);
// "QNCF1", then each section as a u32 length and its bytes.
std::vector<std::uint8_t> envelope(const std::vector<std::uint8_t>& meta, const std::vector<std::uint8_t>& uni,
                                   const std::vector<std::uint8_t>& tables, const std::vector<std::uint8_t>& images);
std::vector<std::uint8_t> envelope(const Sections& sections);
std::vector<std::uint8_t> write_frame(const FrameDesc& desc);

// What a reader decodes from write_frame(desc).
CompiledFrame frame_model(const FrameDesc& desc);

nlohmann::ordered_json frame_json(const CompiledFrame& frame);

}  // namespace qn::render::testing
