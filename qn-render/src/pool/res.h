#pragma once
// The resources of one frame: what it took from the pool, the group results
// it keeps by handle, and its view of the compositor's source textures.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pool/pool.h"

namespace qn::render {

using TextureMap = std::unordered_map<std::uint32_t, Texture>;

// What a frame has taken; everything goes back to the pool at once.
struct Taken {
    std::vector<Texture> targets;
    std::vector<Buffer> uniforms;
    std::vector<Buffer> storage;

    void give_back(Pool& pool);
};

// A frame dropped without finish_frame releases what it took instead of
// returning it.
struct Res {
    Taken taken;
    Pool* pool = nullptr;
    TextureMap kept;
    const TextureMap* sources = nullptr;

    explicit Res(Pool& frame_pool, const TextureMap* frame_sources = nullptr)
        : pool(&frame_pool), sources(frame_sources) {}

    Texture tex(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format, std::uint32_t usage,
                std::string_view label);
    // Back to the pool at once when the frame took it; a foreign texture is
    // only dropped by the caller.
    void release(const Texture& texture);
    // A kept result first, then a source texture.
    std::optional<Texture> handle(std::uint32_t key) const;
};

void finish_frame(Res& res);

}  // namespace qn::render
