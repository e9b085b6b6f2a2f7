// Texture read-back: row padding never reaches the caller.
#include <gtest/gtest.h>

#include "gpu_fixture.h"

namespace qn::render {
namespace {

TEST(ReadBack, RowsArePaddedToMultiplesOf256Bytes) {
    // Sizes round up and exact multiples stay: 256 remains 256, while 257 goes to 512. The 400 is
    // a row of 100 RGBA8 texels.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0}, {4, 256}, {256, 256}, {257, 512}, {400, 512}};
    for (const auto& [row, padded] : cases) EXPECT_EQ(padded_row(row), padded) << row;
}

TEST(ReadBack, UnpaddingTakesEachRowFromItsPaddedStart) {
    // The filler marks the padding between 400 and 512. The second row's pattern is shifted by 7,
    // so reading a row from the wrong start gives different values.
    std::vector<std::byte> mapped(1024, std::byte{0xEE});
    for (std::size_t i = 0; i < 400; ++i) {
        mapped[i] = std::byte(i % 251);
        mapped[512 + i] = std::byte((i + 7) % 251);
    }
    const auto rows = unpad_rows(mapped, 400, 512, 2);
    ASSERT_EQ(rows.size(), 800u);
    for (std::size_t i = 0; i < 400; ++i) {
        ASSERT_EQ(rows[i], i % 251);
        ASSERT_EQ(rows[400 + i], (i + 7) % 251);
    }
}

class ReadTexture : public testing::GpuTest {};

TEST_F(ReadTexture, GivesTheTexelsRowsPackedForAnyWidth) {
    const Gpu& gpu = testing::shared_gpu();
    // The widths give rows of 256, 4 and 400 bytes, which covers a row without padding, one that
    // is almost all padding and one padded to 512.
    for (const auto& [w, h] : {std::pair{64u, 3u}, std::pair{1u, 3u}, std::pair{100u, 2u}}) {
        std::vector<std::uint8_t> texels(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + i / 400);
        Texture texture = testing::upload(gpu, w, h, TextureFormat::Rgba8Unorm, TextureUsage::COPY_SRC,
                                          testing::bytes_of(texels));
        // The 4 is the number of bytes in an Rgba8Unorm texel.
        auto read = read_texture_blocking(gpu, texture, 4);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, texels) << w << " × " << h;
    }
}

}  // namespace
}  // namespace qn::render
