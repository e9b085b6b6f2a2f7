/*
 * Keeps source textures by handle and fills them with pixels. put_rgba checks the byte count, has
 * source_fmt find or create the texture, then uploads into it. The map is reached through its
 * InUse guard, and a texture that leaves the map is destroyed explicitly.
 */
#include "comp/comp.h"

#include <fmt/format.h>

#include "fx/exec.h"

namespace qn::render {

Result<Texture> Comp::source_fmt(const Gpu& gpu, std::uint32_t handle, std::uint32_t width, std::uint32_t height,
                                 TextureFormat format) {
    const std::uint32_t limit = gpu.device.limits().max_texture_2d;
    if (width > limit || height > limit) {
        return fail(fmt::format("источник {}: {}×{} больше предела {}", handle, width, height, limit));
    }
    auto map = sources.take();
    if (auto found = map->find(handle); found != map->end()) {
        const Texture& stored = found->second;
        if (stored.width() == width && stored.height() == height && stored.format() == format) return stored;
    }
    Texture texture = gpu.device.create_texture(
        TextureDesc{"qn-src", std::max(width, 1u), std::max(height, 1u), format, source_usage});
    // operator[] inserts an empty handle for a new key, so `replaced` is set only when a texture
    // was stored there before.
    Texture replaced = std::exchange((*map)[handle], texture);
    if (replaced) replaced.destroy();
    return texture;
}

Result<void> Comp::put_rgba(const Gpu& gpu, std::uint32_t handle, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> bytes) {
    // Counted in 64 bits, since 32768 × 32768 × 4 is already 2^32.
    const std::uint64_t needed = std::uint64_t{width} * height * 4;
    if (bytes.size() < needed) {
        return fail(fmt::format("источник {}: {} байт на {}×{}", handle, bytes.size(), width, height));
    }
    auto texture = source_fmt(gpu, handle, width, height, TextureFormat::Rgba8Unorm);
    if (!texture) return fail(texture.error());
    // A zero-sized picture leaves nothing to write.
    if (needed == 0) return {};
    upload(gpu.queue, *texture, std::as_bytes(bytes.first(needed)), width * 4, height);
    return {};
}

void drop_source(Comp& comp, std::uint32_t handle) {
    auto map = comp.sources.take();
    auto found = map->find(handle);
    if (found == map->end()) return;
    // Taken out before erase, which ends the life of the map's own handle.
    Texture dropped = std::move(found->second);
    map->erase(found);
    dropped.destroy();
}

}  // namespace qn::render
