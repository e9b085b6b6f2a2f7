#pragma once
// The shader pieces of the effect passes and how a kind's source is put
// together from them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qn::render {

// The bytes of a built-in piece (a .glsl file beside its module, named
// without its extension), or nothing when the program has no such piece.
std::optional<std::string_view> shader_piece(std::string_view name);

struct ShaderPieces {
    std::string common;  // with the fused multiply-add below
    std::string fused;   // also put after the compute blur's directives
    std::string core_entry;
    std::string family_common;
    std::string family_entry;
    std::string compute_blur;
    std::string colour_pipeline;
    std::map<std::uint32_t, std::string> bodies;  // by effect kind

    // The pieces built into the program.
    static ShaderPieces builtin();
};

// The complete source of a kind, or nothing when there is no shader for it:
// kinds 40 to 42 are the compute blur (with the fused piece after its
// directives); 1000 the common part and the
// colour pipeline; a body of 20 to 39 or 43 to 63 sits between the family
// pieces, any other body between the common part and the core entry.
// Pieces are joined by single newlines, each used as stored.
std::optional<std::string> assemble_source(const ShaderPieces& pieces, std::uint32_t kind);

}  // namespace qn::render
