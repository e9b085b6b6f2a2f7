/*
 * Gathers the built-in shader pieces into one table and joins them into the source of a requested
 * kind. The kind's number decides the recipe: compute blur, colour pipeline, family pass or core
 * pass. Absent pieces are held as empty text, and the recipes test some of them to answer that
 * there is no shader.
 */
#include "fx/pieces.h"

#include <initializer_list>
#include <utility>

namespace qn::render {

namespace {

std::string piece_or_empty(std::string_view name) { return std::string(shader_piece(name).value_or("")); }

// An empty piece still gets its newline: "a", "" and "b" give "a", a blank line, then "b".
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    bool first = true;
    for (std::string_view piece : pieces) {
        if (!first) out.push_back('\n');
        first = false;
        out.append(piece);
    }
    return out;
}

// The gap at 40 to 42 is the compute blur, which assemble_source handles before it asks this. The
// ranges are wider than the built-in bodies; a number without a body is turned away earlier.
bool family_kind(std::uint32_t kind) { return (kind >= 20 && kind <= 39) || (kind >= 43 && kind <= 63); }

// `piece` placed after the leading #version and #extension lines of `source`,
// which must stay first.
std::string after_directives(const std::string& source, const std::string& piece) {
    if (piece.empty()) return source;
    std::size_t at = 0;
    // `at` stays at the start of a line. For "#version 450" and a newline it moves from 0 to 13,
    // then the next line is tested. A blank line or a comment ends the run, so a directive below
    // one is not skipped.
    while (source.compare(at, 8, "#version") == 0 || source.compare(at, 10, "#extension") == 0) {
        const std::size_t end = source.find('\n', at);
        // The last directive has no newline of its own, so one is added before the piece to keep
        // it off the directive's line.
        if (end == std::string::npos) return source + "\n" + piece;
        at = end + 1;
    }
    return source.substr(0, at) + piece + "\n" + source.substr(at);
}

}  // namespace

ShaderPieces ShaderPieces::builtin() {
    ShaderPieces pieces;
    pieces.fused = piece_or_empty("fused");
    // The fused piece is part of `common`, so sources built on `common` must not add it again. The
    // compute blur does not use `common` and gets the piece separately.
    pieces.common = joined({shader_piece("common").value_or(""), pieces.fused});
    pieces.core_entry = piece_or_empty("core_entry");
    pieces.family_common = piece_or_empty("family_common");
    pieces.family_entry = piece_or_empty("family_entry");
    pieces.compute_blur = piece_or_empty("fx_iir");
    pieces.colour_pipeline = piece_or_empty("color_pipeline");
    // The bodies of the effect kinds join this table as the kinds are built.
    constexpr std::pair<std::uint32_t, std::string_view> bodies[] = {
        {1, "fx_color"},  {2, "fx_hue"},    {3, "fx_levels"}, {4, "fx_balance"}, {5, "fx_vibrance"},
        {6, "fx_tone"},   {7, "fx_vignette"}, {8, "fx_noise"},
        {20, "fx_copy"},  {21, "fx_fir"},   {22, "fx_down2"}, {23, "fx_up"},
        {24, "fx_lut"},   {25, "fx_blend"}, {26, "fx_shift"},
        {27, "fx_geq"},   {28, "fx_displace"}, {29, "fx_pixsum"}, {30, "fx_pixfill"}, {31, "fx_dirmix"},
        {32, "fx_yuv"},   {33, "fx_key"},   {34, "fx_gen"},   {36, "fx_scan"}, {37, "fx_place"}, {38, "fx_rotate"},
        {39, "fx_conv"},  {43, "fx_swsh"},  {44, "fx_swsv"},  {45, "fx_mblur"},
    };
    for (const auto& [kind, name] : bodies) pieces.bodies[kind] = piece_or_empty(name);
    return pieces;
}

std::optional<std::string> assemble_source(const ShaderPieces& pieces, std::uint32_t kind) {
    // The compute kinds and 1000 are decided before the lookup because the built-in table has no
    // bodies for them.
    if (kind >= 40 && kind <= 42) {
        if (pieces.compute_blur.empty()) return std::nullopt;
        return after_directives(pieces.compute_blur, pieces.fused);
    }
    if (kind == 1000) {
        if (pieces.colour_pipeline.empty()) return std::nullopt;
        return joined({pieces.common, pieces.colour_pipeline});
    }
    auto body = pieces.bodies.find(kind);
    if (body == pieces.bodies.end()) return std::nullopt;
    if (family_kind(kind)) {
        if (pieces.family_entry.empty()) return std::nullopt;
        // GLSL needs a name declared before its use, so shared code comes first and the entry
        // piece last.
        return joined({pieces.common, pieces.family_common, body->second, pieces.family_entry});
    }
    return joined({pieces.common, body->second, pieces.core_entry});
}

}  // namespace qn::render
