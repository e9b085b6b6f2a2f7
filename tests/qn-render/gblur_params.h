#pragma once
// The parameters of ffmpeg's gblur with one step (the Alvarez–Mazorra
// recursion) as the fir kind takes them, and its four passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comp/frame.h"

namespace qn::render::testing {

struct Gblur {
    double nu = 0;
    double postscale = 0;
    int taps = 0;  // the tail past them weighs below 1e-5

    // What gblur keeps in float for its recursion: ν, the boundary scale
    // 1 / (1 − ν) and the product of the two axes' postscales.
    float nu32 = 0;
    float boundary32 = 0;
    float postscale32 = 0;

    explicit Gblur(double sigma) {
        // gblur takes sigma as a float and squares it in float.
        const double lambda = static_cast<double>(static_cast<float>(sigma) * static_cast<float>(sigma)) / 2.0;
        const double dnu = (1.0 + 2.0 * lambda - std::sqrt(1.0 + 4.0 * lambda)) / (2.0 * lambda);
        nu = static_cast<float>(dnu);
        postscale = dnu / lambda;
        taps = static_cast<int>(std::ceil(std::log(1e-5) / std::log(nu)));
        nu32 = static_cast<float>(dnu);
        boundary32 = static_cast<float>(1.0 / (1.0 - dnu));
        const auto axis = static_cast<float>(std::pow(dnu / lambda, 1));
        postscale32 = axis * axis;
    }

    // Samples the fragment recursion runs before each pixel: ν^n below 2^-40.
    int window() const { return static_cast<int>(std::ceil(-40.0 * std::log(2.0) / std::log(static_cast<double>(nu32)))); }

    std::vector<float> powers() const {
        std::vector<float> t(static_cast<std::size_t>(taps) + 1);
        for (int i = 0; i <= taps; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(nu, i));
        return t;
    }
};

// Rows forward and backward, columns forward and backward. Slot `input`
// holds the row input; slots 1 to 3 carry the stages; the last pass writes
// the working target and rounds in 8-bit mode.
inline std::vector<FxOp> fir_passes(const Gblur& g, float border, float m, std::uint32_t input, float eight_bit) {
    std::vector<FxOp> ops;
    const std::uint32_t ins[] = {input, 1, 2, 3};
    const std::uint32_t outs[] = {1, 2, 3, 0};
    for (int k = 0; k < 4; ++k) {
        const bool backward = k % 2 == 1;
        FxOp pass;
        pass.kind = 21;
        const float words[12] = {k < 2 ? 0.0f : 1.0f, static_cast<float>(g.taps), backward ? 1.0f : 0.0f,
                                 k == 3 ? 1.0f : 0.0f, 1, 1, 1, 1, border, m, static_cast<float>(g.nu),
                                 backward ? static_cast<float>(g.postscale) : 1.0f};
        std::copy(std::begin(words), std::end(words), pass.uni.begin());
        pass.uni[40] = eight_bit;
        pass.table = g.powers();
        pass.in_slot = ins[k];
        pass.out_slot = outs[k];
        if (backward) pass.aux_slot = k == 1 ? input : 2;
        ops.push_back(pass);
    }
    return ops;
}

// The fir kind running gblur's recursion: fir_passes with the boundary scale
// and the window, the postscale of both axes once after the columns.
inline std::vector<FxOp> recursion_passes(const Gblur& g, std::uint32_t input, float eight_bit, float last_rounds = 1) {
    std::vector<FxOp> ops = fir_passes(g, 1, 0, input, eight_bit);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        ops[k].uni[11] = k == 3 ? g.postscale32 : 1.0f;
        ops[k].uni[12] = g.boundary32;
        ops[k].uni[13] = static_cast<float>(g.window());
    }
    ops[3].uni[3] = last_rounds;
    return ops;
}

