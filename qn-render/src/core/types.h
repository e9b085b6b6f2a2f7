#pragma once
// Plain values of the GPU layer: formats, usage bits and shader stages, with
// the numbers and names WebGPU gives them.
#include <cstdint>
#include <string_view>

namespace qn::render {

enum class TextureFormat : std::uint8_t {
    Rgba8Unorm,
    Rgba16Float,
    Rgba32Float,
    R32Float,
    R8Uint,
    R16Uint,
    Rg8Uint,
    Rg16Uint,
};

// WebGPU's name of the format ("Rgba8Unorm" …), the one every text uses.
std::string_view format_name(TextureFormat format);
std::uint32_t bytes_per_texel(TextureFormat format);
// Unsigned-integer formats are read as uint in shaders, the rest as float.
bool is_uint_format(TextureFormat format);

struct TextureUsage {
    static constexpr std::uint32_t COPY_SRC = 1;
    static constexpr std::uint32_t COPY_DST = 2;
    static constexpr std::uint32_t TEXTURE_BINDING = 4;
    static constexpr std::uint32_t STORAGE_BINDING = 8;
    static constexpr std::uint32_t RENDER_ATTACHMENT = 16;
    static constexpr std::uint32_t ALL = 31;
};

struct BufferUsage {
    static constexpr std::uint32_t MAP_READ = 1;
    static constexpr std::uint32_t COPY_SRC = 4;
    static constexpr std::uint32_t COPY_DST = 8;
    static constexpr std::uint32_t UNIFORM = 0x40;
    static constexpr std::uint32_t STORAGE = 0x80;
    static constexpr std::uint32_t ALL = MAP_READ | COPY_SRC | COPY_DST | UNIFORM | STORAGE;
};

struct ShaderStage {
    static constexpr std::uint32_t VERTEX = 1;
    static constexpr std::uint32_t FRAGMENT = 2;
    static constexpr std::uint32_t COMPUTE = 4;
};

enum class Stage : std::uint8_t { Vertex, Fragment, Compute };

// Index of a submission on a queue; the first submission is 1.
using SubmissionIndex = std::uint64_t;

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

}  // namespace qn::render
