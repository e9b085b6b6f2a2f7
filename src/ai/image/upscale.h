#pragma once
// Upscaling by four (or two) with a tiled model: the picture is cut into
// overlapping square tiles, each is run through the model, and the enlarged
// tiles are blended with feathered weights on a grid four times the size,
// worked one band of tile rows at a time. Alpha is not run through the model
// but resized. The size of a whole grid is checked against the memory the
// machine has before any tile runs.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ai/image/imgai.h"

namespace qn::ai {

inline constexpr std::uint32_t kUpscaleLimit = 12288;  // pixels a side of the result
inline constexpr std::uint32_t kDefaultTile = 128;
// At most this share of the available memory, and never more than the cap,
// goes to the working grid.
inline constexpr std::uint64_t kGridMemoryShare = 4;
inline constexpr std::uint64_t kGridMemoryCap = 8ull << 30;

struct ImgUpscaleArgs {
    std::string model_id;
    std::string png;
    std::uint32_t factor = 4;
    static constexpr auto fields = std::tuple{base::field("modelId", &ImgUpscaleArgs::model_id),
                                              base::field("png", &ImgUpscaleArgs::png),
                                              base::field("factor", &ImgUpscaleArgs::factor)};
};

// The starts of tiles of side `tile` along a side of `length`, the last one
// flush with the end, neighbours sharing at least 16 pixels.
std::vector<std::uint32_t> tile_offsets(std::uint32_t length, std::uint32_t tile);

// The bytes of the working grid for a w × h picture: four floats for each of
// its 4w × 4h pixels.
std::uint64_t grid_bytes(std::uint32_t width, std::uint32_t height);

// `img_upscale`: W = f·w, H = f·h with f 2 when `factor` is 2, else 4.
base::Result<ImageTaskResult> img_upscale(const ImageTaskEnv& env, const ImgUpscaleArgs& args);

}  // namespace qn::ai
