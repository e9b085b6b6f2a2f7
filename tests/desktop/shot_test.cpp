/*
 * Checks the screenshot code without a display: the rule for black frames, the size clamp, PNG
 * encoding, the base64 answer, and the choice between a window's own picture and a copy of the
 * screen. The capture tests run against a fake whose public fields are the scripted answers and
 * whose vectors log what was asked of it. A test sets the fields first, makes the call, then reads
 * the picture or error together with those logs. The fake's two pictures differ in their red
 * value, so one decoded pixel tells which source was used.
 */
#include "desktop/shot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "png_pixels.h"

namespace qn::desktop {
namespace {

using platform::ScreenRect;
using platform::TopWindow;
using platform::WindowPixels;

// `count` pixels of one colour (blue, green, red, fourth byte).
std::string pixels(std::size_t count, unsigned char b, unsigned char g, unsigned char r, unsigned char x = 0) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(b));
        out.push_back(static_cast<char>(g));
        out.push_back(static_cast<char>(r));
        out.push_back(static_cast<char>(x));
    }
    return out;
}

// 100 samples (1600 pixels) of which the first `bright` are not dark.
std::string with_bright_samples(std::size_t bright) {
    std::string out = pixels(1600, 0, 0, 0);
    // A sample is the first of every 16 pixels, 64 bytes apart, and + 2 picks its red byte. The
    // value 9 is the lowest that counts as bright, as the table below has 8 as dark. With `bright`
    // = 2, bytes 2 and 66 are set. `bright` must not exceed 100, or the index leaves the 6400
    // bytes.
    for (std::size_t i = 0; i < bright; ++i) out[i * 64 + 2] = 9;
    return out;
}

TEST(FrameIsBlack, FollowsTheSampleRule) {
    struct Case {
        const char* what;
        std::string bytes;
        bool black;
    };
    std::string first_bright = pixels(16, 0, 0, 0);
    first_bright[0] = 20;
    std::string late_bright = pixels(16, 0, 0, 0);
    // Byte 60 is the blue of pixel 15. Sixteen pixels hold one sample, pixel 0, so this brightness
    // must go unnoticed.
    late_bright[4 * 15] = static_cast<char>(255);  // not a sample
    // The last two rows pin the threshold: one bright sample in 100 still counts as black, two do
    // not. Sixteen pixels have a single sample, so there one bright pixel is already the whole
    // picture. Input shorter than one pixel has no sample and counts as black, even with all its
    // bits set.
    const std::vector<Case> cases = {
        {"no bytes", "", true},
        {"three bytes", std::string(3, '\xff'), true},
        {"all dark at 8", pixels(64, 8, 8, 8, 255), true},
        {"one channel at 9", pixels(64, 8, 9, 8), false},
        {"white", pixels(64, 255, 255, 255), false},
        {"sixteen pixels, the first bright", first_bright, false},
        {"sixteen pixels, only an unsampled one bright", late_bright, true},
        {"one bright sample in a hundred", with_bright_samples(1), true},
        {"two bright samples in a hundred", with_bright_samples(2), false},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_is_black(c.bytes), c.black) << c.what;
}

TEST(WindowSize, SidesBelowTwoBecomeOne) {
    // Zero and negative sides both give 1, so the unsigned result cannot wrap: -5 must not turn
    // into a huge height.
    EXPECT_EQ(window_size(ScreenRect{0, 0, 0, -5}), std::make_pair(1U, 1U));
    EXPECT_EQ(window_size(ScreenRect{0, 0, 1, 2}), std::make_pair(1U, 2U));
    EXPECT_EQ(window_size(ScreenRect{3, 4, 640, 480}), std::make_pair(640U, 480U));
}

using testing::decode_png;

