#pragma once
#include <cstdint>
#include <string>

namespace qn::gpuexport {

// How a source's pixels come: RGBA, or planar 4:2:0 that the render loop
// converts with `full` and `matrix` (which a clip decoder only keeps).
struct DecodeMode {
    bool yuv = false;
    bool full = false;
    std::uint32_t matrix = 0;
    friend bool operator==(const DecodeMode&, const DecodeMode&) = default;
};

// What ffprobe says of the first picture stream; empty texts when it says nothing.
struct StreamColors {
    std::string pix_fmt;
    std::string color_space;
    std::string color_range;
};

}  // namespace qn::gpuexport
