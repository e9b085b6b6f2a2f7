#pragma once
// The YUV converter: one video frame given as planes in memory drawn into an
// RGBA texture in one pass. Mode 0 reproduces ffmpeg's "format=rgba" of
// "yuv420p" bit for bit into an Rgba8Unorm target; any other mode converts
// in float, without rounding to 8 bits, into an Rgba16Float target.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/gpu.h"

namespace qn::render {

// Where the planes lie in a frame's bytes. `lay`: 0 I420, 1 NV12, 2 I420P10
// (10-bit codes in the low bits of 16-bit samples), 3 P010 (in the high
// bits); any other value is taken as 0. For 1 and 3 the second plane holds
// U, V pairs and the third is ignored.
struct Planes {
    std::uint32_t lay = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::array<std::uint32_t, 3> offset{};
    std::array<std::uint32_t, 3> stride{};

    bool wide() const { return lay == 2 || lay == 3; }
    bool semi() const { return lay == 1 || lay == 3; }
    std::uint32_t bits() const { return wide() ? 10 : 8; }
    std::uint32_t chroma_w() const { return w / 2 + w % 2; }
    std::uint32_t chroma_h() const { return h / 2 + h % 2; }
    // Bytes up to the last sample of the last plane: every row but a
    // plane's last needs its full pitch.
    std::uint64_t need() const;

    // Three packed 8-bit planes as ffmpeg's "yuv420p" writes them.
    static Planes i420(std::uint32_t w, std::uint32_t h);
};

// The shader's conversion constants for a matrix (1 BT.709, 2 BT.2020, any
// other BT.601) and range: swscale's inverse table entry in 16-bit fixed
// point for mode 0, Kr and Kb for the float mode.
struct SwsCoeffs {
    std::int32_t yc = 0;
    std::int32_t yo = 0;
    std::int32_t vr = 0;
    std::int32_t ub = 0;
    std::int32_t ug = 0;
    std::int32_t vg = 0;
    float kr = 0;
    float kb = 0;
    friend bool operator==(const SwsCoeffs&, const SwsCoeffs&) = default;
};

SwsCoeffs swscale_coeffs(std::uint32_t matrix, bool full);

// A new texture (binding and copy destination) holding one plane of
// width × height samples, read from `offset` with `pitch` bytes a row.
Texture upload_plane(const Device& device, const Queue& queue, std::span<const std::byte> bytes,
                     const std::string& label, std::uint32_t width, std::uint32_t height, TextureFormat format,
                     std::uint32_t offset, std::uint32_t pitch);

class YuvKit {
public:
    explicit YuvKit(const Gpu& gpu);

    // Draws the frame into `target` and submits the draw without waiting.
    // "yuv: пустой кадр", "yuv: {n} байт, нужно {m}" and "yuv: цель …, нужна …"
    // are checked before any GPU object is made.
    Result<void> convert(const Gpu& gpu, std::span<const std::uint8_t> bytes, const Planes& planes,
                         std::uint32_t matrix, bool full, std::uint32_t mode, const Texture& target) const;

    BindGroupLayout layout;
    RenderPipeline pipeline8;
    RenderPipeline pipeline_float;
};

}  // namespace qn::render
