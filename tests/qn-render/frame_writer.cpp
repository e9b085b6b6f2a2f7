/*
 * Turns a FrameDesc into the bytes of a compiled frame and, by a separate route, into the
 * CompiledFrame those bytes should decode to. write_frame lays the description out as four
 * sections, then wraps them in the envelope with their lengths. frame_model goes straight from the
 * description to the decoded form without passing through bytes. Both routes share the helpers for
 * defaults, padding and rounding, so a rule changed in a helper moves both sides together, while
 * the byte layout is written on one side alone. frame_json renders a model as JSON.
 */
#include "frame_writer.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

namespace qn::render::testing {

namespace {

// Halves round away from zero, so 127.5 becomes 128, and 300 is held at 255. The clamp has to come
// before the cast, since converting a negative or too large double to an unsigned integer is
// undefined.
std::array<std::uint32_t, 4> colour_words(const std::array<double, 4>& colour) {
    std::array<std::uint32_t, 4> words{};
    for (int c = 0; c < 4; ++c) words[c] = static_cast<std::uint32_t>(std::clamp(std::round(colour[c]), 0.0, 255.0));
    return words;
}

std::array<double, 4> background(const FrameDesc& desc) {
    // A given background wins even when the export keeps alpha.
    if (desc.bg) return *desc.bg;
    return desc.alpha ? std::array<double, 4>{0, 0, 0, 0} : std::array<double, 4>{0, 0, 0, 255};
}

std::uint32_t precision_word(const FrameDesc& desc) {
    // An explicit code replaces the one the depth implies. Linear is added as the bit 16, so a
    // linear 32-bit export gives 1 | 16 = 17 and a linear 16-bit one gives 16.
    const std::uint32_t code = desc.precision.value_or(desc.depth == Depth::Bits32 ? 1 : 0);
    const bool linear = desc.linear && desc.depth != Depth::Bits8;
    return code | (linear ? 16u : 0u);
}

std::vector<float> uni_of(const PassDesc& pass) {
    std::vector<float> uni = pass.uni;
    uni.resize(uni_per_pass, 0.0f);
    return uni;
}

std::uint32_t table_rows(const PassDesc& pass) {
    // Rounds up: with rows of 33, a table of 34 floats takes 2 rows, and an empty table takes
    // none.
    return static_cast<std::uint32_t>((pass.table.size() + table_row - 1) / table_row);
}

std::vector<float> padded_table(const PassDesc& pass) {
    std::vector<float> table = pass.table;
    table.resize(std::size_t{table_rows(pass)} * table_row, 0.0f);
    return table;
}

// A pass that names a source carries no image of its own.
bool has_image(const PassDesc& pass) {
    return pass.src_handle == 0 && pass.image_w != 0 && pass.image_h != 0;
}

void append_pass(const PassDesc& pass, Sections& out) {
    const bool image = has_image(pass);
    // Eleven words per pass. No offsets are written, so a reader finds a pass's table and image by
    // adding up the row counts and image sizes before it. Both sizes go to 0 when there is no
    // image, because a size without its bytes would shift every later image.
    out.meta.insert(out.meta.end(), {pass.kind, table_rows(pass), image ? pass.image_w : 0, image ? pass.image_h : 0,
                                     pass.in_slot, pass.aux_slot, pass.out_slot, pass.out_w, pass.out_h, pass.img_slot,
                                     pass.src_handle});
    const auto uni = uni_of(pass);
    out.uni.insert(out.uni.end(), uni.begin(), uni.end());
    const auto table = padded_table(pass);
    out.tables.insert(out.tables.end(), table.begin(), table.end());
    if (image) {
        std::vector<std::uint8_t> bytes = pass.image;
        // Widening first keeps the product from wrapping at 32 bits. The bytes are cut or
        // zero-filled to four per pixel so that they agree with the size in meta.
        bytes.resize(std::size_t{pass.image_w} * pass.image_h * 4, 0);
        out.images.insert(out.images.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace

Sections write_sections(const FrameDesc& desc) {
    Sections out;
    const auto bg = colour_words(background(desc));
    // Eleven words for the frame, then nine for each segment, followed directly by that segment's
    // passes: one segment with one pass gives 11 + 9 + 11 = 31 words. Each header ends with the
    // count of what follows it.
    out.meta = {frame_version, desc.w, desc.h, precision_word(desc), desc.frame, desc.depth == Depth::Bits8 ? 1u : 0u,
                bg[0], bg[1], bg[2], bg[3], static_cast<std::uint32_t>(desc.segs.size())};
    for (const SegDesc& seg : desc.segs) {
        const auto clear = colour_words(seg.clear.value_or(std::array<double, 4>{}));
        out.meta.insert(out.meta.end(), {static_cast<std::uint32_t>(seg.kind), seg.w, seg.h, clear[0], clear[1],
                                         clear[2], clear[3], seg.out, static_cast<std::uint32_t>(seg.passes.size())});
        for (const PassDesc& pass : seg.passes) append_pass(pass, out);
    }
    return out;
}

std::vector<std::uint8_t> le_bytes(std::span<const std::uint32_t> words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words) {
        // Shifting puts the low byte first whatever the host's byte order: 0x01020304 becomes 4,
        // 3, 2, 1.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
    }
    return bytes;
}

// Keeps the exact bit pattern of each float: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::vector<std::uint8_t> le_bytes(std::span<const float> values) {
    std::vector<std::uint32_t> words;
    words.reserve(values.size());
    // An empty span may hold no pointer, which memcpy does not take.
    for (float v : values) words.push_back(std::bit_cast<std::uint32_t>(v));
    return le_bytes(words);
}

std::vector<std::uint8_t> envelope(const std::vector<std::uint8_t>& meta, const std::vector<std::uint8_t>& uni,
                                   const std::vector<std::uint8_t>& tables, const std::vector<std::uint8_t>& images) {
    std::vector<std::uint8_t> body = {'Q', 'N', 'C', 'F', '1'};
    for (const auto* section : {&meta, &uni, &tables, &images}) {
        // The length counts bytes, not elements, and has to fit in 32 bits. An empty section still
        // writes its four zero bytes, so the sections keep their places.
        const std::uint32_t length = static_cast<std::uint32_t>(section->size());
        const auto prefix = le_bytes(std::span(&length, 1));
        body.insert(body.end(), prefix.begin(), prefix.end());
        body.insert(body.end(), section->begin(), section->end());
    }
    return body;
}

std::vector<std::uint8_t> envelope(const Sections& sections) {
    return envelope(le_bytes(sections.meta), le_bytes(sections.uni), le_bytes(sections.tables), sections.images);
}

std::vector<std::uint8_t> write_frame(const FrameDesc& desc) { return envelope(write_sections(desc)); }

CompiledFrame frame_model(const FrameDesc& desc) {
    CompiledFrame frame;
    frame.w = desc.w;
    frame.h = desc.h;
    frame.frame = desc.frame;
    frame.stage8 = desc.depth == Depth::Bits8;
    // Takes the packed word apart again: 17 gives linear and code 1, which is Full. A code other
    // than 1 or 2 becomes Half.
    const std::uint32_t word = precision_word(desc);
    frame.linear = (word & 16u) != 0;
    const std::uint32_t code = word & ~16u;
    frame.precision = code == 1 ? Precision::Full : code == 2 ? Precision::Code8 : Precision::Half;
    const auto bg = colour_words(background(desc));
    // The colour stays on the 0 to 255 scale; only its type changes.
    for (int c = 0; c < 4; ++c) frame.bg[c] = static_cast<float>(bg[c]);
    for (const SegDesc& s : desc.segs) {
        Seg seg;
        seg.kind = static_cast<std::uint32_t>(s.kind);
        seg.w = s.w;
        seg.h = s.h;
        seg.out = s.out;
        const auto clear = colour_words(s.clear.value_or(std::array<double, 4>{}));
        for (int c = 0; c < 4; ++c) seg.clear[c] = static_cast<float>(clear[c]);
        for (const PassDesc& p : s.passes) {
            FxOp op;
            op.table = padded_table(p);
            // Without an image the field is not assigned, and frame_json writes an unset image as
            // null.
            if (has_image(p)) {
                op.image_w = p.image_w;
                op.image_h = p.image_h;
                op.image = p.image;
                op.image->resize(std::size_t{p.image_w} * p.image_h * 4, 0);
            }
            const auto uni = uni_of(p);
            // The copy has no bounds check of its own; it relies on uni_of returning exactly
            // uni_per_pass floats.
            std::copy(uni.begin(), uni.end(), op.uni.begin());
            op.kind = p.kind;
            op.in_slot = p.in_slot;
            op.aux_slot = p.aux_slot;
            op.out_slot = p.out_slot;
            op.img_slot = p.img_slot;
            op.out_w = p.out_w;
            op.out_h = p.out_h;
            op.src_handle = p.src_handle;
            seg.passes.push_back(std::move(op));
        }
        frame.segs.push_back(std::move(seg));
    }
    return frame;
}

nlohmann::ordered_json frame_json(const CompiledFrame& frame) {
    using nlohmann::ordered_json;
    // Starting from an explicit array makes a frame without segments print as [] and not null.
    ordered_json segs = ordered_json::array();
    for (const Seg& seg : frame.segs) {
        ordered_json passes = ordered_json::array();
        for (const FxOp& op : seg.passes) {
            passes.push_back(ordered_json{
                {"table", op.table},
                {"image", op.image ? ordered_json(*op.image) : ordered_json(nullptr)},
                {"image_w", op.image_w},
                {"image_h", op.image_h},
                {"uni", op.uni},
                {"kind", op.kind},
                {"in_slot", op.in_slot},
                {"aux_slot", op.aux_slot},
                {"out_slot", op.out_slot},
                {"img_slot", op.img_slot},
                {"out_w", op.out_w},
                {"out_h", op.out_h},
                {"src_handle", op.src_handle},
            });
        }
        segs.push_back(ordered_json{
            {"passes", passes}, {"clear", seg.clear}, {"kind", seg.kind}, {"w", seg.w}, {"h", seg.h}, {"out", seg.out}});
    }
    // Indexed by the numeric value of Precision, so the names must stay in the order of that enum.
    constexpr const char* precisions[] = {"Half", "Full", "Code8"};
    return ordered_json{
        {"segs", segs},
        {"bg", frame.bg},
        {"w", frame.w},
        {"h", frame.h},
        {"frame", frame.frame},
        {"stage8", frame.stage8},
        {"linear", frame.linear},
        {"precision", precisions[static_cast<int>(frame.precision)]},
    };
}

}  // namespace qn::render::testing
