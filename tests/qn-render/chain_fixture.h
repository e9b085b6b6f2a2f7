#pragma once
// Effect chains run through the executor on a small picture, their result
// read back as raw codes: the fixture of the filter-family tests.
#include <initializer_list>
#include <utility>
#include <vector>

#include "fx/exec.h"
#include "gpu_fixture.h"
#include "graph_reference.h"

namespace qn::render::testing {

// A pass of `kind` with the given uniform words (index, value).
inline FxOp fx_op(std::uint32_t kind, std::initializer_list<std::pair<int, float>> words = {}) {
    FxOp o;
    o.kind = kind;
    for (auto [i, v] : words) o.uni[static_cast<std::size_t>(i)] = v;
    return o;
}

class ChainTest : public GpuTest {
protected:
    const Gpu& gpu = shared_gpu();
    Pool pool;
    Kit kit{gpu};

    Texture picture(const Picture& p, std::uint32_t w, std::uint32_t h) {
        return upload(gpu, w, h, TextureFormat::Rgba8Unorm, TextureUsage::TEXTURE_BINDING, std::as_bytes(std::span(p)));
    }

    Texture raw_picture(const std::vector<float>& codes, std::uint32_t w, std::uint32_t h) {
        return upload(gpu, w, h, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING, bytes_of(codes));
    }

    // `ops` on an 8-bit working target holding `input` (8-bit mode or float
    // mode for every pass); the raw result of the last pass, which goes to a
    // kept slot. `kept` fills the frame's kept slots first.
    std::vector<float> run_chain(std::vector<FxOp> ops, const Picture& input, std::uint32_t w, std::uint32_t h,
                                 bool eight_bit, const TextureMap& handles = {}, const TextureMap& kept = {}) {
        Res res(pool, &handles);
        res.kept = kept;
        for (FxOp& op : ops) op.uni[40] = eight_bit ? 1.0f : 0.0f;
        ops.back().out_slot = first_kept_slot;
        CommandEncoder encoder = gpu.device.create_command_encoder();
        auto done = encode_ops_ws(gpu, kit, encoder, ops, Precision::Code8, 0, false, picture(input, w, h), res);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        gpu.queue.submit({encoder.finish()});
        auto codes = done ? raw_codes(gpu, kit, pool, res.kept.at(first_kept_slot)) : std::vector<float>{};
        res.kept.clear();
        finish_frame(res);
        return codes;
    }
};

}  // namespace qn::render::testing
