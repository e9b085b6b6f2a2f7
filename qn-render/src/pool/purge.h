#pragma once
// The tear-down at the end of an export, over the pieces of its render
// context, in the order that keeps in-flight GPU work safe: everything that
// holds GPU objects goes first, then one blocking poll lets submitted work
// finish, and only then is the device released.
#include <functional>
#include <optional>

#include "core/gpu.h"
#include "pool/in_use.h"
#include "pool/pool.h"
#include "pool/res.h"

namespace qn::render {

struct PurgeSteps {
    // The natively decoded clips' decoders and their frame channels.
    std::function<void()> drop_decoders;
    // The read-back buffer kept for reuse between frames.
    std::optional<Buffer>* readback_slot = nullptr;
    // The compositor's source textures.
    InUse<TextureMap>* sources = nullptr;
    Pool* pool = nullptr;
    // The compositor itself and the effect kit.
    std::function<void()> drop_comp_and_kit;
    const Gpu* gpu = nullptr;
    // The Gpu and the rest of the context.
    std::function<void()> drop_gpu;
};

void gpu_export_pool_purge(PurgeSteps& steps);

}  // namespace qn::render
