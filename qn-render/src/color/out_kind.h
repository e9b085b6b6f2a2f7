#pragma once
// How an exported frame leaves the GPU: the output settings of the
// colour pipeline's output pass and the bytes handed to the encoder pipe.
#include <cstdint>

namespace qn::render {

// What the encoder pipe receives: planar floats (linear light), RGBA bytes
// or RGBA 16-bit (both sRGB code), or the encoder's own 8-bit 4:2:0 planes
// (BT.709 from the sRGB code), so the encoder converts nothing.
enum class ReadbackKind : std::uint8_t { Float = 0, Bits8 = 1, Bits16 = 2, Yuv420 = 3 };

// Whether a w × h frame can leave as 4:2:0 planes: the packing pass writes
// four bytes a texel, so a chroma row must hold whole texels.
constexpr bool yuv420_packs(std::uint32_t w, std::uint32_t h) { return w >= 8 && h >= 4 && w % 8 == 0 && h % 4 == 0; }

// Four bytes in one u32, byte 0 lowest: range (0 full, 1 limited), alpha
// (0 straight, 1 premultiplied), transfer (0 sRGB, 1 Rec.709, 2 linear) and
// the read-back kind; a kind from 1 up makes the pass write code.
struct OutKind {
    std::uint32_t value = 0;

    static constexpr OutKind of(ReadbackKind kind, std::uint8_t range = 0, std::uint8_t alpha = 0,
                                std::uint8_t transfer = 0) {
        return {std::uint32_t{range} | std::uint32_t{alpha} << 8 | std::uint32_t{transfer} << 16 |
                std::uint32_t{static_cast<std::uint8_t>(kind)} << 24};
    }
    constexpr std::uint8_t range() const { return value & 0xFF; }
    constexpr std::uint8_t alpha() const { return (value >> 8) & 0xFF; }
    constexpr std::uint8_t transfer() const { return (value >> 16) & 0xFF; }
    constexpr std::uint8_t kind() const { return (value >> 24) & 0xFF; }
};

}  // namespace qn::render
