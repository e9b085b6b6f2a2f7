/*
 * Turns RGBA bytes into model input and model output back into bytes. Resizing works out the
 * sample positions of columns and rows once and then blends four neighbours per sample, while the
 * tensor code splits interleaved pixels into planes. On the way back a float output is picked by
 * its square size and mapped to alpha or grey. The functions keep no state, and the bytes made
 * from floats are rounded by byte_of.
 */
#include "ai/image/picture_ops.h"

#include <algorithm>
#include <cmath>

namespace qn::ai {
namespace {

// Where each target row (or column) samples the source.
struct Tap {
    std::uint32_t near = 0;
    std::uint32_t far = 0;
    float weight = 0;  // of `far`
};

// Maps pixel centres, so halving 4 samples to 2 gives positions 0.5 and 2.5: neighbours 0 and 1,
// then 2 and 3, each weighted by half. `from` and `to` must not be 0, or `from - 1` would wrap and
// the scale would divide by zero.
std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
    std::vector<Tap> out(to);
    const float scale = static_cast<float>(from) / static_cast<float>(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        // Enlarging puts the first centres before the source: from 2 to 4 the first is at -0.25
        // and is held at 0.
        const float at = std::max((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f);
        const auto first = static_cast<std::uint32_t>(std::floor(at));
        out[i].weight = at - static_cast<float>(first);
        // At the far edge both neighbours become the last sample, so the weight no longer matters:
        // from 2 to 4 the last position is 1.25, and near and far are both 1.
        out[i].far = std::min(first + 1, from - 1);
        out[i].near = std::min(first, from - 1);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> resize_bilinear(std::span<const std::uint8_t> source, unsigned channels,
                                          std::uint32_t width, std::uint32_t height, std::uint32_t to_width,
                                          std::uint32_t to_height) {
    const std::size_t size = static_cast<std::size_t>(to_width) * to_height * channels;
    if (width == 0 || height == 0 || to_width == 0 || to_height == 0) return std::vector<std::uint8_t>(size, 0);
    // Reads `size` bytes, so the source must hold the whole picture.
    if (width == to_width && height == to_height) return {source.begin(), source.begin() + static_cast<std::ptrdiff_t>(size)};
    const auto columns = taps(width, to_width);
    const auto rows = taps(height, to_height);
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> out(size);
    std::uint8_t* q = out.data();
    for (const Tap& row : rows) {
        const std::uint8_t* top = source.data() + row.near * stride;
        const std::uint8_t* bottom = source.data() + row.far * stride;
        const float fy = row.weight;
        for (const Tap& col : columns) {
            const std::size_t left = static_cast<std::size_t>(col.near) * channels;
            const std::size_t right = static_cast<std::size_t>(col.far) * channels;
            const float fx = col.weight;
            for (unsigned k = 0; k < channels; ++k) {
                const float upper = static_cast<float>(top[left + k]) * (1.0f - fx) + static_cast<float>(top[right + k]) * fx;
                const float lower =
                    static_cast<float>(bottom[left + k]) * (1.0f - fx) + static_cast<float>(bottom[right + k]) * fx;
                *q++ = byte_of(upper * (1.0f - fy) + lower * fy);
            }
        }
    }
    return out;
}

std::vector<float> image_to_tensor(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   bool imagenet) {
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    std::vector<float> out(plane * 3);
    for (unsigned k = 0; k < 3; ++k) {
        float* dst = out.data() + k * plane;
        const float mean = imagenet ? kImageNetMean[k] : 0.0f;
        const float spread = imagenet ? kImageNetStd[k] : 1.0f;
        for (std::size_t i = 0; i < plane; ++i) {
            // Alpha is passed over, since k stops at 2. A red byte of 255 gives 1.0, or (1 -
            // 0.485) / 0.229, about 2.249, when normalised.
            dst[i] = (static_cast<float>(rgba[i * 4 + k]) / 255.0f - mean) / spread;
        }
    }
    return out;
}

std::vector<std::uint8_t> matte_to_alpha(std::span<const float> values) {
    // Not-a-number fails both comparisons and so selects the logistic branch, where byte_of makes
    // it 0. A logit of 0 gives 127.5, which rounds to 128.
    const bool linear = std::all_of(values.begin(), values.end(), [](float v) { return v >= -0.01f && v <= 1.01f; });
    std::vector<std::uint8_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        out[i] = byte_of(linear ? v * 255.0f : 255.0f / (1.0f + std::exp(-v)));
    }
    return out;
}

std::vector<std::uint8_t> depth_to_gray(std::span<const float> values) {
    float low = INFINITY;
    float high = -INFINITY;
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Without a finite value the bounds keep their infinite starts; with a flat depth the range
    // would be a divisor near zero.
    if (!std::isfinite(low) || !std::isfinite(high) || std::fabs(high - low) < 1e-9f) {
        return std::vector<std::uint8_t>(values.size(), 128);
    }
    const float scale = 255.0f / (high - low);
    std::vector<std::uint8_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Tested before byte_of, which would turn positive infinity into 255. With a range of 2 to
        // 6 the scale is 63.75, so a depth of 4 gives 127.5 and the byte 128.
        out[i] = std::isfinite(values[i]) ? byte_of((values[i] - low) * scale) : 0;
    }
    return out;
}

std::size_t square_side(std::size_t count) {
    // The rounded root is only a candidate and the product decides: 1048576 gives 1024, while 1000
    // gives 32, whose square is 1024, so the answer is 0.
    const auto side = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(count))));
    return side * side == count ? side : 0;
}

std::optional<std::size_t> pick_square_output(std::span<const OutputShape> outputs) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& o = outputs[i];
        if (!o.floats || o.count == 0 || square_side(o.count) == 0) continue;
        // The strict comparison keeps the earlier of equals: counts 256, 1024 and 1024 pick index
        // 1.
        if (!best || o.count > outputs[*best].count) best = i;
    }
    return best;
}

}  // namespace qn::ai
