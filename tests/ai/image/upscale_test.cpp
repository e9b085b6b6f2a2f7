// Tiled upscaling with generated nearest-neighbour models: tiles blended
// back give exact pixels, and the size and memory limits refuse a job
// before any tile runs.
#include "ai/image/image_fixture.h"
#include "ai/image/picture_ops.h"
#include "ai/image/upscale.h"

namespace qn::ai {
namespace {

using namespace testing;

TEST(TileOffsets, TilesOverlapAndTheLastOneIsFlushWithTheEdge) {
    using V = std::vector<std::uint32_t>;
    const struct {
        std::uint32_t length, tile;
        V offsets;
    } cases[] = {
        {300, 128, {0, 112, 172}}, {240, 128, {0, 112}}, {129, 128, {0, 1}}, {128, 128, {0}}, {50, 128, {0}},
        {100, 64, {0, 36}},        {18, 16, {0, 1, 2}},  {7, 1, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(tile_offsets(c.length, c.tile), c.offsets) << c.length << "/" << c.tile;
}

class Upscale : public ::testing::Test {
protected:
    void SetUp() override {
        root.install("x4", "upscale-x4");
        root.install("x4t64", "upscale-x4-t64");
        root.install("x2", "upscale-x2");
        root.install("zero", "zero-sized");
    }

    base::Result<ImageTaskResult> upscale(const std::string& id, const Picture& picture, std::uint32_t factor) {
        return img_upscale(env, ImgUpscaleArgs{id, b64(png_of(picture)), factor});
    }

    ImageTaskEnv env;
    ImageRoot root;
};

// The nearest model enlarges each tile exactly, so the blend over the
// overlaps must give back every source pixel four times over, whatever the
// tile side; alpha comes from the resize, not the model.
TEST_F(Upscale, NearestTilesBlendBackToExactPixels) {
    const Picture source = random_picture(300, 150, 5);  // three columns and two or three rows of tiles
    for (const char* id : {"x4", "x4t64"}) {
        auto result = upscale(id, source, 4);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(std::pair(result->w, result->h), std::pair(1200u, 600u));
        EXPECT_EQ(result->on, "процессор");
        const Picture out = stored_picture(root, *result);
        ASSERT_EQ(out.width, 1200u);
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < out.height; ++y) {
            for (std::uint32_t x = 0; x < out.width; ++x) wrong += pixel(out, x, y) != pixel(source, x / 4, y / 4);
        }
        EXPECT_EQ(wrong, 0u) << id;
    }

    const Picture clear = random_picture(20, 11, 6, false);
    auto result = upscale("x4", clear, 4);
    ASSERT_TRUE(result) << result.error().message;
    const Picture out = stored_picture(root, *result);
    const auto alpha = [&] {
        std::vector<std::uint8_t> a;
        for (std::size_t i = 3; i < clear.rgba.size(); i += 4) a.push_back(clear.rgba[i]);
        return resize_bilinear(a, 1, 20, 11, 80, 44);
    }();
    for (std::uint32_t y = 0; y < 44; ++y) {
        for (std::uint32_t x = 0; x < 80; ++x) {
            const Rgba got = pixel(out, x, y);
            const Rgba src = pixel(clear, x / 4, y / 4);
            ASSERT_EQ(got, (Rgba{src.r, src.g, src.b, alpha[y * 80 + x]})) << x << "," << y;
        }
    }
}

TEST_F(Upscale, FactorTwoHalvesTheFourfoldResultAndAnyOtherFactorIsFour) {
    const Picture source = random_picture(9, 5, 7);
    for (const auto& [factor, scale] : {std::pair{2u, 2u}, {4u, 4u}, {3u, 4u}, {1u, 4u}, {0u, 4u}}) {
        auto result = upscale("x4", source, factor);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(std::pair(result->w, result->h), std::pair(9 * scale, 5 * scale)) << factor;
        const Picture out = stored_picture(root, *result);
        EXPECT_EQ(pixel(out, 9 * scale - 1, 5 * scale - 1), pixel(source, 8, 4)) << factor;
        EXPECT_EQ(pixel(out, scale, 0), pixel(source, 1, 0)) << factor;
    }
}

TEST_F(Upscale, ModelsOfAnotherScaleOrWithoutValuesAreNamedByTheirCounts) {
    const Picture source = random_picture(10, 10, 8);
    EXPECT_EQ(upscale("x2", source, 4).error().message,
              "модель вернула 196608 чисел при ожидаемых 786432 — похоже, это другой экспорт");
    EXPECT_EQ(upscale("zero", source, 4).error().message,
              "модель вернула 0 чисел при ожидаемых 786432 — похоже, это другой экспорт");
    EXPECT_FALSE(fs::exists(root.media()) && !fs::is_empty(root.media()));
}

TEST_F(Upscale, TheResultMayReach12288PixelsASideAndNoMore) {
    auto refused = upscale("x4", random_picture(3073, 100, 9), 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "результат вышел бы 12292×400 — больше предела в 12288 пикселей по стороне. Уменьшите исходник или "
              "возьмите увеличение в 2 раза.");
    auto accepted = upscale("x4", random_picture(3072, 100, 9), 4);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(std::pair(accepted->w, accepted->h), std::pair(12288u, 400u));
}

// The grid of a 6144² picture takes 9 GiB; it is refused before its pixels
// are decoded or a session is built (the model here has no input, which a
// session would report), whatever the machine has free.
TEST_F(Upscale, AGridLargerThanTheMemoryAllowsIsRefusedBeforeAnyTileRuns) {
    root.install("none", "no-input");
    const Picture huge = picture_of(6144, 6144, [](std::uint32_t, std::uint32_t) { return Rgba{1, 2, 3, 255}; });
    const std::string png = b64(png_of(huge));
    EXPECT_EQ(grid_bytes(6144, 6144), 6144ull * 6144 * 16 * 16);
    for (const std::uint64_t free : {std::uint64_t{2} << 30, std::uint64_t{64} << 30}) {
        env.available_memory = [free] { return std::optional<std::uint64_t>(free); };
        auto result = img_upscale(env, ImgUpscaleArgs{"none", png, 2});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, fmt::format("на увеличение ушло бы 9.0 ГБ памяти — больше доступных сейчас {} "
                                                      "ГБ. Уменьшите исходник или закройте другие программы.",
                                                      free == (std::uint64_t{2} << 30) ? "0.5" : "8.0"));
    }
    // A small job within the same low limit runs.
    env.available_memory = [] { return std::optional<std::uint64_t>(std::uint64_t{2} << 30); };
    EXPECT_TRUE(upscale("x4", random_picture(64, 48, 3), 4));
}

}  // namespace
}  // namespace qn::ai
