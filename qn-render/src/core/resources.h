#pragma once
// Textures, their views and buffers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/handle.h"
#include "core/result.h"
#include "core/types.h"

namespace qn::render {

// Two-dimensional, one mip level, one sample: the only textures the engine makes.
struct TextureDesc {
    std::string label;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t usage = 0;  // TextureUsage bits
};

struct TextureImpl;
struct TextureViewImpl;

class TextureView : public Handle<TextureViewImpl> {
public:
    using Handle::Handle;
};

class Texture : public Handle<TextureImpl> {
public:
    using Handle::Handle;
    const TextureDesc& desc() const;
    std::uint32_t width() const { return desc().width; }
    std::uint32_t height() const { return desc().height; }
    TextureFormat format() const { return desc().format; }
    std::uint32_t usage() const { return desc().usage; }
    const std::string& label() const { return desc().label; }
    // The GPU resource id: equal for every handle of one texture.
    std::uint64_t id() const;
    // The default view: the whole texture in its own format.
    TextureView create_view() const;
    // Releases the GPU memory once submitted work no longer uses it; any
    // later use of the texture is an error.
    void destroy() const;
    bool destroyed() const;
    friend bool operator==(const Texture& a, const Texture& b) { return a.impl_ == b.impl_ || (a && b && a.id() == b.id()); }
};

struct BufferDesc {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;  // BufferUsage bits
};

enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };

struct BufferImpl;

class Buffer : public Handle<BufferImpl> {
public:
    using Handle::Handle;
    const BufferDesc& desc() const;
    std::uint64_t size() const { return desc().size; }
    std::uint32_t usage() const { return desc().usage; }
    const std::string& label() const { return desc().label; }
    std::uint64_t id() const;

    // Asks for a read mapping of [offset, offset + size) once the work
    // submitted so far is done; `done` runs during a later device poll.
    void map_async(std::uint64_t offset, std::uint64_t size, std::function<void(Result<void>)> done) const;
    MapState map_state() const;
    // The mapped bytes; an error text when the range is not mapped.
    Result<std::span<const std::byte>> mapped_range(std::uint64_t offset, std::uint64_t size) const;
    void unmap() const;
    void destroy() const;
    friend bool operator==(const Buffer& a, const Buffer& b) { return a.impl_ == b.impl_ || (a && b && a.id() == b.id()); }
};

}  // namespace qn::render
