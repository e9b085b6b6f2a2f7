/*
 * Rebuilds in plain integer code the tables a scaler op needs, so that the op can be compared with
 * the real scaler. sws_filter computes bicubic weights for one axis, trims and aligns them, folds
 * taps outside the source back onto the edge pixels and scales each row to a fixed sum.
 * sws_entries then flattens the result into floats. The colour coefficients are computed
 * separately and share nothing with the filter. Integer widths, truncation and the order of steps
 * are part of the result, so simplifying the arithmetic can change coefficients.
 */
#pragma once
// libswscale's filter tables for the graph's scale=W:H:flags=bicubic from
// RGBA to RGBA as this machine's build makes them (initFilter with the
// x86 filter alignment: 4 for rows, 2 for columns), laid out as kinds 43
// and 44 read them, and its YUV to RGB coefficients for limited range.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qn::render::testing {

// Output position i reads source pixels from pos[i] on, weighted by the size coefficients that
// start at coeff[i * size].
struct SwsFilter {
    int size = 0;
    std::vector<int> pos;
    std::vector<int> coeff;  // size per output position
};

// Rounds halves away from zero for a positive b: 5 / 2 gives 3 and -5 / 2 gives -3. Plain division
// would truncate.
inline std::int64_t sws_rounded_div(std::int64_t a, std::int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

inline int sws_log2(unsigned v) {
    int n = 0;
    while (v > 1) v >>= 1, ++n;
    return n;
}

// initFilter's bicubic branch (B = 0, C = 0.6), then its reductions,
// alignment, border fixes and normalisation to `one`.
inline SwsFilter sws_filter(int src_w, int dst_w, int align, int one, int src_pos = 128, int dst_pos = 128) {
    // The source step per output pixel in 16.16, rounded: 12 to 8 gives 1.5, or 98304.
    const std::int64_t x_inc = ((std::int64_t{src_w} << 16) + (dst_w >> 1)) / dst_w;
    // Large reductions have more taps to add up, so the scale drops by one bit for each doubling
    // of the ratio, at most 8, to leave headroom in 64 bits.
    const std::int64_t fone = std::int64_t{1} << (54 - std::min(sws_log2(unsigned(src_w / dst_w)), 8));
    std::vector<int> pos(static_cast<std::size_t>(dst_w));
    int size = 0;
    std::vector<std::int64_t> filter;
    if (std::llabs(x_inc - 0x10000) < 10 && src_pos == dst_pos) {
        size = 1;
        filter.assign(std::size_t(dst_w), fone);
        for (int i = 0; i < dst_w; ++i) pos[std::size_t(i)] = i;
    } else {
        constexpr int size_factor = 4;
        // Enlarging takes 5 taps. Reducing widens the window with the ratio: 12 to 8 gives 1 + 55
        // / 8 = 7. The next line keeps it below the source width, with at least one tap.
        size = x_inc <= 1 << 16 ? 1 + size_factor : 1 + (size_factor * src_w + dst_w - 1) / dst_w;
        size = std::max(std::min(size, src_w - 2), 1);
        filter.assign(std::size_t(dst_w) * std::size_t(size), 0);
        // The centre of output pixel 0 in source pixels with 17 fraction bits. For 12 to 8 it is
        // 32768, a quarter of a pixel. Because of the extra bit, the step at the end of the loop
        // is twice x_inc.
        std::int64_t x_dst_in_src = ((dst_pos * x_inc) >> 7) - ((src_pos * 0x10000LL) >> 7);
        const std::int64_t B = 0, C = static_cast<std::int64_t>(0.6 * (1 << 24));
        for (int i = 0; i < dst_w; ++i) {
            int xx = static_cast<int>((x_dst_in_src - (size - 2) * (1LL << 16)) / (1 << 17));
            pos[std::size_t(i)] = xx;
            for (int j = 0; j < size; ++j) {
                std::int64_t d = std::llabs(std::int64_t{xx} * (1 << 17) - x_dst_in_src) << 13;
                // When reducing, the distance shrinks by the ratio, which stretches the kernel
                // over more source pixels. It has 30 fraction bits here, so 1 << 30 is one pixel.
                if (x_inc > 1 << 16) d = d * dst_w / src_w;
                std::int64_t coeff = 0;
                if (d < 1LL << 31) {
                    const std::int64_t dd = (d * d) >> 30;
                    const std::int64_t ddd = (dd * d) >> 30;
                    // The two cubic pieces cover distances below 1 and from 1 to 2. With B = 0
                    // both reach zero at distance 1, so they join without a jump.
                    if (d < 1LL << 30) {
                        coeff = (12 * (1 << 24) - 9 * B - 6 * C) * ddd + (-18 * (1 << 24) + 12 * B + 6 * C) * dd +
                                (6 * (1 << 24) - 2 * B) * (1 << 30);
                    } else {
                        coeff = (-B - 6 * C) * ddd + (6 * B + 30 * C) * dd + (-12 * B - 48 * C) * d + (8 * B + 24 * C) * (1 << 30);
                    }
                }
                coeff /= (1LL << 54) / fone;
                filter[std::size_t(i * size + j)] = coeff;
                ++xx;
            }
            x_dst_in_src += 2 * x_inc;
        }
    }
    // Reduce: shift near-zero coefficients out on the left, count them on the right.
    const double cut = 0.002 * double(fone);
    int min_size = 0;
    // Runs from the last position to the first because the check on pos[i + 1] needs the
    // neighbour's final value. It stops a shift that would put a position past the next one.
    for (int i = dst_w - 1; i >= 0; --i) {
        int min = size;
        std::int64_t cutoff = 0;
        std::int64_t* f = &filter[std::size_t(i * size)];
        for (int j = 0; j < size; ++j) {
            // The sum runs over all coefficients removed on this side, so many small ones together
            // cannot exceed the cut.
            cutoff += std::llabs(f[0]);
            if (double(cutoff) > cut) break;
            if (i < dst_w - 1 && pos[std::size_t(i)] >= pos[std::size_t(i + 1)]) break;
            for (int k = 1; k < size; ++k) f[k - 1] = f[k];
            f[size - 1] = 0;
            ++pos[std::size_t(i)];
        }
        cutoff = 0;
        for (int j = size - 1; j > 0; --j) {
            cutoff += std::llabs(f[j]);
            if (double(cutoff) > cut) break;
            --min;
        }
        min_size = std::max(min_size, min);
    }
    if (min_size == 1 && align == 2) align = 1;
    // Rounds up to the alignment, which must be a power of two: 5 taps with alignment 4 become 8.
    // The added taps are filled with zeros below.
    const int out_size = (min_size + (align - 1)) & ~(align - 1);
    std::vector<std::int64_t> reduced(std::size_t(dst_w) * std::size_t(out_size), 0);
    for (int i = 0; i < dst_w; ++i) {
        for (int j = 0; j < out_size; ++j) reduced[std::size_t(i * out_size + j)] = j < size ? filter[std::size_t(i * size + j)] : 0;
    }
    // Borders.
    for (int i = 0; i < dst_w; ++i) {
        std::int64_t* f = &reduced[std::size_t(i * out_size)];
        int& p = pos[std::size_t(i)];
        if (p < 0) {
            // Taps left of the source add their weight to pixel 0. Going upwards works in place,
            // since each target lies to the left of its coefficient.
            for (int j = 1; j < out_size; ++j) {
                const int left = std::max(j + p, 0);
                f[left] += f[j];
                f[j] = 0;
            }
            p = 0;
        }
        if (p + out_size > src_w) {
            // Moves the window back inside the source. With 12 pixels, 4 taps and p = 10 the shift
            // is 2: the weights for pixels 12 and 13 are collected, the rest move right, p becomes
            // 8 and the collected weight lands on pixel 11.
            const int shift = p + std::min(out_size - src_w, 0);
            std::int64_t acc = 0;
            for (int j = out_size - 1; j >= 0; --j) {
                if (p + j >= src_w) {
                    acc += f[j];
                    f[j] = 0;
                }
            }
            // Runs downwards so that each value is read before it is overwritten.
            for (int j = out_size - 1; j >= 0; --j) f[j] = j < shift ? 0 : f[j - shift];
            p -= shift;
            f[src_w - 1 - p] += acc;
        }
    }
    SwsFilter out{out_size, pos, std::vector<int>(std::size_t(dst_w) * std::size_t(out_size))};
    for (int i = 0; i < dst_w; ++i) {
        std::int64_t sum = 0, error = 0;
        for (int j = 0; j < out_size; ++j) sum += reduced[std::size_t(i * out_size + j)];
        sum = (sum + one / 2) / one;
        if (sum == 0) sum = 1;
        for (int j = 0; j < out_size; ++j) {
            const std::int64_t v = reduced[std::size_t(i * out_size + j)] + error;
            const int value = static_cast<int>(sws_rounded_div(v, sum));
            out.coeff[std::size_t(i * out_size + j)] = value;
            // Carries the rounding error to the next tap so that the row keeps its total. Three
            // equal weights with one = 16384 become 5461, 5462 and 5461.
            error = v - std::int64_t{value} * sum;
        }
    }
    return out;
}

// [pos, coefficients…] per output position.
inline std::vector<float> sws_entries(const SwsFilter& f) {
    // Each entry takes size + 1 floats, so position i starts at i * (size + 1).
    std::vector<float> t;
    for (std::size_t i = 0; i < f.pos.size(); ++i) {
        t.push_back(float(f.pos[i]));
        for (int j = 0; j < f.size; ++j) t.push_back(float(f.coeff[i * std::size_t(f.size) + std::size_t(j)]));
    }
    return t;
}

// Drops 16 fraction bits with rounding and limits the result to the range of a signed 16-bit
// number.
inline int sws_round_int16(std::int64_t f) {
    const std::int64_t r = (f + (1 << 15)) >> 16;
    return r < -0x7FFF ? -0x8000 : r > 0x7FFF ? 0x7FFF : static_cast<int>(r);
}

// (yc, yo, v2r, v2g, u2g, u2b) of ff_yuv2rgb_c_init_tables for BT.601, limited range.
inline std::array<int, 6> sws_yuv2rgb() {
    // Limited-range luma spans 219 codes, so cy stretches it to 255: 76309 in 16.16, about 1.164.
    // The offset is black level 16 in the same format.
    const std::int64_t cy = (std::int64_t{1} << 16) * 255 / 219, oy = std::int64_t{16} << 16;
    const std::int64_t crv = 104597, cbu = 132201, cgu = -25675, cgv = -53279;
    // The factors end with 13 fraction bits, so cy becomes 9539, while the offset keeps 9 and
    // becomes 16 * 512 = 8192.
    return {sws_round_int16(cy * (1 << 13)),  sws_round_int16(oy * (1 << 9)),   sws_round_int16(crv * (1 << 13)),
            sws_round_int16(cgv * (1 << 13)), sws_round_int16(cgu * (1 << 13)), sws_round_int16(cbu * (1 << 13))};
}

}  // namespace qn::render::testing
