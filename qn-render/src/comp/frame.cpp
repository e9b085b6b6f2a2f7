/*
 * Decodes a packed frame into a CompiledFrame, refusing malformed input with a message.
 * split_frame cuts the body into four length-prefixed sections: meta words, uniforms, tables and
 * images. frame_from_parts then reads the header and walks the segments through the meta words,
 * while parse_ops reads each segment's passes. Uniforms, tables and images carry no offsets:
 * shared cursors move through them in pass order, so passes must be parsed exactly in the order
 * they were written.
 */
#include "comp/frame.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qn::render {

namespace {

constexpr std::string_view magic = "QNCF1";

// Built byte by byte, lowest first, so neither the alignment of the data nor the byte order of the
// host matters.
std::uint32_t read_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

std::vector<std::uint32_t> bytes_to_u32(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = read_u32(bytes.data() + i * 4);
    return words;
}

// The meta words the decoder reads, each checked before it is read.
class Meta {
public:
    explicit Meta(std::span<const std::uint32_t> words) : words_(words) {}

    // "meta: нет поля {i}" for the first of [from, to] that is missing.
    Result<void> need(std::uint64_t from, std::uint64_t to) const {
        // Words are contiguous, so checking the last index covers the range. With 12 words,
        // need(9, 14) reports field 12, the larger of 9 and the size.
        if (to < words_.size()) return {};
        return fail(fmt::format("meta: нет поля {}", std::max<std::uint64_t>(from, words_.size())));
    }
    // Unchecked: a call to need() covering the index has to come first.
    std::uint32_t operator[](std::uint64_t i) const { return words_[i]; }

private:
    std::span<const std::uint32_t> words_;
};

bool side_ok(std::uint32_t side) { return side >= 1 && side <= max_side; }

std::array<float, 4> colour_at(const Meta& meta, std::uint64_t first) {
    return {static_cast<float>(meta[first]), static_cast<float>(meta[first + 1]), static_cast<float>(meta[first + 2]),
            static_cast<float>(meta[first + 3])};
}

Precision precision_of(std::uint32_t word) {
    // Bit 16 is the linear flag, which parse_header reads separately, so it is masked off here. 17
    // is Full with linear set, 18 is Code8 with linear set, and unlisted values become Half.
    switch (word & ~16u) {
        case 1: return Precision::Full;
        case 2: return Precision::Code8;
        default: return Precision::Half;
    }
}

// The pass's table rows, copied and the cursor moved on.
Result<void> take_table(std::uint32_t rows, std::span<const float> tables, std::uint64_t& cursor, FxOp& op) {
    const std::uint64_t count = std::uint64_t{rows} * table_row;
    // The cursor never passes the end, so the subtraction cannot wrap, and comparing with what
    // remains avoids adding an unchecked count to the cursor.
    if (count > tables.size() - cursor) return fail("tables: короче заявленного");
    op.table.assign(tables.begin() + static_cast<std::ptrdiff_t>(cursor),
                    tables.begin() + static_cast<std::ptrdiff_t>(cursor + count));
    cursor += count;
    return {};
}

// The pass's own image, when both sides are non-zero; a byte count that
// would not fit in 64 bits cannot fit in the section either.
Result<void> take_image(std::span<const std::uint8_t> images, std::uint64_t& cursor, FxOp& op) {
    std::uint64_t bytes = 0;
    // Two 32-bit sides always multiply within 64 bits, but the factor 4 may not fit: 2^31 · 2^31 ·
    // 4 is 2^64.
    if (__builtin_mul_overflow(std::uint64_t{op.image_w} * op.image_h, std::uint64_t{4}, &bytes)) {
        return fail("images: короче заявленного");
    }
    if (bytes == 0) return {};
    if (bytes > images.size() - cursor) return fail("images: короче заявленного");
    const auto* at = images.data() + cursor;
    op.image.emplace(at, at + bytes);
    cursor += bytes;
    return {};
}

// Reads one pass of 11 meta words starting at `at`, and takes its table, image and uniforms from
// the cursors. The uniforms are copied without a check here, because parse_ops has already
// verified that enough remain for the whole segment.
Result<FxOp> parse_pass(const Meta& meta, std::uint64_t at, std::uint32_t j, std::span<const float> uni,
                        std::span<const float> tables, std::span<const std::uint8_t> images, FrameCursors& cursors) {
    FxOp op;
    if (auto ok = meta.need(at, at + 3); !ok) return fail(ok.error());
    op.kind = meta[at];
    op.image_w = meta[at + 2];
    op.image_h = meta[at + 3];
    if (auto ok = take_table(meta[at + 1], tables, cursors.tables, op); !ok) return fail(ok.error());
    if (auto ok = take_image(images, cursors.images, op); !ok) return fail(ok.error());
    std::copy_n(uni.begin() + static_cast<std::ptrdiff_t>(cursors.uni), uni_per_pass, op.uni.begin());
    cursors.uni += uni_per_pass;
    if (auto ok = meta.need(at + 4, at + 9); !ok) return fail(ok.error());
    op.in_slot = meta[at + 4];
    op.aux_slot = meta[at + 5];
    op.out_slot = meta[at + 6];
    op.out_w = meta[at + 7];
    op.out_h = meta[at + 8];
    op.img_slot = meta[at + 9];
    // Only the upper bound is checked, so a zero output side is accepted here.
    if (op.out_w > max_side || op.out_h > max_side) {
        return fail(fmt::format("проход {}: выход {}×{}", j, op.out_w, op.out_h));
    }
    if (auto ok = meta.need(at + 10, at + 10); !ok) return fail(ok.error());
    op.src_handle = meta[at + 10];
    return op;
}

Result<void> parse_header(const Meta& meta, CompiledFrame& frame) {
    if (auto ok = meta.need(0, 0); !ok) return ok;
    // The version is checked before any other word is read, since the meaning of those words
    // depends on it.
    if (meta[0] != frame_version) return fail(fmt::format("meta: версия кадра {}", meta[0]));
    if (auto ok = meta.need(1, 2); !ok) return ok;
    frame.w = meta[1];
    frame.h = meta[2];
    if (!side_ok(frame.w) || !side_ok(frame.h)) return fail(fmt::format("кадр {}×{}", frame.w, frame.h));
    if (auto ok = meta.need(3, 10); !ok) return ok;
    frame.precision = precision_of(meta[3]);
    frame.linear = (meta[3] & 16u) != 0;
    frame.frame = meta[4];
    frame.stage8 = meta[5] != 0;
    frame.bg = colour_at(meta, 6);
    // Bounded here because frame_from_parts reserves space for this many segments before reading
    // them.
    if (meta[10] > max_segments) return fail(fmt::format("отрезков {}", meta[10]));
    return {};
}

}  // namespace

