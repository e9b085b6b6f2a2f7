#pragma once
// The export graph's filters as references: Debian's ffmpeg run over small
// raw pictures, and the comparison of its codes with a pass's.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qn::render::testing {

using Picture = std::vector<std::uint8_t>;  // RGBA8 (or grey), row by row

// Random bytes of w × h RGBA pixels; alpha 0 and 255 always appear.
Picture random_picture(std::uint32_t seed, std::uint32_t w, std::uint32_t h);

// One raw input; a size of 0 is the output's.
struct GraphInput {
    Picture picture;
    const char* format = "rgba";
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

// Runs ffmpeg over raw inputs and answers its output. "rgba" travels as
// gbrap (the filters run on gbrap, and packed RGBA would add swscale's
// conversion, which moves alpha); "packed" is RGBA as it is; any other
// name is an ffmpeg pixel format as it is. `options` go before the inputs
// ("-cpuflags 0" runs the filters' C code instead of their SIMD versions).
Picture ffmpeg(const std::vector<GraphInput>& inputs, const std::string& graph, const char* out_format,
               std::uint32_t w, std::uint32_t h, const std::string& options = "");

// Codes that differ from ffmpeg's, channel by channel; `channels` picks
// which of R, G, B, A count (ffmpeg's grey output has one).
int differences(const std::vector<float>& got, const Picture& want, int stride = 4, int channels = 4);

}  // namespace qn::render::testing
