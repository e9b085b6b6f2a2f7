/*
 * Turns window pixels into opaque PNG files. A capture first reads the window's rectangle, bounds
 * its size, asks for the pixels, refuses a frame that is nearly all black and only then encodes.
 * The main window has a second route through the screen's pixels, while Blender's window and a
 * ready snapshot have none. Pixels travel as four bytes each, blue first, and are reordered just
 * before encoding. Failures come back as messages for the user, and no state is kept between
 * calls.
 */
#include "desktop/shot.h"

#include <algorithm>

#include "base/base64.h"
#include "platform/vips_library.h"

namespace qn::desktop {

namespace {

// The distance in bytes between two samples: 16 pixels of 4 bytes, so 64.
constexpr std::size_t sample_step = 16 * 4;
// Past this many pixels a picture is refused before its memory is asked for.
constexpr std::uint64_t largest_picture = 16384ULL * 16384ULL;

base::Result<void> check_canvas(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits, since two 32-bit sides can overflow 32. A 16384 × 16384
    // picture still passes; at 4 bytes a pixel that is already 1 GiB.
    if (static_cast<std::uint64_t>(width) * height <= largest_picture) return {};
    return base::fail("не вышло завести полотно: " + std::to_string(width) + " × " + std::to_string(height) +
                      " пикселей — слишком большое полотно");
}

// The picture to encode: refused when black.
base::Result<ShotPng> png_unless_black(const platform::WindowPixels& pixels) {
    if (frame_is_black(pixels.bytes)) return base::fail("окно вернуло чёрный кадр");
    return shot_png(pixels.width, pixels.height, pixels.bytes);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> window_size(const platform::ScreenRect& rect) {
    // Zero and negative extents become 1 as well, so the cast to unsigned never wraps and later
    // steps never see an empty side.
    auto side = [](int extent) { return extent < 2 ? 1U : static_cast<std::uint32_t>(extent); };
    return {side(rect.width), side(rect.height)};
}

bool frame_is_black(std::string_view pixels) {
    if (pixels.size() < 4) return true;
    // Rounds up so that the last started group of 16 pixels is sampled too: 16 pixels give 1
    // sample, 17 give 2, the second at byte 64. The size test above keeps the subtraction from
    // wrapping.
    const std::size_t samples = (pixels.size() / 4 - 1) / 16 + 1;
    std::size_t dark = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + i * sample_step);
        if (p[0] < 9 && p[1] < 9 && p[2] < 9) ++dark;
    }
    // With fewer than 100 samples one bright sample is enough to pass: 98 dark of 99 is below
    // 0.99, while 99 dark of 100 counts as black.
    return static_cast<float>(dark) / static_cast<float>(samples) >= 0.99F;
}

base::Result<ShotPng> shot_png(std::uint32_t width, std::uint32_t height, std::string_view pixels) {
    // The loop below reads and writes whole groups of four bytes, so the size must match exactly:
    // 2 × 2 needs 16 bytes.
    if (width == 0 || height == 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4) {
        return base::fail("не собрался PNG: the picture's bytes do not fill " + std::to_string(width) + " × " +
                          std::to_string(height) + " pixels");
    }
    auto loaded = platform::vips();
    if (!loaded) return base::fail("не собрался PNG: " + loaded.error().message);
    const platform::VipsCalls& vips = **loaded;
    // The encoder wants red first, so bytes 0 and 2 swap and the fourth is overwritten: 10, 20,
    // 30, 0 becomes 30, 20, 10, 255.
    std::string rgba(pixels.size(), '\0');
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        rgba[i] = pixels[i + 2];
        rgba[i + 1] = pixels[i + 1];
        rgba[i + 2] = pixels[i];
        rgba[i + 3] = static_cast<char>(0xff);
    }
    // The image refers to this buffer without copying it, so `rgba` must stay alive and unchanged
    // until the image is released.
    VipsImage* image = vips.image_new_from_memory(rgba.data(), rgba.size(), static_cast<int>(width),
                                                  static_cast<int>(height), 4, VIPS_FORMAT_UCHAR);
    if (image == nullptr) return base::fail("не собрался PNG: " + platform::vips_failure(vips));
    void* encoded = nullptr;
    std::size_t length = 0;
    const int failed = vips.pngsave_buffer(image, &encoded, &length, "compression", 1, "filter",
                                          VIPS_FOREIGN_PNG_FILTER_ALL, nullptr);
    g_object_unref(image);
    if (failed != 0 || encoded == nullptr) return base::fail("не собрался PNG: " + platform::vips_failure(vips));
    ShotPng shot{width, height, std::string(static_cast<const char*>(encoded), length)};
    // The encoder allocated this buffer with GLib, so it is freed with g_free, after the copy into
    // the string above.
    g_free(encoded);
    return shot;
}

base::Result<platform::WindowPixels> window_capture(platform::WindowCapture& capture, platform::WindowId window) {
    auto rect = capture.window_rect(window);
    if (!rect) return base::fail("размер окна: " + rect.error().message);
    const auto [width, height] = window_size(*rect);
    // Has to come before the pixels are requested, because the request is what allocates the
    // picture.
    if (auto canvas = check_canvas(width, height); !canvas) return std::unexpected(canvas.error());
    auto pixels = capture.window_pixels(window, width, height);
    if (!pixels) return base::fail("окно не нарисовало себя");
    return pixels;
}

base::Result<ShotPng> capture_main_window(platform::WindowCapture& capture, platform::WindowId window) {
    auto own = window_capture(capture, window);
    // Any failure of the first capture leads on to the screen copy, but a failure to encode a good
    // picture is returned as it is.
    if (own && !frame_is_black(own->bytes)) return shot_png(own->width, own->height, own->bytes);
    // The window's own picture is gone or black: what the screen shows there.
    auto rect = capture.window_rect(window);
    if (!rect) return base::fail("размер окна: " + rect.error().message);
    const auto [width, height] = window_size(*rect);
    if (auto canvas = check_canvas(width, height); !canvas) return std::unexpected(canvas.error());
    // The rectangle was read anew, so the copy follows a window that moved meanwhile. The position
    // is the window's own and the sides are the adjusted ones, at least 1.
    auto screen = capture.screen_pixels(platform::ScreenRect{rect->x, rect->y, static_cast<int>(width),
                                                             static_cast<int>(height)});
    if (!screen) return base::fail("экран не отдал картинку");
    return png_unless_black(*screen);
}

bool match_blender_window(const platform::TopWindow& window) {
    // The rectangle is optional, so its presence is tested before its sides are read.
    return window.viewable && window.class_name == "Blender" && window.rect && window.rect->width >= 400 &&
           window.rect->height >= 300;
}

base::Result<ShotPng> find_blender_window(platform::WindowCapture& capture) {
    const auto windows = capture.top_windows();
    // Takes the first match in the order the list was given, so that order decides between several
    // Blender windows.
    const auto found = std::find_if(windows.begin(), windows.end(), match_blender_window);
    if (found == windows.end()) return base::fail(std::string(no_blender_window));
    auto pixels = window_capture(capture, found->id);
    if (!pixels) return std::unexpected(pixels.error());
    return png_unless_black(*pixels);
}

base::Result<ShotPng> snapshot_png(const platform::WindowPixels& pixels) { return png_unless_black(pixels); }

ShotImage shot_image(const ShotPng& shot) {
    ShotImage image;
    image.width = shot.width;
    image.height = shot.height;
    image.b64 = base::base64::encode(shot.png);
    return image;
}

}  // namespace qn::desktop
