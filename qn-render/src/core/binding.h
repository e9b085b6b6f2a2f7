#pragma once
// Bind-group layouts, bind groups and pipeline layouts: the resources a
// shader sees and how they are grouped.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/handle.h"
#include "core/resources.h"

namespace qn::render {

enum class BindingKind : std::uint8_t {
    SampledFloat,       // 2D texture, float samples, not filterable, single-sampled
    SampledUint,        // 2D texture, unsigned-integer samples
    UniformBuffer,      // no dynamic offset, no minimum binding size
    StorageBuffer,      // read and write
    StorageTextureWrite // 2D, write only, of `storage_format`
};

struct LayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = 0;  // ShaderStage bits
    BindingKind kind = BindingKind::SampledFloat;
    TextureFormat storage_format = TextureFormat::Rgba32Float;
    friend bool operator==(const LayoutEntry&, const LayoutEntry&) = default;
};

struct BindGroupLayoutDesc {
    std::string label;
    std::vector<LayoutEntry> entries;
};

struct BindGroupLayoutImpl;
class BindGroupLayout : public Handle<BindGroupLayoutImpl> {
public:
    using Handle::Handle;
    const std::vector<LayoutEntry>& entries() const;
};

// A buffer range; no size means to the end of the buffer.
struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;
};

struct BindGroupEntry {
    std::uint32_t binding = 0;
    std::variant<TextureView, BufferBinding> resource;
};

struct BindGroupDesc {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

struct BindGroupImpl;
class BindGroup : public Handle<BindGroupImpl> {
public:
    using Handle::Handle;
};

struct PipelineLayoutDesc {
    std::string label;
    std::vector<BindGroupLayout> groups;
};

struct PipelineLayoutImpl;
class PipelineLayout : public Handle<PipelineLayoutImpl> {
public:
    using Handle::Handle;
};

}  // namespace qn::render
