#pragma once
// The compositor of one export: its pool and the source textures (decoded
// video frames, title rasters, pictures) by the u32 handle the interface
// chose. Sources persist across frames until they are replaced or dropped.
#include <cstdint>
#include <span>

#include "core/gpu.h"
#include "pool/in_use.h"
#include "pool/pool.h"
#include "pool/res.h"

namespace qn::render {

// Source textures: COPY_SRC | COPY_DST | TEXTURE_BINDING | RENDER_ATTACHMENT.
constexpr std::uint32_t source_usage = 23;

class Comp {
public:
    Pool pool;
    InUse<TextureMap> sources{"источники компоновщика"};

    // The source under `handle`, of exactly this size and format: the
    // stored one, or a new one that replaces (and destroys) it. A side above
    // the device's limit is refused and the stored source stays as it was.
    Result<Texture> source_fmt(const Gpu& gpu, std::uint32_t handle, std::uint32_t width, std::uint32_t height,
                               TextureFormat format);
    // Uploads the first width × height × 4 RGBA bytes (rows top to bottom,
    // no padding) into the Rgba8Unorm source under `handle`; extra bytes
    // are ignored, too few are refused with the source unchanged.
    Result<void> put_rgba(const Gpu& gpu, std::uint32_t handle, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> bytes);
};

// Removes and destroys the source under `handle`; an unknown handle is ignored.
void drop_source(Comp& comp, std::uint32_t handle);

}  // namespace qn::render
