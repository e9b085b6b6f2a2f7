// Background removal and depth maps: the picture's way in and out, the
// pixel work, and whole runs on generated models with the real runtime.
#include <cmath>

#include "ai/image/image_fixture.h"
#include "ai/image/picture_ops.h"

namespace qn::ai {
namespace {

using namespace testing;

// Checks the image tasks from single steps up to whole runs. Base64 text becomes a reader and then
// RGBA pixels, and this helper joins the two steps so that a failure of either reaches the test as
// one Result. The pixel functions are compared with small arrays worked out by hand. The runs
// install a generated model into the test's storage root, call the task, decode the file it stored
// and compare pixels with the model's formula computed in doubles. A model has to be installed
// before the call, because the task finds it through the catalogue.
base::Result<Picture> decode(std::string_view text) {
    auto reader = read_png_b64(text);
    if (!reader) return std::unexpected(reader.error());
    return reader->pixels();
}

// Takes ints so that bytes above 127 and zeros can be written plainly; the string keeps its
// length, so zero samples are not lost.
std::string rows_of(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

TEST(PngDecoding, EveryKindOfPngBecomesEightBitRgba) {
    // The palette case has two transparency entries for three colours, so the third stays opaque.
    // The 2-bit byte 00 01 10 11 holds the samples 0 to 3, each scaled by 85 to reach 0, 85, 170
    // and 255.
    const struct {
        const char* what;
        PngSpec spec;
        std::vector<Rgba> pixels;
    } cases[] = {
        {"grey", {2, 1, 8, 0, {rows_of({0, 200})}, "", "", false}, {{0, 0, 0, 255}, {200, 200, 200, 255}}},
        {"grey and alpha", {1, 1, 8, 4, {rows_of({90, 30})}, "", "", false}, {{90, 90, 90, 30}}},
        {"RGB", {1, 1, 8, 2, {rows_of({1, 2, 3})}, "", "", false}, {{1, 2, 3, 255}}},
        {"palette with transparency",
         {3, 1, 8, 3, {rows_of({0, 1, 2})}, rows_of({10, 20, 30, 40, 50, 60, 70, 80, 90}), rows_of({0, 128}), false},
         {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}}},
        {"16-bit RGBA keeps the upper byte",
         {1, 1, 16, 6, {rows_of({0x12, 0x34, 0xab, 0xcd, 0xff, 0x01, 0x80, 0xff})}, "", "", false},
         {{0x12, 0xab, 0xff, 0x80}}},
        {"2-bit grey", {4, 1, 2, 0, {rows_of({0b00011011})}, "", "", false},
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
    };
    for (const auto& c : cases) {
        auto picture = decode(b64(write_png(c.spec)));
        ASSERT_TRUE(picture) << c.what << ": " << picture.error().message;
        ASSERT_EQ(picture->width, c.spec.width) << c.what;
        // Every case is a single row, so row 0 is the whole picture.
        for (std::uint32_t x = 0; x < c.spec.width; ++x) EXPECT_EQ(pixel(*picture, x, 0), c.pixels[x]) << c.what << " " << x;
    }
}

TEST(PngDecoding, InterlacedDataUrlsAndBareTextGiveOnePicture) {
    const Picture source = random_picture(13, 9, 4, false);
    PngSpec spec{13, 9, 8, 6, {}, "", "", true};
    // A row is 13 pixels of 4 bytes, which makes 52. The writer takes plain rows and splits them
    // into the interlacing passes itself.
    for (std::uint32_t y = 0; y < 9; ++y) spec.rows.emplace_back(reinterpret_cast<const char*>(source.rgba.data()) + y * 52, 52);
    const std::string text = b64(write_png(spec));
    // The form with several commas shows that the payload starts after the last one: cutting at
    // the first would leave "b,c," in front of it. Base64 itself has no comma.
    for (const std::string& form : {text, "data:image/png;base64," + text, "a,b,c," + text, " \n" + text + "\r\n\t"}) {
        auto picture = decode(form);
        ASSERT_TRUE(picture) << picture.error().message;
        EXPECT_EQ(picture->rgba, source.rgba);
    }
}

TEST(PngDecoding, BrokenTextHeaderOrDataFailEachWithItsOwnText) {
    // Random colours hardly compress, so half of this file still has a whole header but breaks off
    // inside the pixel data. That makes the last case fail on reading pixels rather than on
    // opening.
    const std::string good = png_of(random_picture(40, 40, 1));
    // The first text has a symbol outside the alphabet, the second has seven characters and no
    // padding, and the third is sound base64 of something that is not a PNG.
    const std::pair<std::string, std::string> cases[] = {
        {"iVBOR$w==", "картинка не разобралась из base64: "},
        {"iVBORw0", "картинка не разобралась из base64: "},
        {b64("GIF89a not a png at all"), "картинка не разобралась: "},
        {b64(good.substr(0, good.size() / 2)), "картинка не прочиталась: "},
    };
    for (const auto& [text, prefix] : cases) {
        auto picture = decode(text);
        ASSERT_FALSE(picture) << prefix;
        EXPECT_TRUE(picture.error().message.starts_with(prefix)) << picture.error().message;
        EXPECT_GT(picture.error().message.size(), prefix.size()) << "the decoder's own text follows";
    }
}

TEST(PngEncoding, WhatIsWrittenReadsBackAsTheSamePixels) {
    // Random alpha is included, so the round trip also covers partly transparent pixels.
    const Picture source = random_picture(77, 31, 9, false);
    auto bytes = encode_png(source);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(bytes->substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto back = decode(b64(*bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, source.rgba);
    // A 3 by 3 picture needs 36 bytes and has none here, so the encoder has to refuse it.
    EXPECT_TRUE(encode_png(Picture{3, 3, {}}).error().message.starts_with("PNG не собрался: "));
}

// The arguments are the samples, the channel count, the old width and height, then the new ones.
// Doubling {0, 255} samples at -0.25, 0.25, 0.75 and 1.25; the ends clamp to 0 and 255, and the
// middle values 63.75 and 191.25 round to 64 and 191.
TEST(PictureOps, BilinearResizeSamplesPixelCentresAndRoundsHalfAwayFromZero) {
    using V = std::vector<std::uint8_t>;
    // One channel: 0 and 255 side by side, doubled: centres at 1/4 and 3/4 of each gap.
    EXPECT_EQ(resize_bilinear(V{0, 255}, 1, 2, 1, 4, 1), (V{0, 64, 191, 255}));
    // Halving averages pairs; 1.5 rounds up to 2.
    EXPECT_EQ(resize_bilinear(V{1, 2, 10, 20}, 1, 4, 1, 2, 1), (V{2, 15}));
    // One pixel spreads to any size; equal sizes copy; a zero side gives zeros.
    EXPECT_EQ(resize_bilinear(V{7, 8, 9, 10}, 4, 1, 1, 3, 2), (V{7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10}));
    EXPECT_EQ(resize_bilinear(V{1, 2, 3, 4}, 1, 2, 2, 2, 2), (V{1, 2, 3, 4}));
    EXPECT_EQ(resize_bilinear(V{}, 1, 0, 3, 2, 1), (V{0, 0}));
    // Rows alike, channels apart.
    EXPECT_EQ(resize_bilinear(V{0, 100, 255, 0}, 2, 1, 2, 1, 4), (V{0, 100, 64, 75, 191, 25, 255, 0}));
}

TEST(PictureOps, TensorPlanesAndImageNetNormalisation) {
    const std::vector<std::uint8_t> rgba{255, 0, 51, 9, 0, 255, 102, 9};
    // The tensor holds whole planes, red then green then blue, and drops alpha. The blues 51 and
    // 102 become 0.2 and 0.4 at the end.
    EXPECT_EQ(image_to_tensor(rgba, 2, 1, false), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0.4f}));
    // With two pixels the index is channel * 2 + pixel, so 0, 2 and 5 are the first red, the first
    // green and the second blue, each with its own mean and deviation.
    const auto normal = image_to_tensor(rgba, 2, 1, true);
    EXPECT_NEAR(normal[0], (1.0 - 0.485) / 0.229, 1e-5);
    EXPECT_NEAR(normal[2], (0.0 - 0.456) / 0.224, 1e-5);
    EXPECT_NEAR(normal[5], (0.4 - 0.406) / 0.225, 1e-5);
}

TEST(PictureOps, MatteIsLinearInsideItsRangeAndLogisticOtherwise) {
    using V = std::vector<float>;
    using B = std::vector<std::uint8_t>;
    // Values slightly past the ends, 1.005 and -0.01, still count as linear and are clamped; 0.5
    // gives 127.5, which rounds to 128.
    EXPECT_EQ(matte_to_alpha(V{0.0f, 0.5f, 1.0f, 1.005f, -0.01f}), (B{0, 128, 255, 255, 0}));
    // One value outside switches the whole matte.
    const B logistic{128, 186, 0, 255, 126};
    // Here 0 maps to 128 and 1 to 186, where the linear way would give 0 and 255.
    EXPECT_EQ(matte_to_alpha(V{0.0f, 1.0f, -20.0f, 1.02f * 20, -0.02f}), logistic);
    // The 0.5 tells which way was taken: 159 is logistic, 128 would be linear. So -0.02, 1.02 and
    // NaN each switch the matte, and the NaN itself becomes 0.
    EXPECT_EQ(matte_to_alpha(V{0.5f, -0.02f}), (B{159, 126}));
    EXPECT_EQ(matte_to_alpha(V{0.5f, 1.02f}), (B{159, 187}));
    EXPECT_EQ(matte_to_alpha(V{0.5f, NAN}), (B{159, 0}));
}

TEST(PictureOps, DepthStretchesOverFiniteValuesAndMarksTheRest) {
    using V = std::vector<float>;
    using B = std::vector<std::uint8_t>;
    // The range is 2 to 4, taken without the NaN and the infinity, so 3 lands on 127.5 and rounds
    // to 128.
    EXPECT_EQ(depth_to_gray(V{2.0f, 4.0f, 3.0f, NAN, INFINITY}), (B{0, 255, 128, 0, 0}));
    // Equal values leave no range to divide by, so the middle grey stands in.
    EXPECT_EQ(depth_to_gray(V{5.0f, 5.0f}), (B{128, 128}));
    // With no finite value at all even the NaN gets 128, unlike the 0 it gets beside finite ones.
    EXPECT_EQ(depth_to_gray(V{NAN, -INFINITY}), (B{128, 128}));
}

TEST(PictureOps, TheLargestSquareFloatOutputIsTheResult) {
    // A shape carries only a float flag and an element count, so square means that the count has a
    // whole root: 1024 * 512 = 524288 has none. A count of zero does not qualify either.
    const OutputShape small{true, 256 * 256};
    const OutputShape large{true, 1024 * 1024};
    const OutputShape oblong{true, 1024 * 512};
    const OutputShape ints{false, 2048 * 2048};
    const OutputShape empty{true, 0};
    const struct {
        std::vector<OutputShape> outputs;
        // The index of the chosen output; between equal sizes the first wins, and no fitting
        // output gives an empty optional.
        std::optional<std::size_t> pick;
    } cases[] = {
        {{small, large}, 1}, {{large, small}, 0}, {{oblong, small}, 1}, {{ints, small}, 1},
        {{small, small}, 0}, {{oblong}, std::nullopt}, {{empty}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_square_output(c.outputs), c.pick);
}

double sigmoid(double v) { return 1.0 / (1.0 + std::exp(-v)); }
// The red channel as the model sees it, with the mean and deviation of the tensor test; red 200
// gives about 1.307.
double red_normal(int r) { return (r / 255.0 - 0.485) / 0.229; }

class ImageRuns : public ::testing::Test {
protected:
    ImageTaskEnv env;
    ImageRoot root;
};

// A picture of the model's own side: no resize on either way, so every
// alpha is the formula's; the colours are left as they were.
TEST_F(ImageRuns, BackgroundRemovalPutsTheMatteIntoAlphaLinearOrLogistic) {
    root.install("sig", "matte-sigmoid");  // 0.75 · R + 0.25 through the logistic function: within 0..1
    root.install("log", "matte-logits");   // 3 · R − 0.5: logits
    // The input's alpha follows y alone while the matte follows red, so an alpha passed through
    // unchanged would show.
    const Picture input = picture_of(1024, 1024, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>((x + y) % 256), static_cast<std::uint8_t>(x % 256), 7,
                    static_cast<std::uint8_t>(y % 256)};
    });
    const std::string png = b64(png_of(input));
    const struct {
        const char* id;
        std::function<double(int)> alpha;
    } cases[] = {
        {"sig", [](int r) { return 255.0 * sigmoid(0.75 * red_normal(r) + 0.25); }},
        {"log", [](int r) { return 255.0 / (1.0 + std::exp(-(3.0 * red_normal(r) - 0.5))); }},
    };
    for (const auto& c : cases) {
        auto result = bg_remove(env, BgRemoveArgs{c.id, png});
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->w, 1024u);
        EXPECT_EQ(result->h, 1024u);
        EXPECT_EQ(result->on, "процессор");
        const Picture out = stored_picture(root, *result);
        ASSERT_EQ(out.width, 1024u);
        // The reds at these points are 0, 105, 203, 231 and 255, which spreads the checks over the
        // whole input range.
        for (const auto& [x, y] : {std::pair{0u, 0u}, {5u, 100u}, {200u, 3u}, {1023u, 1000u}, {511u, 512u}}) {
            const Rgba in = pixel(input, x, y);
            const Rgba got = pixel(out, x, y);
            // Both alphas are set to 0 here so that only the colours are compared; alpha has its
            // own check with a tolerance.
            EXPECT_EQ((Rgba{got.r, got.g, got.b, 0}), (Rgba{in.r, in.g, in.b, 0})) << x << "," << y;
            // Half a step allows for rounding to a byte, and the small rest for float arithmetic
            // in the model against doubles here.
            EXPECT_NEAR(got.a, c.alpha(in.r), 0.5 + 1e-3) << c.id << " at " << x << "," << y;
        }
    }
}

TEST_F(ImageRuns, TheMatteIsResizedToThePictureAndEqualResultsShareOneFile) {
    root.install("sig", "matte-sigmoid");
    // For red 200 this is about 197.3, so the stored alpha is 197.
    const double alpha = 255.0 * sigmoid(0.75 * red_normal(200) + 0.25);
    for (const auto& [w, h] : {std::pair{1u, 1u}, {300u, 17u}}) {
        // One flat colour makes a flat matte, so resizing it to either size cannot change the
        // expected alpha.
        const Picture input = picture_of(w, h, [](std::uint32_t, std::uint32_t) { return Rgba{200, 1, 2, 0}; });
        auto result = bg_remove(env, BgRemoveArgs{"sig", "data:image/png;base64," + b64(png_of(input))});
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(std::pair(result->w, result->h), std::pair(w, h));
        const Picture out = stored_picture(root, *result);
        ASSERT_EQ(out.rgba.size(), input.rgba.size());
        // The colours of a wholly transparent input stay; the alpha is the matte's.
        EXPECT_EQ(pixel(out, w - 1, h - 1), (Rgba{200, 1, 2, static_cast<std::uint8_t>(std::lround(alpha))}));
        EXPECT_TRUE(result->src.ends_with(".png"));
        // The file name is 16 characters followed by the four of ".png".
        EXPECT_EQ(result->src.size(), 16u + 4u);

        // The same picture comes in as bare base64 this time, and the equal result has to get the
        // same name.
        auto again = bg_remove(env, BgRemoveArgs{"sig", b64(png_of(input))});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->src, result->src);
    }
    // Four runs on two different pictures leave two files.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.media()), fs::directory_iterator{}), 2);
}