// gblur with one step on one channel of an RGBA picture, as the encoder's
// vector code computes it: each step ν·y + x one fused multiply-add, the
// postscale once, clipped to 0…255 and not rounded.
inline std::vector<float> fused_gblur(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h, int channel,
                                      const Gblur& g) {
    std::vector<float> b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = rgba[i * 4 + static_cast<std::size_t>(channel)];
    const auto line = [&](std::size_t first, std::size_t stride, std::size_t count) {
        b[first] *= g.boundary32;
        for (std::size_t i = 1; i < count; ++i) {
            b[first + i * stride] = std::fma(g.nu32, b[first + (i - 1) * stride], b[first + i * stride]);
        }
        b[first + (count - 1) * stride] *= g.boundary32;
        for (std::size_t i = count - 1; i > 0; --i) {
            b[first + (i - 1) * stride] = std::fma(g.nu32, b[first + i * stride], b[first + (i - 1) * stride]);
        }
    };
    for (std::size_t y = 0; y < h; ++y) line(y * w, 1, w);
    for (std::size_t x = 0; x < w; ++x) line(x, w, h);
    for (float& v : b) v = std::clamp(v * g.postscale32, 0.0f, 255.0f);
    return b;
}

// The compute blur: slot `input` (a raw intermediate of w × h) padded by m
// on each side into W' × H', rows, columns, and the output into `output`.
inline std::vector<FxOp> compute_passes(const Gblur& g, std::uint32_t w, std::uint32_t h, float m, float edge,
                                        std::uint32_t input, std::uint32_t output, float eight_bit,
                                        const float (&mask)[4] = {1, 1, 1, 1}) {
    std::vector<FxOp> ops;
    for (std::uint32_t kind : {40u, 41u, 42u}) {
        FxOp pass;
        pass.kind = kind;
        const float words[12] = {static_cast<float>(w) + 2 * m, static_cast<float>(h) + 2 * m, m, g.nu32,
                                 g.boundary32, g.postscale32, edge, eight_bit, mask[0], mask[1], mask[2], mask[3]};
        std::copy(std::begin(words), std::end(words), pass.uni.begin());
        pass.uni[40] = eight_bit;
        pass.in_slot = input;
        if (kind == 42) {
            pass.out_slot = output;
            pass.out_w = w;
            pass.out_h = h;
        }
        ops.push_back(pass);
    }
    return ops;
}

// Kind 36's passes for one axis pair: forward and backward doublings up to
// `reach` samples along each axis. Slot `input` holds the input; every sum
// gets a slot of its own from 10 on.
inline std::vector<FxOp> scan_passes(const Gblur& g, int reach_rows, int reach_cols, std::uint32_t input) {
    std::vector<FxOp> ops;
    std::uint32_t axis_input = input;
    std::uint32_t next = 10;
    for (int axis = 0; axis < 2; ++axis) {
        const int reach = axis == 0 ? reach_rows : reach_cols;
        std::uint32_t forward_result = 0;
        for (int direction = 0; direction < 2; ++direction) {
            std::uint32_t sums = direction == 0 ? axis_input : forward_result;
            for (int n = 1; n < reach; n *= 2) {
                const bool last = direction == 1 && n * 2 >= reach;
                const float words[14] = {float(axis), float(direction), float(n), float(std::pow(double(g.nu32), n)),
                                         1, 1, 1, 1, 1, 0, g.nu32, float(g.postscale), last ? 1.0f : 0.0f,
                                         last && axis == 1 ? 1.0f : 0.0f};
                FxOp pass;
                pass.kind = 36;
                std::copy(std::begin(words), std::end(words), pass.uni.begin());
                pass.in_slot = sums;
                pass.aux_slot = axis_input;
                pass.img_slot = direction == 1 ? forward_result : axis_input;
                pass.out_slot = next;
                sums = next++;
                ops.push_back(pass);
            }
            if (direction == 0) forward_result = sums;
            if (direction == 1) axis_input = sums;
        }
    }
    return ops;
}

}  // namespace qn::render::testing
