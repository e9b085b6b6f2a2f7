// The memory-saving levels: where a model starts after what was recorded,
// the key, the words of each level and the note of a step up.
#include <gtest/gtest.h>

#include "gen/gen_fixture.h"
#include "gen/gen_vram.h"

namespace qn::gen {
namespace {

// The product is taken in 64 bits, so a case can name its two sides instead of a pixel count:
// px(1024, 1024) is 1,048,576.
constexpr std::uint64_t px(std::uint64_t w, std::uint64_t h) { return w * h; }

// For an id without @, the expected start is the highest level recorded for that model at the same
// or a smaller size, less one, and not below 0. With level 1 at 1024 × 1024 and level 3 at 1920 ×
// 1080, a query for 5,000,000 pixels finds 3 and starts at 2.
TEST(GenVramLevels, AModelStartsOneBelowItsBestAtTheSameOrASmallerSize) {
    struct Record {
        const char* model;
        std::uint64_t pixels;
        std::uint8_t level;
    };
    struct Case {
        const char* what;
        std::vector<Record> records;
        const char* model;
        std::uint64_t pixels;
        std::uint8_t start;
    };
    const Case cases[] = {
        {"nothing known", {}, "qwen-image-2512", px(1024, 1024), 0},
        {"a larger size", {{"qwen-image-2512", px(1024, 1024), 3}}, "qwen-image-2512", px(1920, 1080), 2},
        {"the same size", {{"qwen-image-2512", px(1024, 1024), 3}}, "qwen-image-2512", px(1024, 1024), 2},
        {"a smaller size learns nothing", {{"qwen-image-2512", px(1024, 1024), 3}}, "qwen-image-2512", px(512, 512), 0},
        {"another model learns nothing", {{"qwen-image-2512", px(1024, 1024), 3}}, "z-image-turbo", px(1024, 1024), 0},
        {"the best of several sizes",
         {{"m", px(1024, 1024), 1}, {"m", px(1920, 1080), 3}},
         "m",
         5'000'000,
         2},
        {"level 0 never goes negative", {{"m", px(1024, 1024), 0}}, "m", px(1024, 1024), 0},
        {"a later record replaces", {{"m", px(1024, 1024), 3}, {"m", px(1100, 1000), 1}}, "m", px(1024, 1024), 0},
        {"an id with @ misses its own", {{"a@b", px(1024, 1024), 3}}, "a@b", px(1024, 1024), 0},
        {"letter case counts", {{"Model", px(1024, 1024), 3}}, "model", px(1024, 1024), 0},
    };
    for (const auto& c : cases) {
        GenVramLevels table;
        // Records go in by list order, which the replacing case needs: 1,048,576 and 1,100,000
        // pixels both fall under m@1, so the second put turns 3 into 1 and the start is 0. A table
        // that kept the 3 would answer 2.
        for (const auto& r : c.records) table.put(r.model, r.pixels, r.level);
        EXPECT_EQ(table.get(c.model, c.pixels), c.start) << c.what;
    }
}

// The sizes are about 1.05, 2.07 and 0.26 million pixels. Sizes with the same whole number share
// one record.
TEST(GenVramLevels, KeysAreTheModelAndWholeMegapixels) {
    EXPECT_EQ(vram_level_key("z-image-turbo", px(1024, 1024)), "z-image-turbo@1");
    EXPECT_EQ(vram_level_key("z-image-turbo", px(1920, 1080)), "z-image-turbo@2");
    EXPECT_EQ(vram_level_key("z-image-turbo", px(512, 512)), "z-image-turbo@0");
}

// The comparison covers order as well as content. The last word of level 3 is the value of
// --backend and must stay one word.
TEST(GenVramLevels, EachLevelAddsItsWordsToTheOnesBelow) {
    using W = std::vector<std::string>;
    EXPECT_EQ(level_words(0), W{});
    EXPECT_EQ(level_words(1), (W{"--offload-to-cpu"}));
    EXPECT_EQ(level_words(2), (W{"--offload-to-cpu", "--vae-tiling"}));
    EXPECT_EQ(level_words(3), (W{"--offload-to-cpu", "--vae-tiling", "--auto-fit", "--backend", "te=cpu,vae=cpu"}));
}

// Level 0 is the first way, so level 1 reads as 2 of 4. The number is not capped: level 7 reads as
// 8 of 4 and takes the text about one picture at a time.
TEST(GenVramLevels, TheNoteCountsTheWaysFromOne) {
    testing::Events sent;
    for (std::uint8_t level : {1, 2, 3, 7}) gen_ladder_note(sent.sink(), level, kHighestLevel);
    const auto payloads = sent.payloads(agg::kGenProgressEvent);
    ASSERT_EQ(payloads.size(), 4U);
    for (const auto& p : payloads) {
        EXPECT_EQ(p["phase"], "note");
        // A ratio below 0 marks a message without a fraction, unlike load and sample events, which
        // carry values up to 1.
        EXPECT_EQ(p["ratio"], -1.0);
        EXPECT_EQ(p["step"], 0);
        EXPECT_EQ(p["steps"], 0);
    }
    EXPECT_EQ(sent.notes(), (std::vector<std::string>{
                                "Памяти не хватило — способ 2 из 4: веса в оперативной памяти",
                                "Памяти не хватило — способ 3 из 4: плюс разбор латента кусками",
                                "Памяти не хватило — способ 4 из 4: расстановку выбирает движок",
                                "Памяти не хватило — способ 8 из 4: пачка по одной картинке",
                            }));
    gen_ladder_note({}, 1, kHighestLevel);  // no page: nothing to send, nothing fails
}

}  // namespace
}  // namespace qn::gen