TEST_F(ImageRuns, DepthIsStretchedOverTheFiniteValuesAndNaNIsBlack) {
    root.install(std::string(kDepthModelId), "depth-affine");  // 2 · R + 1, not a number at (20, 10) and (400, 300)
    // Red takes every value from 0 to 255 over the picture, which fixes the ends of the depth
    // range used below.
    const Picture input = picture_of(518, 518, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>((x * 7 + y) % 256), 9, 9, 100};
    });
    auto result = depth_map(env, DepthMapArgs{b64(png_of(input))});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->on, "процессор");
    const Picture out = stored_picture(root, *result);
    ASSERT_EQ(out.width, 518u);
    // The finite values span R from 0 to 255.
    const double low = 2.0 * red_normal(0) + 1.0;
    const double high = 2.0 * red_normal(255) + 1.0;
    for (const auto& [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {36u, 5u}, {517u, 517u}, {100u, 250u}}) {
        const Rgba got = pixel(out, x, y);
        // The model's factor and offset cancel out, so the expected grey is the input's red: at
        // (36, 5) that is (252 + 5) % 256 = 1.
        const double want = ((2.0 * red_normal(pixel(input, x, y).r) + 1.0) - low) * 255.0 / (high - low);
        EXPECT_NEAR(got.r, want, 0.5 + 1e-3) << x << "," << y;
        // Green and blue repeat red, and the result is opaque although the input's alpha was 100.
        EXPECT_EQ((Rgba{got.g, got.b, got.a, 0}), (Rgba{got.r, got.r, 255, 0}));
    }
    EXPECT_EQ(pixel(out, 20, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 400, 300), (Rgba{0, 0, 0, 255}));

    // A flat picture gives a flat depth: every pixel 128.
    const Picture flat = picture_of(30, 20, [](std::uint32_t, std::uint32_t) { return Rgba{50, 50, 50, 255}; });
    auto grey = depth_map(env, DepthMapArgs{b64(png_of(flat))});
    ASSERT_TRUE(grey) << grey.error().message;
    const Picture flat_out = stored_picture(root, *grey);
    EXPECT_EQ(pixel(flat_out, 0, 0), (Rgba{128, 128, 128, 255}));
    EXPECT_EQ(pixel(flat_out, 29, 19), (Rgba{128, 128, 128, 255}));
}

