/*
 * Covers how a picture is readied for a model: recognised by its first bytes, scaled down until
 * its longer side meets a limit, and cached within a byte budget. The scaling tests mostly encode
 * a source in memory, pass it through image_for_model, and decode the result to compare size,
 * bands or pixels. The cache test stands apart and uses plain strings in place of pictures.
 */
#include "ai/model_pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "ai/picture_fixtures.h"

namespace qn::ai {
namespace {

using testing::decoded;
using testing::encoded_picture;

TEST(ModelPictures, SniffTable) {
    struct Case {
        std::string bytes;
        const char* mime;
        const char* refused;
    };
    // Puts the tag behind 512 blanks, where the search no longer finds it. The XML case shows that
    // a prolog before the tag is accepted and that the tag's letter case does not matter.
    const std::string svg_late = std::string(512, ' ') + "<svg>";
    // Each case sets either mime or refused, and the other stays empty. Literals with a NUL inside
    // carry an explicit length, or they would be cut there. The split after \x18 keeps the f of
    // ftyp from being read as one more hex digit. Signatures must be complete: 7 bytes of the PNG
    // one, or an ftyp brand of 3 letters, are not recognised.
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "image/png", ""},
        {std::string("\x89PNG\r\n\x1a", 7), "", "незнакомый формат"},
        {"\xFF\xD8\xFF", "image/jpeg", ""},
        {"GIF87a", "image/gif", ""},
        {"GIF89a....", "image/gif", ""},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp", ""},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "", "незнакомый формат"},
        {"BM", "", "BMP"},
        {std::string("II*\0", 4), "", "TIFF"},
        {std::string("MM\0*", 4), "", "TIFF"},
        {"8BPS", "", "PSD"},
        {std::string("\0\0\0\x18" "ftypmif1", 12), "", "HEIC"},
        {std::string("\0\0\0\x18" "ftypheix", 12), "", "HEIC"},
        {std::string("\0\0\0\x18" "ftypmif", 11), "", "незнакомый формат"},
        {"<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\"/>", "", "SVG"},
        {svg_late, "", "незнакомый формат"},
        {"", "", "незнакомый формат"},
    };
    for (const auto& c : cases) {
        const ImageSniff got = sniff_image_format(c.bytes);
        EXPECT_EQ(got.mime, c.mime) << c.bytes;
        EXPECT_EQ(got.refused, c.refused) << c.bytes;
    }
}

// A JPEG goes at quality 85.
TEST(ModelPictures, ReducedToTheLimitInTheFormatItsAlphaChooses) {
    struct Case {
        int width, height, bands;
        const char* source;  // the fixture's encoding
        const char* mime_in;
        std::uint32_t limit;
        int out_width, out_height;
        const char* mime_out;
        bool unchanged;
    };
    // Once a picture is reduced, 2 or 4 bands mean alpha and give PNG, while 1 or 3 give JPEG. The
    // shorter side follows the scale: 1000 * 1024 / 3000 = 341.3 gives 341. It does not fall below
    // 1: 2 * 1024 / 5000 = 0.4 gives 1.
    const Case cases[] = {
        {1024, 768, 3, ".png", "image/png", 1024, 1024, 768, "image/png", true},
        {4000, 3000, 3, ".jpg[Q=95]", "image/jpeg", 1024, 1024, 768, "image/jpeg", false},
        {3000, 1000, 4, ".png", "image/png", 1536, 1536, 512, "image/png", false},
        {3000, 1000, 3, ".png", "image/png", 1536, 1536, 512, "image/jpeg", false},
        {3000, 1000, 2, ".png", "image/png", 1024, 1024, 341, "image/png", false},
        {1000, 3000, 1, ".png", "image/png", 1024, 341, 1024, "image/jpeg", false},
        {5000, 2, 3, ".png", "image/png", 1024, 1024, 1, "image/jpeg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bands << " " << c.source);
        const std::string bytes = c.width == 4000 ? testing::large_jpeg() : encoded_picture(c.width, c.height, c.bands, c.source);
        const ModelPicture got = image_for_model(c.mime_in, bytes, c.limit);
        EXPECT_EQ(got.mime, c.mime_out);
        if (c.unchanged) {
            // A picture already within the limit must come back byte for byte, not encoded anew.
            EXPECT_EQ(got.bytes, bytes);
            continue;
        }
        auto picture = decoded(got.bytes);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.out_width);
        EXPECT_EQ(picture->height, c.out_height);
        const bool jpeg = std::string(c.mime_out) == "image/jpeg";
        // Grey sources are widened: one band comes out as RGB, grey with alpha as RGBA.
        EXPECT_EQ(picture->bands, jpeg ? 3 : 4);
        if (jpeg) {
            // The quality is read from the file's own quantisation table. For 85 the scale is 200
            // - 2 * 85 = 30, so the first base value 16 becomes (16 * 30 + 50) / 100 = 5.
            EXPECT_EQ(testing::jpeg_luminance_table(got.bytes), testing::standard_luminance_table(85));
        }
    }
}

