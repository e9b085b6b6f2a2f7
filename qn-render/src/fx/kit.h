#pragma once
// The effect kit: what every fragment effect pass shares (its bind-group
// and pipeline layout, two placeholder textures, the shader modules and
// pipelines made so far), and the recording of one pass.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/gpu.h"
#include "fx/pieces.h"
#include "pool/res.h"

namespace qn::render {

// The uniform block of a pass: 12 four-float vectors, 192 bytes.
using Uniforms = std::array<float, 48>;

struct PipeKey {
    std::string entry;  // the fragment entry, also the pipeline's and the pass's label
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t kind = 0;  // the effect kind of the module; 1000 the colour pipeline
    friend bool operator==(const PipeKey&, const PipeKey&) = default;
};

struct PipeKeyHash {
    std::size_t operator()(const PipeKey& key) const noexcept;
};

// The compute blur's objects, made by the executor on its first compute pass.
struct Cs {
    BindGroupLayout layout;
    PipelineLayout pipeline_layout;
    ShaderModule module;
    Texture store0;
    std::map<std::string, ComputePipeline> pipelines;
};

class Kit {
public:
    // Kit::new: the layout "qn-fx", its pipeline layout and the placeholders
    // "qn-fx-tab0" (R32Float 33 × 1) and "qn-fx-aux0" (Rgba8Unorm 1 × 1),
    // which are never written and read as zeros.
    explicit Kit(const Gpu& gpu, ShaderPieces pieces = ShaderPieces::builtin());

    std::optional<std::string> source(std::uint32_t kind) const { return assemble_source(pieces_, kind); }

    // Records one full-target pass of `key` from `input` into `target`
    // (cleared to transparent black first). Missing table, aux and img
    // textures (empty handles) bind tab0 and aux0. The uniform buffer comes
    // from the frame's pool and goes into res. Only a kind without a shader
    // is an error here; everything else the layer checks.
    Result<void> pass_view(const Gpu& gpu, CommandEncoder& encoder, const PipeKey& key, const Texture& input,
                           const Uniforms& uniforms, const Texture& table, const Texture& aux, const Texture& img,
                           const Texture& target, Res& res);

    std::optional<Cs> compute;
    // Whether the device can run compute passes; empty asks the device
    // (compute_ok). Tests put a device without compute in its place.
    std::function<bool(const Gpu&)> compute_check;
    std::unordered_map<std::uint32_t, ShaderModule> modules;
    std::unordered_map<PipeKey, RenderPipeline, PipeKeyHash> pipelines;
    BindGroupLayout layout;
    PipelineLayout pipeline_layout;
    Texture tab0;
    Texture aux0;

private:
    ShaderPieces pieces_;
    const RenderPipeline* pipeline(const Gpu& gpu, const PipeKey& key);
};

}  // namespace qn::render