// Each failure is one text, and nothing is stored.
TEST_F(ImageRuns, FailuresAnswerTheirTextsAndStoreNothing) {
    root.install("sig", "matte-sigmoid");
    root.install("zero", "zero-sized");
    root.install("rank", "wrong-rank");
    root.install("none", "no-input");
    root.install_files("partial", "", runtime_files().x64);
    // Only the runtime library was put into this folder. Adding model.onnx to the entry makes the
    // catalogue list a file that the folder lacks, and add() replaces the entry with the same id.
    auto partial = *models::model_entry("partial");
    partial.label = "Частичная";
    partial.assets.push_back(model_asset());
    root.add(partial);
    const std::string png = b64(png_of(random_picture(8, 8, 2)));
    const struct {
        std::string id;
        std::string png;
        std::string error;  // the whole text, or its start when it ends with "…"
    } cases[] = {
        {"nobody", png, "неизвестная модель: nobody"},
        {"partial", png, "«Частичная» не установлена целиком — Настройки → ИИ → Модели"},
        {"sig", "@@@", "картинка не разобралась из base64: …"},
        {"zero", png, "модель не вернула матту"},
        {"rank", png, "модель отказала: …"},
        {"none", png, "у модели нет входа"},
    };
    for (const auto& c : cases) {
        auto result = bg_remove(env, BgRemoveArgs{c.id, c.png});
        ASSERT_FALSE(result) << c.id;
        const std::string& text = result.error().message;
        if (c.error.ends_with("…")) {
            // The ellipsis takes several bytes in UTF-8, so its length is taken from the string
            // and not counted as one.
            const std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
            EXPECT_TRUE(text.starts_with(start) && text.size() > start.size()) << text;
        } else {
            EXPECT_EQ(text, c.error);
        }
    }
    // The depth task takes no model id from the caller, so its fixed model, not installed in this
    // test, is the one named.
    EXPECT_EQ(depth_map(env, DepthMapArgs{png}).error().message, "неизвестная модель: depth-anything-v2-small");
    // The media folder may be absent or present but empty; either means that nothing was stored.
    EXPECT_FALSE(fs::exists(root.media()) && !fs::is_empty(root.media()));

    // This comes last because it takes the storage root away, which the cases above need to find
    // their models.
    storage::storage_env().settings_dir = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(bg_remove(env, BgRemoveArgs{"sig", png}).error().message, "storage root not set");
}

}  // namespace
}  // namespace qn::ai
