// The capture and the pointer against a real X server of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "desktop/pick.h"
#include "desktop/shot.h"
#include "png_pixels.h"
#include "private_x.h"

namespace qn::desktop {
namespace {

using namespace std::chrono_literals;

// The colour 0xRRGGBB a test window has at (x, y), so that a shifted or mirrored picture shows up
// as wrong values. At (123, 45) red is 861 % 256 = 0x5d and green is 225 = 0xe1, which gives
// 0x5de140. The constant blue of 0x40 keeps every pixel above the dark limit, so a correct shot is
// never refused as black.
std::uint32_t pattern(int x, int y) {
    return (static_cast<std::uint32_t>(x * 7 % 256) << 16) | (static_cast<std::uint32_t>(y * 5 % 256) << 8) | 0x40;
}
std::uint32_t red(int, int) { return 0xff0000; }
std::uint32_t green(int, int) { return 0x00ff00; }
std::uint32_t black(int, int) { return 0; }

// The RGBA bytes of a PNG file.
std::string rgba_of(const std::string& png, int& width, int& height) {
    auto decoded = testing::decode_png(png);
    width = decoded.width;
    height = decoded.height;
    return decoded.bytes;
}

std::uint32_t rgb_at(const std::string& rgba, int width, int x, int y) {
    // Four bytes per pixel, rows without padding: in a picture 200 wide, (57, 93) starts at (93 *
    // 200 + 57) * 4 = 74628. Nothing checks the range, so callers assert the picture's size first.
    const auto* p = reinterpret_cast<const unsigned char*>(rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4);
    EXPECT_EQ(p[3], 255);
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

void xdotool(const std::string& args) {
    // ASSERT needs a function returning void and leaves only this helper: the calling test is
    // marked as failed but runs on. std::system returns once the command has ended, so commands
    // take effect in the order written.
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

class RealDisplay : public ::testing::Test {
protected:
    // One server serves all tests of this suite. Windows, pointer place and held keys therefore
    // outlive a test, and each test has to put back what it changed.
    static void SetUpTestSuite() { x_ = new testing::PrivateX(640, 480); }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    static testing::PrivateX* x_;
};

testing::PrivateX* RealDisplay::x_ = nullptr;

TEST_F(RealDisplay, ShotsAWindowAtItsSizeWithItsPixels) {
    const auto id = x_->window(30, 40, 200, 120, pattern);
    auto capture = platform::open_window_capture();
    ASSERT_TRUE(capture) << capture.error().message;
    // The first star unwraps the result, the second the pointer it holds.
    auto shot = capture_main_window(**capture, id);
    ASSERT_TRUE(shot) << shot.error().message;
    int width = 0, height = 0;
    const std::string rgba = rgba_of(shot->png, width, height);
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 120);
    // Three corners and an inner point. The last column and row, 199 and 119, would expose a
    // picture cut short or rows of the wrong length.
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {57, 93}, {199, 119}}) {
        EXPECT_EQ(rgb_at(rgba, width, x, y), pattern(x, y)) << x << "," << y;
    }
    xcb_destroy_window(x_->connection(), id);
    x_->sync();
}

TEST_F(RealDisplay, AWindowItCannotReadComesFromTheScreen) {
    // Partly off the screen the window's own picture is refused; the screen
    // copy holds what is visible and black beyond the edge.
    const auto id = x_->window(-20, 10, 100, 50, pattern);
    auto capture = platform::open_window_capture();
    ASSERT_TRUE(capture);
    // Makes sure that the window's own picture really is refused. Without this the checks below
    // could pass without the fallback ever running.
    EXPECT_FALSE(window_capture(**capture, id));
    auto shot = capture_main_window(**capture, id);
    ASSERT_TRUE(shot) << shot.error().message;
    int width = 0, height = 0;
    const std::string rgba = rgba_of(shot->png, width, height);
    ASSERT_EQ(width, 100);
    // Column 5 would be screen column -15, so it is black, yet still opaque, as rgb_at checks.
    // Column 20 is the first visible one.
    EXPECT_EQ(rgb_at(rgba, width, 5, 5), 0U);
    EXPECT_EQ(rgb_at(rgba, width, 20, 5), pattern(20, 5));
    EXPECT_EQ(rgb_at(rgba, width, 99, 49), pattern(99, 49));
    xcb_destroy_window(x_->connection(), id);

    // Black in its own picture and on the screen as well, so both attempts give a black frame and
    // no picture is left to return.
    const auto dark = x_->window(10, 10, 100, 50, black);
    auto refused = capture_main_window(**capture, dark);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "окно вернуло чёрный кадр");
    xcb_destroy_window(x_->connection(), dark);
    x_->sync();
}

TEST_F(RealDisplay, FindsTheBlenderWindowByItsClass) {
    auto capture = platform::open_window_capture();
    ASSERT_TRUE(capture);
    // The class fits and a height of 300 is just enough, but a width of 300 is below the 400
    // required.
    const auto small = x_->window(0, 0, 300, 300, red, "Blender");
    auto none = find_blender_window(**capture);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "окно Blender не найдено");

    // The small window stays open, so the search has to pass over it and return the size of this
    // one.
    const auto big = x_->window(100, 100, 420, 320, green, "Blender");
    auto shot = find_blender_window(**capture);
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_EQ(shot->width, 420U);
    EXPECT_EQ(shot->height, 320U);
    xcb_destroy_window(x_->connection(), small);
    xcb_destroy_window(x_->connection(), big);
    x_->sync();
}