TEST(ShotPng, DecodesToTheSamePixelsWithFullAlpha) {
    // 3 × 2, every pixel another colour, fourth bytes all over the place.
    std::string bgrx;
    std::string rgba;
    for (int i = 0; i < 6; ++i) {
        const auto b = static_cast<char>(10 * i), g = static_cast<char>(100 + i), r = static_cast<char>(250 - i);
        // Input is blue, green, red, and the expected output red, green, blue with the fourth byte
        // replaced by 255. For i = 1 that is 10, 101, 249, 40 going in and 249, 101, 10, 255
        // coming out.
        bgrx += {b, g, r, static_cast<char>(i * 40)};
        rgba += {r, g, b, static_cast<char>(0xff)};
    }
    auto shot = shot_png(3, 2, bgrx);
    ASSERT_TRUE(shot) << shot.error().message;
    // The PNG signature starts with a non-text byte, so the letters are at offset 1.
    EXPECT_EQ(shot->png.substr(1, 3), "PNG");
    const auto decoded = decode_png(shot->png);
    EXPECT_EQ(decoded.width, 3);
    EXPECT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.bands, 4);
    EXPECT_EQ(decoded.bytes, rgba);
}

TEST(ShotPng, RefusesBytesThatDoNotFillThePicture) {
    // Three pixels are 12 bytes, while 2 × 2 needs 16. The encoder has to refuse rather than read
    // past the end.
    auto shot = shot_png(2, 2, pixels(3, 1, 2, 3));
    ASSERT_FALSE(shot);
    EXPECT_TRUE(shot.error().message.starts_with("не собрался PNG: ")) << shot.error().message;
}

TEST(ShotImage, AnswersBase64AndWindow) {
    // The bytes are no real PNG, which shows that they are passed on without being parsed.
    const ShotImage image = shot_image(ShotPng{4, 5, "png bytes"});
    EXPECT_EQ(image.width, 4U);
    EXPECT_EQ(image.height, 5U);
    EXPECT_EQ(base::base64::decode(image.b64).value(), "png bytes");
    EXPECT_EQ(image.how, "window");
}

// A desktop of scripted answers.
class FakeCapture : public platform::WindowCapture {
public:
    // The default answers succeed and agree on 4 × 4. Red is 50 in the window's own picture and
    // 250 in the screen copy, and neither is dark.
    base::Result<ScreenRect> rect = ScreenRect{10, 20, 4, 4};
    base::Result<WindowPixels> own = WindowPixels{4, 4, pixels(16, 200, 100, 50)};
    base::Result<WindowPixels> screen = WindowPixels{4, 4, pixels(16, 1, 2, 250)};
    std::vector<TopWindow> windows;
    std::vector<platform::WindowId> captured;
    std::vector<ScreenRect> screen_areas;

    base::Result<ScreenRect> window_rect(platform::WindowId) override { return rect; }
    base::Result<WindowPixels> window_pixels(platform::WindowId window, std::uint32_t width,
                                             std::uint32_t height) override {
        captured.push_back(window);
        // A scripted error has no size to compare with. Otherwise the caller must ask for exactly
        // the size of the scripted picture. The call is logged above in both cases.
        if (own) {
            EXPECT_EQ(width, own->width);
            EXPECT_EQ(height, own->height);
        }
        return own;
    }
    base::Result<WindowPixels> screen_pixels(const ScreenRect& area) override {
        // Logged before answering, so an empty list proves that the screen was never read, not
        // even in vain.
        screen_areas.push_back(area);
        return screen;
    }
    std::vector<TopWindow> top_windows() override { return windows; }
};

// The red of the PNG's first pixel.
int first_red(const ShotPng& shot) { return static_cast<unsigned char>(decode_png(shot.png).bytes[0]); }

TEST(CaptureMainWindow, TakesTheWindowsOwnPicture) {
    FakeCapture capture;
    auto shot = capture_main_window(capture, 7);
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(first_red(*shot), 50);
    EXPECT_TRUE(capture.screen_areas.empty());
}

