#pragma once
// The effect operation executor: records one segment's chain of effect
// passes into the frame's command encoder. Passes hand results to each
// other through numbered slots of raw intermediates (Rgba32Float, code units
// 0…255, straight alpha): 1 to 2^30 − 1 live for one chain, 2^30 and up are
// the frame's kept results.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "color/precision.h"
#include "comp/frame.h"
#include "fx/kit.h"
#include "pool/res.h"

namespace qn::render {

constexpr std::uint32_t first_kept_slot = 0x4000'0000;

// Working targets, layers and intermediates: TEXTURE_BINDING | RENDER_ATTACHMENT.
constexpr std::uint32_t work_usage = TextureUsage::TEXTURE_BINDING | TextureUsage::RENDER_ATTACHMENT;

// The chain's own slots.
using SlotTable = TextureMap;

// A chain slot from the chain's table, any other from the frame's kept results.
std::optional<Texture> slot_of(const SlotTable& chain, const Res& res, std::uint32_t slot);

// Whether the device can run the compute blur: storage buffers and storage
// textures in a shader stage.
bool compute_ok(const Gpu& gpu);

// One queue write of a whole texture.
void upload(const Queue& queue, const Texture& texture, std::span<const std::byte> bytes, std::uint32_t bytes_per_row,
            std::uint32_t rows);

// The uniform block of a pass before its handle texture is known: the pass's
// words, the routing flags of its slots and k[11].
Uniforms pass_uniforms(const FxOp& op, std::uint32_t out_w, std::uint32_t out_h, std::uint32_t frame,
                       Precision precision, bool linear);

// Records `ops` on `working` and answers the working target after the last
// pass (`working` itself when no pass replaced it). The received target is
// never given back to the pool here; every later one is, once superseded.
Result<Texture> encode_ops_ws(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, std::span<const FxOp> ops,
                              Precision precision, std::uint32_t frame, bool linear, Texture working, Res& res);

}  // namespace qn::render
