#pragma once
// The screen colour picker: follows the pointer over the whole screen,
// reports each new colour under it, and answers the colour the user picks
// (a new left click, Enter or Space), or nothing on Escape, the right button
// or after two minutes. The click that started it never picks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen_pointer.h"

namespace qn::desktop {

inline constexpr std::chrono::seconds pick_limit{120};
inline constexpr std::chrono::milliseconds pick_poll{20};
inline constexpr std::string_view screen_color_event = "qn-screen-color";

struct PickClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    static PickClock real();
};

// A colour moved under the pointer: its place and "#rrggbb".
using ColorSink = std::function<void(int x, int y, const std::string& hex)>;

// "#rrggbb" in lower case for 0xRRGGBB.
std::string color_hex(std::uint32_t rgb);

// The JSON payload of the live colour event: {x, y, hex}.
std::string screen_color_payload(int x, int y, const std::string& hex);

std::optional<std::string> pick_screen_color(platform::ScreenPointer& pointer, const ColorSink& report,
                                             const PickClock& clock);

}  // namespace qn::desktop
