#pragma once
// The pixel work of the image tasks: the one resampling they use, the
// model's input tensor, and the model's matte or depth turned into bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qn::ai {

// A sample as a byte: rounded half away from zero, clamped to 0..255, and 0
// for a value that is not a number. Exact without a call into the maths
// library, which this loop-heavy code would otherwise make per sample.
inline std::uint8_t byte_of(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    const auto whole = static_cast<unsigned>(value);
    return static_cast<std::uint8_t>(whole + (value - static_cast<float>(whole) >= 0.5f ? 1u : 0u));
}

inline constexpr float kImageNetMean[3] = {0.485f, 0.456f, 0.406f};
inline constexpr float kImageNetStd[3] = {0.229f, 0.224f, 0.225f};

// Bilinear resize of 8-bit samples, `channels` to a pixel, pixel centres
// aligned and the source clamped at its edges; each sample is computed in
// 32-bit floats and rounded half away from zero. A zero size on either side
// gives zeros of the target size; equal sizes give a copy.
std::vector<std::uint8_t> resize_bilinear(std::span<const std::uint8_t> source, unsigned channels,
                                          std::uint32_t width, std::uint32_t height, std::uint32_t to_width,
                                          std::uint32_t to_height);

inline std::vector<std::uint8_t> resize_rgba_bilinear(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t to_width,
                                                      std::uint32_t to_height) {
    return resize_bilinear(rgba, 4, width, height, to_width, to_height);
}

// The R, G and B planes of an RGBA buffer one after another, as v / 255,
// or with ImageNet's normalisation (v / 255 - mean) / std.
std::vector<float> image_to_tensor(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   bool imagenet);

// A matte as alpha bytes: values all within -0.01..1.01 are taken as they
// are, any other (or one that is not a number) makes the whole matte logits
// that go through the logistic function first.
std::vector<std::uint8_t> matte_to_alpha(std::span<const float> values);

// Depth as grey bytes stretched over the finite values, larger brighter; a
// value that is not finite is 0, and a flat or wholly non-finite depth 128.
std::vector<std::uint8_t> depth_to_gray(std::span<const float> values);

// What the picking rule knows of an output.
struct OutputShape {
    bool floats = false;  // a float tensor whose dimensions match its values
    std::size_t count = 0;
};

// The matte or depth among the outputs: the float output with the most
// values that make a square (the earliest of equals); none when none does.
std::optional<std::size_t> pick_square_output(std::span<const OutputShape> outputs);

// Its side when `count` values make a square, else 0.
std::size_t square_side(std::size_t count);

}  // namespace qn::ai
