#pragma once
// Window shots: the program's main window (with a copy of the screen where
// the window's own picture fails or is black) and a running Blender's
// window, as opaque PNG files. Every step blocks its thread; run them on the
// blocking pool with a capture opened there.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/error.h"
#include "base/fields.h"
#include "platform/window_capture.h"

namespace qn::desktop {

struct ShotPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string png;
};

// The commands' answer.
struct ShotImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string b64;
    std::string how = "window";
    static constexpr auto fields =
        std::tuple{base::field("width", &ShotImage::width), base::field("height", &ShotImage::height),
                   base::field("b64", &ShotImage::b64), base::field("how", &ShotImage::how)};
};

inline constexpr std::string_view no_main_window = "окна нет";
inline constexpr std::string_view no_blender_window = "окно Blender не найдено";
inline constexpr std::string_view no_screen_context = "нет контекста экрана";
inline constexpr std::string_view shot_not_started = "снимок не запустился: ";

// Width and height of a window's picture: each below 2 becomes 1.
std::pair<std::uint32_t, std::uint32_t> window_size(const platform::ScreenRect& rect);

// Fewer than 4 bytes, or at least 99 % of the samples (every 16th pixel)
// with blue, green and red all below 9.
bool frame_is_black(std::string_view pixels);

// The picture as an RGBA PNG with alpha 255, fast compression, adaptive filters.
base::Result<ShotPng> shot_png(std::uint32_t width, std::uint32_t height, std::string_view pixels);

// The window's own picture at its size.
base::Result<platform::WindowPixels> window_capture(platform::WindowCapture& capture, platform::WindowId window);

// The main window, or what the screen shows where it lies when its own
// picture fails or is black.
base::Result<ShotPng> capture_main_window(platform::WindowCapture& capture, platform::WindowId window);

// A viewable top-level window of class "Blender", at least 400 × 300.
bool match_blender_window(const platform::TopWindow& window);

// The topmost Blender window; no screen copy stands in for it.
base::Result<ShotPng> find_blender_window(platform::WindowCapture& capture);

// A picture the web view took of itself: black refused, then encoded.
base::Result<ShotPng> snapshot_png(const platform::WindowPixels& pixels);

ShotImage shot_image(const ShotPng& shot);

}  // namespace qn::desktop
