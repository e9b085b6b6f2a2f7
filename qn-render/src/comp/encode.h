#pragma once
// Compositing one decoded frame into GPU commands: the segments in order
// with a stack of open groups, each chain through the effect executor. A
// closed group leaves only its raw result behind, kept by key for the
// parent's passes to read. Commands are recorded, never submitted here.
#include "comp/frame.h"
#include "fx/kit.h"
#include "pool/res.h"

namespace qn::render {

// A group's pixels in code units: Rgba32Float 0…255 with straight alpha, or
// Rgba8Unorm code when the frame stages groups as 8-bit codes.
Result<Texture> to_raw(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, const Texture& current,
                       const CompiledFrame& frame, Res& res);

// The frame's final working target (listed in res's targets), or
// "отрезок {i}: …", "отрезок {i}: POP без PUSH", "кадр: {n} незакрытых PUSH".
Result<Texture> encode_frame(const Gpu& gpu, Kit& kit, const CompiledFrame& frame, CommandEncoder& encoder, Res& res);

}  // namespace qn::render
