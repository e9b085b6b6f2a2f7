/*
 * Turns a PNG into an enlarged PNG by feeding a model square tiles and averaging its overlapping
 * answers. img_upscale drives it: sizes and memory are checked from the header alone, then the
 * pixels are decoded, and tile_offsets gives the tile corners along each side. For each corner
 * cut_tile fills the input tensor and BlendGrid adds the model's answer to its running sums.
 * BlendGrid depends on tile rows arriving from top to bottom, with start_row before the tiles of a
 * row and finish once after the last.
 */
#include "ai/image/upscale.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/core.h>

#include "ai/image/ort_session.h"
#include "ai/image/picture_ops.h"
#include "base/system_name.h"

namespace qn::ai {
namespace {

constexpr std::uint32_t kScale = 4;  // what the models enlarge by
constexpr std::uint32_t kOverlap = 16;
// Counted in output pixels, while kOverlap is in input pixels: 16 shared input pixels become 64
// after enlarging, just the length of this feather.
constexpr std::uint32_t kLongestFeather = 64;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Saturates instead of wrapping, so that the limit check sees a huge side as huge: 2^30 times 4
// would wrap to 0 and pass, here it becomes the largest 32-bit value.
std::uint32_t times(std::uint32_t side, std::uint32_t factor) {
    const std::uint64_t product = static_cast<std::uint64_t>(side) * factor;
    return product > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                               : static_cast<std::uint32_t>(product);
}

// An unknown amount of available memory counts as the full cap. With 16 GiB available the limit is
// 4 GiB; a 1024 × 1024 picture needs 4096 × 4096 × 16 bytes, a quarter of a GiB, and passes.
base::Result<void> check_grid_memory(const ImageTaskEnv& env, std::uint32_t width, std::uint32_t height) {
    const auto available = env.available_memory ? env.available_memory() : base::available_memory_bytes();
    const std::uint64_t limit = std::min(available ? *available / kGridMemoryShare : kGridMemoryCap, kGridMemoryCap);
    const std::uint64_t needed = grid_bytes(width, height);
    if (needed <= limit) return {};
    return base::fail(fmt::format("на увеличение ушло бы {:.1f} ГБ памяти — больше доступных сейчас {:.1f} ГБ. "
                                  "Уменьшите исходник или закройте другие программы.",
                                  static_cast<double>(needed) / kGiB, static_cast<double>(limit) / kGiB));
}

// The tile side: the model's own when its first input fixes its last dimension.
std::uint32_t tile_side(const TensorSpec& input) {
    if (!input.tensor || input.dims.empty() || input.dims.back() <= 0) return kDefaultTile;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(input.dims.back(), std::numeric_limits<std::uint32_t>::max()));
}

// The colour sums and weight sum of each pixel of the 4w × 4h grid, held
// for one band of tile rows at a time: a grid row is final once every tile
// row that covers it is in, and is then written to the picture. Each pixel
// takes its tiles' shares in the same order as it would on a whole grid.
class BlendGrid {
public:
    // Members are initialised in the order of their declaration, so the three sizes must stay
    // declared before the buffers that are sized from them.
    BlendGrid(std::uint32_t width, std::uint32_t height, std::uint32_t tile)
        : width_(width * kScale), height_(height * kScale), out_tile_(tile * kScale),
          sums_(static_cast<std::size_t>(out_tile_) * width_ * 4, 0.0f), ramp_(out_tile_),
          picture_{width_, height_, std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 4)} {
        const float feather = static_cast<float>(std::min(2 * tile, kLongestFeather));
        for (std::uint32_t i = 0; i < out_tile_; ++i) {
            // The weight grows with the distance from the nearer tile edge. For a tile of 128 the
            // feather is 64 and the ramp runs 0.5/64, 1.5/64 and so on, reaching 1 at index 64.
            // The half keeps the outermost weight above zero, since the picture's border pixels
            // lie on tile edges and still need something to divide by.
            const std::uint32_t edge = std::min(i, out_tile_ - 1 - i);
            ramp_[i] = std::min((static_cast<float>(edge) + 0.5f) / feather, 1.0f);
        }
    }

    // Before the tiles whose input rows start at `y0`: the grid rows above
    // them have had all their tiles.
    void start_row(std::uint32_t y0) { finish_until(std::min(y0 * kScale, height_)); }

