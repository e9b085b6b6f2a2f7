/*
 * Records fragment effect passes and keeps the shader modules and pipelines they need. The
 * constructor makes the layouts and placeholders first, because the pipelines and bind groups made
 * later refer to them. A pass finds or builds its pipeline, takes a uniform buffer from the
 * frame's pool, binds its textures and draws into the target. Modules are cached by kind and
 * pipelines by the whole key, so one module can serve several entries and formats.
 */
#include "fx/kit.h"

#include <fmt/format.h>

#include <cstring>
#include <functional>

namespace qn::render {

// Equal keys give equal hashes because the same three fields are compared by operator==. Two
// different keys may collide, which costs a comparison and no more.
std::size_t PipeKeyHash::operator()(const PipeKey& key) const noexcept {
    return std::hash<std::string>{}(key.entry) ^ (static_cast<std::size_t>(key.format) << 20) ^
           (static_cast<std::size_t>(key.kind) << 1);
}

namespace {

BindGroupLayout fx_layout(const Device& device) {
    BindGroupLayoutDesc desc;
    desc.label = "qn-fx";
    // Bindings 0, 2, 3 and 4 are the textures input, table, aux and img; 1 is the uniform block.
    // The group entries in pass_view must use the same numbers and types.
    for (std::uint32_t binding : {0u, 2u, 3u, 4u}) {
        desc.entries.push_back({binding, ShaderStage::FRAGMENT, BindingKind::SampledFloat});
    }
    desc.entries.push_back({1, ShaderStage::FRAGMENT, BindingKind::UniformBuffer});
    return device.create_bind_group_layout(desc);
}

Texture placeholder(const Device& device, const char* label, std::uint32_t width, TextureFormat format) {
    return device.create_texture(
        TextureDesc{label, width, 1, format, TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING});
}

// Answers a reference to one of its arguments, so both must outlive the use of the result.
const Texture& or_placeholder(const Texture& given, const Texture& placeholder) { return given ? given : placeholder; }

}  // namespace

Kit::Kit(const Gpu& gpu, ShaderPieces pieces) : pieces_(std::move(pieces)) {
    layout = fx_layout(gpu.device);
    pipeline_layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-fx", {layout}});
    tab0 = placeholder(gpu.device, "qn-fx-tab0", 33, TextureFormat::R32Float);
    aux0 = placeholder(gpu.device, "qn-fx-aux0", 1, TextureFormat::Rgba8Unorm);
}

// Answers a pointer into `pipelines`. An unordered_map keeps its elements in place when it grows,
// so the pointer lasts until that entry is erased.
const RenderPipeline* Kit::pipeline(const Gpu& gpu, const PipeKey& key) {
    if (auto found = pipelines.find(key); found != pipelines.end()) return &found->second;
    auto module = modules.find(key.kind);
    if (module == modules.end()) {
        auto text = source(key.kind);
        // A missing source is not cached, so the next request for the kind assembles it again and
        // gets null again.
        if (!text) return nullptr;
        module = modules.emplace(key.kind, gpu.device.create_shader_module(ShaderModuleDesc{"qn-fx", std::move(*text)}))
                     .first;
    }
    RenderPipelineDesc desc;
    desc.label = key.entry;
    desc.layout = pipeline_layout;
    desc.module = module->second;
    desc.vertex_entry = "vs";
    desc.fragment_entry = key.entry;
    desc.target = key.format;
    return &pipelines.emplace(key, gpu.device.create_render_pipeline(desc)).first->second;
}

Result<void> Kit::pass_view(const Gpu& gpu, CommandEncoder& encoder, const PipeKey& key, const Texture& input,
                            const Uniforms& uniforms, const Texture& table, const Texture& aux, const Texture& img,
                            const Texture& target, Res& res) {
    const TextureView target_view = target.create_view();
    const RenderPipeline* found = pipeline(gpu, key);
    // Leaves before a buffer is taken or a command recorded, so a failed pass adds nothing to the
    // encoder.
    if (found == nullptr) return fail(fmt::format("нет шейдера рода {}", key.kind));

    std::array<std::byte, sizeof(Uniforms)> bytes;
    std::memcpy(bytes.data(), uniforms.data(), bytes.size());
    Buffer uniform = res.pool->uniform(gpu, bytes);
    // The buffer is noted in res and not given back here. Queue writes land before the submission,
    // so two passes of one encoder sharing a buffer would both read the last bytes written.
    res.taken.uniforms.push_back(uniform);

    BindGroupDesc group;
    group.label = "qn-fx";
    group.layout = layout;
    group.entries = {
        {0, input.create_view()},
        {1, BufferBinding{uniform, 0, std::nullopt}},
        {2, or_placeholder(table, tab0).create_view()},
        {3, or_placeholder(aux, aux0).create_view()},
        {4, or_placeholder(img, aux0).create_view()},
    };
    const BindGroup bind_group = gpu.device.create_bind_group(group);

    RenderPass pass = encoder.begin_render_pass(RenderPassDesc{key.entry, target_view, Color{}});
    pass.set_pipeline(*found);
    pass.set_bind_group(0, bind_group);
    // No vertex buffer is bound, so the entry "vs" has to work out its three positions from the
    // vertex index.
    pass.draw(3);
    pass.end();
    return {};
}

}  // namespace qn::render