// Columns and rows of each output pixel are those of the box rule; the
// last column of a picture one wider than the limit is its own, read from
// inside the source.
TEST(ModelPictures, BoxFilterAveragesItsCellsAndStaysInsideTheSource) {
    // Four bands make the result a PNG, which keeps pixel values exactly; a JPEG would blur the
    // numbers compared below. Columns 0 and 1 hold 40 and 60, hence the mean of 50. The height is
    // rounded and not cut: 3 * 1024 / 1025 = 2.997 gives 3.
    const std::string last_column = encoded_picture(1025, 3, 4, [](int x, int, int b) -> std::uint8_t {
        if (b == 3) return 255;
        return x == 1024 ? 200 : (x == 0 || x == 1 ? static_cast<std::uint8_t>(40 + 20 * x) : 0);
    }, ".png");
    auto one = decoded(image_for_model("image/png", last_column, 1024).bytes);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->width, 1024);
    ASSERT_EQ(one->height, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(one->at(1023, y, 0), 200);  // source column 1024 alone
        EXPECT_EQ(one->at(1022, y, 0), 0);
        EXPECT_EQ(one->at(0, y, 0), 50);  // the mean of columns 0 and 1
    }

    // 2 × 2 cells: each output pixel is the mean of four.
    const std::string cells = encoded_picture(2048, 4, 4, [](int x, int y, int b) -> std::uint8_t {
        // Alpha is constant within each cell, so the colour mean is the same whether or not it is
        // weighted by alpha.
        if (b == 3) return static_cast<std::uint8_t>(y < 2 ? 255 : 55);
        return static_cast<std::uint8_t>((x / 2) % 2 == 0 ? (x % 2 == 0 ? 10 : 30) : 100);
    }, ".png");
    auto two = decoded(image_for_model("image/png", cells, 1024).bytes);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->width, 1024);
    ASSERT_EQ(two->height, 2);
    // Two rows of 10 and 30: (10 + 30 + 10 + 30) / 4 = 20.
    EXPECT_EQ(two->at(0, 0, 0), 20);
    EXPECT_EQ(two->at(1, 0, 0), 100);
    EXPECT_EQ(two->at(0, 0, 3), 255);
    EXPECT_EQ(two->at(0, 1, 3), 55);
}

TEST(ModelPictures, WhatCannotBeDecodedGoesUnchanged) {
    const std::string png = encoded_picture(2000, 1500, 3, ".png");
    // The first half still has the header with its 2000 × 1500 size, above the limit, so it is the
    // missing pixel data that stops the reduction.
    const std::string cut = png.substr(0, png.size() / 2);
    const ModelPicture got = image_for_model("image/png", cut, 1024);
    EXPECT_EQ(got.mime, "image/png");
    EXPECT_EQ(got.bytes, cut);

    const ModelPicture jpeg_lie = image_for_model("image/jpeg", "\xFF\xD8\xFF", 1024);
    EXPECT_EQ(jpeg_lie.mime, "image/jpeg");
    EXPECT_EQ(jpeg_lie.bytes, "\xFF\xD8\xFF");
}

TEST(ModelPictures, AGifAboveTheLimitGoesAsAPngOfItsFirstFrame) {
    const std::string gif = encoded_picture(2048, 64, 3, ".gif");
    const ModelPicture got = image_for_model("image/gif", gif, 1024);
    // The source has three bands and no alpha, yet the result is a PNG, not the JPEG a three-band
    // PNG turns into.
    EXPECT_EQ(got.mime, "image/png");
    auto picture = decoded(got.bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1024);
    EXPECT_EQ(picture->height, 32);
    EXPECT_EQ(image_for_model("image/gif", encoded_picture(100, 60, 3, ".gif"), 1024).mime, "image/gif");
}

TEST(ModelPictures, CacheKeyNamesFileVersionAndLimit) {
    EXPECT_EQ(image_cache_key("/a/b.png", 12, 1700000000123, 1024), "/a/b.png|12|1700000000123|1024");
    // A negative time is written as 0. The limit is part of the key so that one file can be held
    // at two sizes.
    EXPECT_EQ(image_cache_key("/a/b.png", 12, -5, 1536), "/a/b.png|12|0|1536");
}

TEST(ModelPictures, CacheEvictsTheOldestPastTheBudgetAndAHitDoesNotRefresh) {
    ImageCache cache;
    // Four of these fill the budget exactly, so a single further byte forces an eviction.
    const std::string quarter(kImageCacheBudget / 4, 'A');
    for (const char* key : {"a", "b", "c", "d"}) cache.put(key, "image/png", quarter);
    EXPECT_EQ(cache.total(), kImageCacheBudget);
    EXPECT_TRUE(cache.get("a"));  // at the budget exactly, nothing goes

    cache.put("b", "image/jpeg", "ignored");  // a present key is kept as it was
    EXPECT_EQ(cache.get("b")->mime, "image/png");

    cache.put("e", "image/png", "X");  // one byte over: the oldest goes, though it was just read
    EXPECT_FALSE(cache.get("a"));
    EXPECT_TRUE(cache.get("b"));
    EXPECT_EQ(cache.total(), kImageCacheBudget - quarter.size() + 1);

    cache.put("huge", "image/png", std::string(kImageCacheBudget + 1, 'B'));  // alone above the budget
    EXPECT_FALSE(cache.get("huge"));
    // Eviction runs from the oldest on until the total fits, so an entry above the whole budget
    // pushes out the others and then itself.
    EXPECT_EQ(cache.total(), 0u);
}

}  // namespace
}  // namespace qn::ai