    // Adds one enlarged tile whose input corner is (x0, y0); `planes` holds
    // its R, G and B planes of out_tile × out_tile values.
    void add(std::uint32_t x0, std::uint32_t y0, std::span<const float> planes) {
        const std::size_t plane = static_cast<std::size_t>(out_tile_) * out_tile_;
        const std::uint32_t left = x0 * kScale;
        const std::uint32_t top = y0 * kScale;
        // Cuts off the enlarged padding that cut_tile added to a small picture: a side of 100 with
        // a tile of 128 keeps 400 of 512 values.
        const std::uint32_t rows = std::min(out_tile_, height_ - top);
        const std::uint32_t cols = std::min(out_tile_, width_ - left);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const float wy = ramp_[r];
            // A tile spans at most out_tile_ rows, so its rows fall into different slots;
            // start_row must have emptied those that still held rows above `top`.
            float* cell = row_sums(top + r) + static_cast<std::size_t>(left) * 4;
            const std::size_t at = static_cast<std::size_t>(r) * out_tile_;
            for (std::uint32_t c = 0; c < cols; ++c, cell += 4) {
                const float weight = ramp_[c] * wy;
                cell[0] += weight * planes[at + c];
                cell[1] += weight * planes[plane + at + c];
                cell[2] += weight * planes[2 * plane + at + c];
                cell[3] += weight;
            }
        }
    }

    // The blended picture, alpha at 255.
    Picture finish() {
        // The last tile row has no start_row after it, so its rows are written here. The picture
        // is moved out, so this is called once.
        finish_until(height_);
        return std::move(picture_);
    }

private:
    // The band holds out_tile rows, each grid row in the slot of its number.
    float* row_sums(std::uint32_t row) { return sums_.data() + static_cast<std::size_t>(row % out_tile_) * width_ * 4; }

    // Writes the rows before `row` to the picture and clears their slots.
    void finish_until(std::uint32_t row) {
        for (; done_ < row; ++done_) {
            float* sums = row_sums(done_);
            std::uint8_t* q = picture_.rgba.data() + static_cast<std::size_t>(done_) * width_ * 4;
            for (std::uint32_t x = 0; x < width_; ++x, sums += 4, q += 4) {
                // Dividing by the weight sum makes this an average however many tiles overlap: 0.4
                // at weight 0.25 and 0.8 at weight 0.75 give 0.7, or 178.5 before byte_of. Without
                // any weight the divisor is 1, to avoid dividing by zero.
                const float total = sums[3] > 0.0f ? sums[3] : 1.0f;
                q[0] = byte_of(255.0f * sums[0] / total);
                q[1] = byte_of(255.0f * sums[1] / total);
                q[2] = byte_of(255.0f * sums[2] / total);
                q[3] = 255;
                // The slot is next used by the row out_tile_ further down, which must start from
                // zero.
                sums[0] = sums[1] = sums[2] = sums[3] = 0.0f;
            }
        }
    }

    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t out_tile_;
    std::vector<float> sums_;
    std::vector<float> ramp_;
    Picture picture_;
    std::uint32_t done_ = 0;
};

// The tile at (x0, y0) as the model's input, past the picture's right and
// bottom edges its last column and row repeated.
void cut_tile(const Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t tile, std::vector<float>& out) {
    static const auto unit = [] {
        std::array<float, 256> table{};
        for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<float>(v) / 255.0f;
        return table;
    }();
    const std::size_t plane = static_cast<std::size_t>(tile) * tile;
    out.resize(plane * 3);
    for (std::uint32_t i = 0; i < tile; ++i) {
        // The picture must not be empty, since 0 - 1 would wrap; img_upscale refuses such ones.
        // With height 100, rows 100 to 127 of a 128 tile read row 99.
        const std::uint32_t y = std::min(y0 + i, picture.height - 1);
        const std::uint8_t* row = picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4;
        for (std::uint32_t k = 0; k < tile; ++k) {
            const std::uint8_t* p = row + static_cast<std::size_t>(std::min(x0 + k, picture.width - 1)) * 4;
            const std::size_t at = static_cast<std::size_t>(i) * tile + k;
            out[at] = unit[p[0]];
            out[plane + at] = unit[p[1]];
            out[2 * plane + at] = unit[p[2]];
        }
    }
}

// Alpha comes from the picture resized, not from the model.
void take_alpha(const Picture& source, Picture& target) {
    const std::size_t pixels = static_cast<std::size_t>(source.width) * source.height;
    bool opaque = true;
    for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = source.rgba[i * 4 + 3] == 255;
    if (opaque) return;  // a constant 255 resizes to 255
    std::vector<std::uint8_t> alpha(pixels);
    for (std::size_t i = 0; i < pixels; ++i) alpha[i] = source.rgba[i * 4 + 3];
    const auto sized = resize_bilinear(alpha, 1, source.width, source.height, target.width, target.height);
    for (std::size_t i = 0; i < sized.size(); ++i) target.rgba[i * 4 + 3] = sized[i];
}

}  // namespace

