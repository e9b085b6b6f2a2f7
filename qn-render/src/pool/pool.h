#pragma once
// Recycled GPU objects of one export: render targets by (format, size,
// usage), uniform buffers by length and storage buffers by size. Nothing
// goes back to the GPU until purge().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gpu.h"
#include "pool/in_use.h"

namespace qn::render {

struct TexKey {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t usage = 0;
    friend bool operator==(const TexKey&, const TexKey&) = default;
};

struct TexKeyHash {
    std::size_t operator()(const TexKey& key) const noexcept;
};

// Bytes a pixel counts in texture_bytes: 16, 8, or 4 for every other format.
std::uint64_t pool_pixel_bytes(TextureFormat format);

class Pool {
public:
    Pool();

    // An idle texture of the key (the last one returned first), or a new
    // one labelled `label`; a side of 0 counts as 1.
    Texture texture(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format,
                    std::uint32_t usage, std::string_view label);
    void put(Texture texture);
    // A buffer of exactly bytes.size() holding the bytes (written through
    // the queue, in place before the next submission).
    Buffer uniform(const Gpu& gpu, std::span<const std::byte> bytes);
    // A storage buffer of exactly `size` bytes; a recycled one keeps what
    // its last user left in it.
    Buffer storage(const Gpu& gpu, std::uint64_t size);
    void put_all(std::vector<Texture>& textures);
    void put_uniforms(std::vector<Buffer>& buffers);
    void put_storage(std::vector<Buffer>& buffers);
    // Lets go of every idle object; texture_bytes starts again from 0.
    void purge();

    std::uint64_t created() const { return created_; }
    std::uint64_t reused() const { return reused_; }
    std::uint64_t texture_bytes() const { return texture_bytes_; }

private:
    using BufferStacks = std::unordered_map<std::uint64_t, std::vector<Buffer>>;
    InUse<std::unordered_map<TexKey, std::vector<Texture>, TexKeyHash>> textures_;
    InUse<BufferStacks> uniforms_;
    InUse<BufferStacks> storage_;
    std::uint64_t created_ = 0;
    std::uint64_t reused_ = 0;
    std::uint64_t texture_bytes_ = 0;

    Buffer take_buffer(InUse<BufferStacks>& map, const Gpu& gpu, std::uint64_t size, std::string_view label,
                       std::uint32_t usage);
    static void push_buffers(InUse<BufferStacks>& map, std::vector<Buffer>& buffers);
};

}  // namespace qn::render
