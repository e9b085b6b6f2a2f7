#pragma once
// Compiled frames of the GPU export's runs and benchmark, in the bytes the
// interface sends: sources laid over in order onto an opaque black
// background in 8-bit code.
#include <array>
#include <cstdint>
#include <vector>

#include "qn-render/frame_writer.h"

namespace qn::gpuexport::testing {

inline std::vector<std::uint8_t> frame_over(std::uint32_t w, std::uint32_t h, std::vector<std::uint32_t> handles) {
    render::testing::FrameDesc desc;
    desc.w = w;
    desc.h = h;
    desc.precision = 2;
    desc.bg = std::array<double, 4>{0, 0, 0, 255};
    render::testing::SegDesc seg;
    for (const std::uint32_t handle : handles) {
        render::testing::PassDesc over;
        over.kind = 25;
        over.src_handle = handle;
        over.uni.assign(44, 0.0f);
        over.uni[0] = 11;
        over.uni[40] = 1;
        seg.passes.push_back(over);
    }
    desc.segs = {seg};
    return render::testing::write_frame(desc);
}

}  // namespace qn::gpuexport::testing
