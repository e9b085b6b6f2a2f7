#pragma once
// The default window icon, drawn at start: 32 x 32 straight RGBA.
#include <cstdint>
#include <vector>

namespace qn::config {

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

WindowIcon default_window_icon();

}  // namespace qn::config