// Goes through u32 words and copies their bits, so the floats are not converted. One to three
// trailing bytes that do not fill a word are dropped.
std::vector<float> bytes_to_f32(std::span<const std::uint8_t> bytes) {
    const auto words = bytes_to_u32(bytes);
    std::vector<float> values(words.size());
    if (!words.empty()) std::memcpy(values.data(), words.data(), words.size() * 4);
    return values;
}

Result<FrameParts> split_frame(std::span<const std::uint8_t> body) {
    // The length test comes first so that memcmp has all five magic bytes to read.
    if (body.size() <= 4 || std::memcmp(body.data(), magic.data(), magic.size()) != 0) return fail("не пачка QNCF1");
    std::array<std::span<const std::uint8_t>, 4> sections;
    std::uint64_t p = magic.size();
    for (auto& section : sections) {
        if (p + 4 > body.size()) return fail("пачка: обрыв");
        const std::uint64_t n = read_u32(body.data() + p);
        // `n` is held in 64 bits, so even a length near 2^32 cannot wrap the sum. Four empty
        // sections need 5 + 4 · 4 = 21 bytes; bytes after the fourth section are ignored.
        if (p + 4 + n > body.size()) return fail("пачка: обрыв");
        section = body.subspan(p + 4, n);
        p += 4 + n;
    }
    // The first three sections are converted into words or floats; the image section is passed on
    // as bytes of `body`, which must therefore outlive the parts.
    return FrameParts{bytes_to_u32(sections[0]), bytes_to_f32(sections[1]), bytes_to_f32(sections[2]), sections[3]};
}

Result<std::vector<FxOp>> parse_ops(std::span<const std::uint32_t> meta, std::uint64_t first, std::uint32_t count,
                                    std::span<const float> uni, std::span<const float> tables,
                                    std::span<const std::uint8_t> images, FrameCursors& cursors) {
    // The count comes from the input, so it is limited before it sizes the reserve below.
    if (count > max_passes) return fail(fmt::format("проходов {}", count));
    // Checks the uniforms of all passes at once, against what earlier segments have left.
    if (std::uint64_t{uni_per_pass} * count > uni.size() - cursors.uni) {
        return fail(fmt::format("uni: {} чисел на {} проходов", uni.size(), count));
    }
    const Meta words(meta);
    std::vector<FxOp> ops;
    ops.reserve(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        auto op = parse_pass(words, first + std::uint64_t{pass_words} * j, j, uni, tables, images, cursors);
        if (!op) return fail(op.error());
        ops.push_back(std::move(*op));
    }
    return ops;
}

Result<CompiledFrame> frame_from_parts(std::span<const std::uint32_t> meta, std::span<const float> uni,
                                       std::span<const float> tables, std::span<const std::uint8_t> images) {
    const Meta words(meta);
    CompiledFrame frame;
    if (auto ok = parse_header(words, frame); !ok) return fail(ok.error());
    const std::uint32_t segments = words[10];
    frame.segs.reserve(segments);
    // One set of cursors serves all segments, so each segment continues where the previous one
    // stopped.
    FrameCursors cursors;
    std::uint64_t i = frame_header_words;
    for (std::uint32_t s = 0; s < segments; ++s) {
        if (auto ok = words.need(i, i + seg_header_words - 1); !ok) return fail(ok.error());
        Seg seg;
        seg.kind = words[i];
        seg.w = words[i + 1];
        seg.h = words[i + 2];
        seg.clear = colour_at(words, i + 3);
        seg.out = words[i + 7];
        const std::uint32_t count = words[i + 8];
        // encode_frame casts this word to SegKind without a check and relies on unknown kinds
        // being refused here.
        if (seg.kind > static_cast<std::uint32_t>(SegKind::Free)) return fail(fmt::format("отрезок: род {}", seg.kind));
        if (seg.kind == static_cast<std::uint32_t>(SegKind::Push) && (!side_ok(seg.w) || !side_ok(seg.h))) {
            return fail(fmt::format("отрезок: цель {}×{}", seg.w, seg.h));
        }
        auto passes = parse_ops(meta, i + seg_header_words, count, uni, tables, images, cursors);
        if (!passes) return fail(passes.error());
        seg.passes = std::move(*passes);
        frame.segs.push_back(std::move(seg));
        // The next segment begins right after this one's header and pass words. A count of 0 moves
        // on by the header alone.
        i += seg_header_words + std::uint64_t{pass_words} * count;
    }
    return frame;
}

Result<CompiledFrame> decode_frame(std::span<const std::uint8_t> body) {
    auto parts = split_frame(body);
    if (!parts) return fail(parts.error());
    return frame_from_parts(parts->meta, parts->uni, parts->tables, parts->images);
}

}  // namespace qn::render