// For length 300 and tile 128 the stride is 112: starts 0 and 112, then 224 + 128 passes 300, so
// the last start is pulled back to 172.
std::vector<std::uint32_t> tile_offsets(std::uint32_t length, std::uint32_t tile) {
    if (length <= tile) return {0};
    // The maximum keeps the stride at 1 or more; with a tile of 16 or less a plain subtraction
    // would give zero or wrap.
    const std::uint32_t stride = std::max(tile, kOverlap + 1) - kOverlap;
    std::vector<std::uint32_t> offsets{0};
    while (static_cast<std::uint64_t>(offsets.back()) + tile < length) {
        const std::uint64_t next = static_cast<std::uint64_t>(offsets.back()) + stride;
        if (next + tile > length) {
            offsets.push_back(length - tile);
            break;
        }
        offsets.push_back(static_cast<std::uint32_t>(next));
    }
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::uint64_t grid_bytes(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::uint64_t>(width) * kScale * height * kScale * 4 * sizeof(float);
}

base::Result<ImageTaskResult> img_upscale(const ImageTaskEnv& env, const ImgUpscaleArgs& args) {
    auto start = start_image_task(env.storage_env(), args.model_id, args.png);
    if (!start) return std::unexpected(start.error());
    const std::uint32_t w = start->png.width();
    const std::uint32_t h = start->png.height();
    if (w == 0 || h == 0) return base::fail("картинка пустая");
    // Anything but 2 is treated as 4, a 3 included.
    const std::uint32_t factor = args.factor == 2 ? 2 : 4;
    const std::uint32_t result_w = times(w, factor);
    const std::uint32_t result_h = times(h, factor);
    // At factor 4 a side of 3072 gives exactly 12288 and passes, 3073 does not; at factor 2 sides
    // up to 6144 pass.
    if (result_w > kUpscaleLimit || result_h > kUpscaleLimit) {
        return base::fail(fmt::format("результат вышел бы {}×{} — больше предела в {} пикселей по стороне. Уменьшите "
                                      "исходник или возьмите увеличение в 2 раза.",
                                      result_w, result_h, kUpscaleLimit));
    }
    // The factor plays no part: the grid is four times the size even when the result is then
    // reduced to two.
    if (auto memory = check_grid_memory(env, w, h); !memory) return std::unexpected(memory.error());
    auto picture = start->png.pixels();
    if (!picture) return std::unexpected(picture.error());

    auto session = ort_session(start->runtime, start->place.folder, "esrgan", env.neuro_choice());
    if (!session) return std::unexpected(session.error());
    const auto& inputs = session->session.inputs();
    if (inputs.empty()) return base::fail("у модели нет входа");
    const auto& outputs = session->session.outputs();
    if (outputs.empty()) return base::fail("модель не вернула картинку");
    const std::uint32_t t = tile_side(inputs.front());
    const std::string input_name = inputs.front().name;
    const std::vector<std::string> first_output{outputs.front().name};
    // One picture, three colour planes, then height and width, matching the layout cut_tile
    // writes.
    const std::array<std::int64_t, 4> shape{1, 3, t, t};
    const std::size_t expected = 3 * static_cast<std::size_t>(t * kScale) * (t * kScale);

    BlendGrid grid(w, h, t);
    std::vector<float> tensor;
    const auto xs = tile_offsets(w, t);
    const auto ys = tile_offsets(h, t);
    for (const std::uint32_t y0 : ys) {
        grid.start_row(y0);
        for (const std::uint32_t x0 : xs) {
            cut_tile(*picture, x0, y0, t, tensor);
            auto ran = session->session.run(input_name, shape, tensor, first_output);
            if (!ran) {
                const auto& why = ran.error();
                return base::fail(fmt::format("{}: {}", why.tensor ? "вход модели не собрался" : "модель отказала", why.text));
            }
            if (ran->size() == 0) return base::fail("модель не вернула картинку");
            auto values = ran->floats(0);
            if (!values) return base::fail(fmt::format("ответ модели не прочитался: {}", values.error().message));
            // Catches a model of a smaller scale: for a tile of 128 the count is 3 × 512 × 512 =
            // 786432, while doubling would return 196608. Surplus values are dropped below.
            if (values->values.size() < expected) {
                return base::fail(fmt::format("модель вернула {} чисел при ожидаемых {} — похоже, это другой экспорт",
                                              values->values.size(), expected));
            }
            grid.add(x0, y0, values->values.first(expected));
        }
    }
    Picture result = grid.finish();
    // Done at the full fourfold size, so that the reduction below treats colour and alpha alike.
    take_alpha(*picture, result);
    if (factor == 2) {
        result.rgba = resize_rgba_bilinear(result.rgba, result.width, result.height, result_w, result_h);
        result.width = result_w;
        result.height = result_h;
    }
    auto name = store_png_result(env.storage_env(), result);
    if (!name) return std::unexpected(name.error());
    return ImageTaskResult{std::move(*name), result_w, result_h, std::string(session->device)};
}

}  // namespace qn::ai
