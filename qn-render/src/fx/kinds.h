#pragma once
// The effect kinds of a compiled frame's passes, with the names the
// interface's compiler gives them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qn::render {

enum class FxFamily : std::uint8_t {
    Colour,   // a core pass: working pixel to straight code, effect, back
    Family,   // a filter-family pass, which also reads and writes raw intermediates
    Compute,  // a stage of the compute gaussian blur
};

struct FxKind {
    std::uint32_t kind = 0;
    std::string_view key;
    FxFamily family = FxFamily::Colour;
};

// The kind's row, or nothing for a kind without a built-in shader (0, 9 to
// 19, 35, 46 and above).
std::optional<FxKind> fx_kind(std::uint32_t kind);

// Kind 20's conversions (k[0].x) and write roundings (k[0].y).
enum class CopyMode : std::uint32_t { Plain = 0, Premultiply = 1, Unpremultiply = 2, Alpha = 3, Opaque = 4, Red = 5 };
enum class CopyRounding : std::uint32_t { None = 0, Round = 1, Trunc = 2 };

// Kind 25's modes (k[0].x).
enum class BlendMode : std::uint32_t {
    Normal = 0,
    Screen = 1,
    Multiply = 2,
    Darken = 3,
    Sharpen = 4,
    Overlay = 5,
    Alphamerge = 6,
    Maskedmerge = 7,
    Pickmask = 8,
    Addition = 9,
    Lighten = 10,
    Over = 11,
    Hardlight = 12,
    Difference = 13,
    Exclusion = 14,
    Dodge = 15,
    Burn = 16,
};

}  // namespace qn::render