TEST(CaptureMainWindow, FallsBackToTheScreenWhereTheWindowIs) {
    // Two things lead to the screen copy: the window's picture fails, or it arrives but is black.
    for (bool own_fails : {false, true}) {
        FakeCapture capture;
        if (own_fails) {
            capture.own = base::fail("BadMatch");
        } else {
            capture.own = WindowPixels{4, 4, pixels(16, 0, 0, 0)};
        }
        auto shot = capture_main_window(capture, 7);
        ASSERT_TRUE(shot) << shot.error().message;
        EXPECT_EQ(first_red(*shot), 250) << own_fails;
        // Must stop the test here if it fails, as the next lines index the first element.
        ASSERT_EQ(capture.screen_areas.size(), 1U);
        EXPECT_EQ(capture.screen_areas[0].x, 10);
        EXPECT_EQ(capture.screen_areas[0].y, 20);
        EXPECT_EQ(capture.screen_areas[0].width, 4);
    }
}

TEST(CaptureMainWindow, AnswersEachFailureInItsWords) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one changes a fresh FakeCapture, so no case inherits the answers of another.
        void (*arrange)(FakeCapture&);
        std::string text;
    };
    const std::vector<Case> cases = {
        {"black on screen too",
         [](FakeCapture& c) {
             c.own = WindowPixels{4, 4, pixels(16, 0, 0, 0)};
             c.screen = WindowPixels{4, 4, pixels(16, 0, 0, 0)};
         },
         "окно вернуло чёрный кадр"},
        {"screen refuses",
         [](FakeCapture& c) {
             c.own = base::fail("BadMatch");
             c.screen = base::fail("BadMatch");
         },
         "экран не отдал картинку"},
        {"rectangle unreadable", [](FakeCapture& c) { c.rect = base::fail("BadWindow (X error 3)"); },
         "размер окна: BadWindow (X error 3)"},
    };
    for (const auto& c : cases) {
        FakeCapture capture;
        c.arrange(capture);
        auto shot = capture_main_window(capture, 7);
        ASSERT_FALSE(shot) << c.what;
        EXPECT_EQ(shot.error().message, c.text) << c.what;
    }
}

TopWindow top(platform::WindowId id, std::string class_name, int width, int height, bool viewable = true) {
    return TopWindow{id, std::move(class_name), viewable, ScreenRect{0, 0, width, height}};
}

TEST(BlenderWindow, TakesTheFirstWindowThatPassesTheRule) {
    FakeCapture capture;
    // Windows 1 to 5 each break one condition: width 399 is below 400, height 299 is below 300,
    // the class differs in case, the window is not viewable, the class is another. Window 6 sits
    // exactly on both limits and passes. Window 7 is larger but comes later, so size gives no
    // preference.
    capture.windows = {top(1, "Blender", 399, 600), top(2, "Blender", 800, 299), top(3, "blender", 800, 600),
                       top(4, "Blender", 800, 600, false), top(5, "Firefox", 800, 600),
                       top(6, "Blender", 400, 300), top(7, "Blender", 1920, 1080)};
    auto shot = find_blender_window(capture);
    ASSERT_TRUE(shot) << shot.error().message;
    // Exactly one capture, so the search stops at the first match. The fake also expects a request
    // for 4 × 4, the size from window_rect, not the 400 × 300 in the list.
    EXPECT_EQ(capture.captured, std::vector<platform::WindowId>{6});
}

TEST(BlenderWindow, RefusesWithoutAWindowAndNeverCopiesTheScreen) {
    FakeCapture capture;
    capture.windows = {top(1, "GHOST_WindowClass", 800, 600)};
    auto none = find_blender_window(capture);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "окно Blender не найдено");

    // The same fake goes through all three refusals, and this window list also serves the last
    // one.
    capture.windows = {top(2, "Blender", 800, 600)};
    capture.own = WindowPixels{4, 4, pixels(16, 0, 0, 0)};
    auto black = find_blender_window(capture);
    ASSERT_FALSE(black);
    EXPECT_EQ(black.error().message, "окно вернуло чёрный кадр");

    capture.own = base::fail("BadMatch");
    auto unpainted = find_blender_window(capture);
    ASSERT_FALSE(unpainted);
    EXPECT_EQ(unpainted.error().message, "окно не нарисовало себя");
    // Covers all three calls above. A screen copy could show whatever lies over the window, so
    // this search has no such fallback, unlike capture_main_window.
    EXPECT_TRUE(capture.screen_areas.empty());
}

}  // namespace
}  // namespace qn::desktop
