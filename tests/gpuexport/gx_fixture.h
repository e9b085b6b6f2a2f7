#pragma once
// Export settings and a compiled frame shared by the GPU export's tests and
// its benchmark.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "comp/frame.h"
#include "media/records/export_spec.h"

namespace qn::gpuexport::testing {

// A quality-mode 8-bit export of `codec`.
inline media::ExportSpec spec_of(std::string codec, std::uint32_t w, std::uint32_t h, double fps, double total) {
    media::ExportSpec spec;
    spec.w = w;
    spec.h = h;
    spec.fps = fps;
    spec.total = total;
    spec.codec = std::move(codec);
    spec.quality = 20;
    spec.rate_mode = "quality";
    spec.depth = 8;
    return spec;
}

// The source under `handle` laid over the background in 8-bit code.
inline render::CompiledFrame source_over(std::uint32_t w, std::uint32_t h, std::array<float, 4> bg, std::uint32_t handle) {
    render::CompiledFrame frame;
    frame.w = w;
    frame.h = h;
    frame.precision = render::Precision::Code8;
    frame.stage8 = true;
    frame.bg = bg;
    render::FxOp over;
    over.kind = 25;
    over.uni[0] = 11;
    over.uni[40] = 1;
    over.src_handle = handle;
    render::Seg seg;
    seg.passes = {over};
    frame.segs = {seg};
    return frame;
}

}  // namespace qn::gpuexport::testing
