/*
 * Answers questions about texture formats with plain switches and no state. The name and size
 * switches have no default case, so a compiler that warns about unhandled enumerators points at
 * them when a format is added.
 */
#include "core/types.h"

namespace qn::render {

std::string_view format_name(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
        case TextureFormat::Rgba16Float: return "Rgba16Float";
        case TextureFormat::Rgba32Float: return "Rgba32Float";
        case TextureFormat::R32Float: return "R32Float";
        case TextureFormat::R8Uint: return "R8Uint";
        case TextureFormat::R16Uint: return "R16Uint";
        case TextureFormat::Rg8Uint: return "Rg8Uint";
        case TextureFormat::Rg16Uint: return "Rg16Uint";
    }
    return "?";
}

// Channels times bytes per channel: Rgba16Float gives 4 * 2 = 8, Rg16Uint gives 2 * 2 = 4.
std::uint32_t bytes_per_texel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba8Unorm: return 4;
        case TextureFormat::Rgba16Float: return 8;
        case TextureFormat::Rgba32Float: return 16;
        case TextureFormat::R32Float: return 4;
        case TextureFormat::R8Uint: return 1;
        case TextureFormat::R16Uint: return 2;
        case TextureFormat::Rg8Uint: return 2;
        case TextureFormat::Rg16Uint: return 4;
    }
    return 4;
}

// The default covers the float and normalised formats; a new integer format must be listed here or
// it counts as float.
bool is_uint_format(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8Uint:
        case TextureFormat::R16Uint:
        case TextureFormat::Rg8Uint:
        case TextureFormat::Rg16Uint: return true;
        default: return false;
    }
}

}  // namespace qn::render
