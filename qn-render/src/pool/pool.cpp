/*
 * Hands out textures and buffers from stacks of idle ones and creates a new object when the
 * matching stack is empty. Callers return objects through the put functions, which file them under
 * the same key that a later request looks up. Three separate maps hold textures, uniform buffers
 * and storage buffers, each behind a guard that throws when it is taken twice at once. Whoever
 * returns an object must be done with it, as the next request may receive it.
 */
#include "pool/pool.h"

#include <algorithm>
#include <optional>
#include <string>

namespace qn::render {

std::size_t TexKeyHash::operator()(const TexKey& key) const noexcept {
    std::size_t h = static_cast<std::size_t>(key.format);
    // Multiplying before each xor makes the order of the parts count, so 1920 × 1080 and 1080 ×
    // 1920 do not simply cancel to one hash.
    for (std::uint32_t part : {key.width, key.height, key.usage}) h = h * 1000003u ^ part;
    return h;
}

std::uint64_t pool_pixel_bytes(TextureFormat format) {
    switch (format) {
        case TextureFormat::Rgba32Float: return 16;
        case TextureFormat::Rgba16Float: return 8;
        default: return 4;
    }
}

namespace {

// The most recently returned idle object of the key, if any.
template <class Map, class Key>
auto pop_idle(Map& map, const Key& key) -> std::optional<typename Map::mapped_type::value_type> {
    // Moves the object out, so the stack keeps no handle to what is in use. An emptied stack stays
    // in the map for the next return.
    auto found = map.find(key);
    if (found == map.end() || found->second.empty()) return std::nullopt;
    auto object = std::move(found->second.back());
    found->second.pop_back();
    return object;
}

}  // namespace

Pool::Pool() : textures_("textures"), uniforms_("uniforms"), storage_("storage") {}

Texture Pool::texture(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format,
                      std::uint32_t usage, std::string_view label) {
    // Sides are raised to 1 before the lookup, so the key agrees with the one put() reads from the
    // finished texture.
    const TexKey key{format, std::max(width, 1u), std::max(height, 1u), usage};
    // The guard lasts until the function returns, creation included; a nested use of the texture
    // map in that time would throw.
    auto map = textures_.take();
    if (auto idle = pop_idle(*map, key)) {
        ++reused_;
        return std::move(*idle);
    }
    ++created_;
    // Counts created textures and not reused ones: a new 1920 × 1080 Rgba16Float adds 2,073,600 ×
    // 8 = 16,588,800 bytes.
    texture_bytes_ += std::uint64_t{key.width} * key.height * pool_pixel_bytes(format);
    return gpu.device.create_texture(TextureDesc{std::string(label), key.width, key.height, format, usage});
}

void Pool::put(Texture texture) {
    // The key is read from the texture before the move below empties the handle.
    const TexKey key{texture.format(), texture.width(), texture.height(), texture.usage()};
    auto map = textures_.take();
    (*map)[key].push_back(std::move(texture));
}

// The stacks are keyed by size alone. Usage is not part of the key, so a map must hold buffers of
// a single usage, which is why uniforms and storage have their own.
Buffer Pool::take_buffer(InUse<BufferStacks>& map, const Gpu& gpu, std::uint64_t size, std::string_view label,
                         std::uint32_t usage) {
    auto stacks = map.take();
    if (auto idle = pop_idle(*stacks, size)) {
        ++reused_;
        return std::move(*idle);
    }
    ++created_;
    return gpu.device.create_buffer(BufferDesc{std::string(label), size, usage});
}

Buffer Pool::uniform(const Gpu& gpu, std::span<const std::byte> bytes) {
    Buffer buffer = take_buffer(uniforms_, gpu, bytes.size(), "qn-uni", BufferUsage::UNIFORM | BufferUsage::COPY_DST);
    // A recycled buffer still holds old bytes, and this overwrites its whole length because its
    // size equals bytes.size().
    gpu.queue.write_buffer(buffer, 0, bytes);
    return buffer;
}

Buffer Pool::storage(const Gpu& gpu, std::uint64_t size) {
    return take_buffer(storage_, gpu, size, "qn-fx-iir", BufferUsage::STORAGE);
}

void Pool::put_all(std::vector<Texture>& textures) {
    // put() takes the texture map itself, so holding the guard around this loop would make the
    // first put() throw.
    for (auto& texture : textures) put(std::move(texture));
    textures.clear();
}

void Pool::push_buffers(InUse<BufferStacks>& map, std::vector<Buffer>& buffers) {
    // One guard covers the whole batch, as the loop pushes straight into the stacks.
    auto stacks = map.take();
    for (auto& buffer : buffers) {
        const std::uint64_t size = buffer.size();
        (*stacks)[size].push_back(std::move(buffer));
    }
    buffers.clear();
}

void Pool::put_uniforms(std::vector<Buffer>& buffers) { push_buffers(uniforms_, buffers); }
void Pool::put_storage(std::vector<Buffer>& buffers) { push_buffers(storage_, buffers); }

// Reaches idle objects only. One still in use can be returned afterwards and is then kept again,
// without being added to texture_bytes_. The created and reused counts run on.
void Pool::purge() {
    // clear() keeps the maps' buckets for the next export's worth of keys.
    textures_.take()->clear();
    // The guard is a temporary, released at the end of its statement.
    uniforms_.take()->clear();
    storage_.take()->clear();
    texture_bytes_ = 0;
}

}  // namespace qn::render