TEST(RealBlender, ItsWindowIsFoundAndShot) {
    testing::PrivateX x(1024, 768);
    const pid_t blender = testing::PrivateX::spawn({"blender", "--factory-startup"});
    auto capture = platform::open_window_capture();
    ASSERT_TRUE(capture);
    // Starts as an error so that the loop runs at all. It ends at the first success, and otherwise
    // keeps the last error for the message below.
    base::Result<ShotPng> shot = base::fail("not tried");
    // Blender opens its window within seconds; a minute is the bound.
    for (int i = 0; i < 600 && !shot; ++i) {
        shot = find_blender_window(**capture);
        if (!shot) std::this_thread::sleep_for(100ms);
    }
    // Ended before the assertion, which would leave the test and the process running.
    testing::PrivateX::end(blender);
    ASSERT_TRUE(shot) << shot.error().message;
    EXPECT_GE(shot->width, 400U);
    EXPECT_GE(shot->height, 300U);
}

TEST_F(RealDisplay, ThePointerReadsPlaceButtonsKeysAndPixels) {
    // Covers the whole 640 × 480 screen, so window and screen coordinates are the same and every
    // pixel is known.
    const auto id = x_->window(0, 0, 640, 480, pattern);
    auto pointer = platform::open_screen_pointer();
    ASSERT_TRUE(pointer) << pointer.error().message;
    xdotool("mousemove 123 45");
    auto place = (*pointer)->pointer();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, 123);
    EXPECT_EQ(place->y, 45);
    EXPECT_FALSE(place->left);
    EXPECT_EQ((*pointer)->pixel(123, 45), pattern(123, 45));
    // Valid columns are 0 to 639. Both neighbours of that range must give no colour rather than an
    // error or a stray value.
    EXPECT_EQ((*pointer)->pixel(-1, 0), std::nullopt);
    EXPECT_EQ((*pointer)->pixel(640, 0), std::nullopt);

    xdotool("mousedown 1");
    EXPECT_TRUE((*pointer)->pointer()->left);
    // Releases the left button before pressing the right one, so the two never overlap.
    xdotool("mouseup 1 mousedown 3");
    EXPECT_TRUE((*pointer)->pointer()->right);
    xdotool("mouseup 3");
    // Each key is held while the state is read and released before the next, so the two other
    // flags must be false each time.
    for (const char* key : {"Escape", "Return", "space"}) {
        xdotool(std::string("keydown ") + key);
        const auto keys = (*pointer)->keys();
        EXPECT_EQ(keys.escape, std::string(key) == "Escape") << key;
        EXPECT_EQ(keys.enter, std::string(key) == "Return") << key;
        EXPECT_EQ(keys.space, std::string(key) == "space") << key;
        xdotool(std::string("keyup ") + key);
    }
    xcb_destroy_window(x_->connection(), id);
    x_->sync();
}

TEST_F(RealDisplay, APickFollowsTheScreenAndWaitsForANewPress) {
    const auto left = x_->window(0, 0, 320, 480, red);
    const auto right = x_->window(320, 0, 320, 480, green);
    // The button is already down when the picker starts. This press must not count as a pick.
    xdotool("mousemove 10 10 mousedown 1");
    auto pointer = platform::open_screen_pointer();
    ASSERT_TRUE(pointer);
    std::mutex mutex;
    std::vector<std::string> events;
    // The pick blocks until it ends, so it runs on a thread of its own while this one moves the
    // pointer. Both touch `events`, hence the mutex.
    auto picking = std::async(std::launch::async, [&] {
        return pick_screen_color(
            **pointer,
            [&](int, int, const std::string& hex) {
                std::lock_guard lock(mutex);
                events.push_back(hex);
            },
            PickClock::real());
    });
    // Waits up to 500 × 10 ms, about five seconds, for at least n events. The inner block frees
    // the mutex before sleeping, or the picker could hardly add an event.
    auto seen = [&](std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (events.size() >= n) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(seen(1));
    xdotool("mousemove 20 20");  // the same colour: no event
    xdotool("mousemove 400 20");
    ASSERT_TRUE(seen(2));
    EXPECT_EQ(picking.wait_for(100ms), std::future_status::timeout) << "the held button never picks";
    xdotool("mouseup 1");
    // The picker polls, so the release must last long enough to be seen. Otherwise both presses
    // would look like one held button.
    std::this_thread::sleep_for(100ms);
    xdotool("mousedown 1");
    ASSERT_EQ(picking.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(picking.get(), "#00ff00");
    xdotool("mouseup 1");
    // Needs no lock: get() has returned, so the picker's thread is done. Exactly two entries also
    // prove that the move to (20, 20) reported nothing.
    EXPECT_EQ(events, (std::vector<std::string>{"#ff0000", "#00ff00"}));

    xdotool("mousemove 10 10");
    auto cancelled = std::async(std::launch::async, [&] { return pick_screen_color(**pointer, [](int, int, const std::string&) {}, PickClock::real()); });
    std::this_thread::sleep_for(60ms);
    // Held, as the picker reads the keys' state at each poll.
    xdotool("keydown Escape");
    // The outcome is kept and the key released before asserting, as a failed assertion would leave
    // Escape held down on the shared display.
    const auto ended = cancelled.wait_for(5s);
    xdotool("keyup Escape");
    ASSERT_EQ(ended, std::future_status::ready);
    EXPECT_EQ(cancelled.get(), std::nullopt);
    xcb_destroy_window(x_->connection(), left);
    xcb_destroy_window(x_->connection(), right);
    x_->sync();
}

}  // namespace
}  // namespace qn::desktop
