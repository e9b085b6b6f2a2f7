#pragma once
// Pictures for a package that names them PNG: bytes of any type libvips can
// read (WebP, BMP, SVG, TIFF, …) become a PNG file.
#include <optional>
#include <string>
#include <string_view>

namespace qn::ai {

// "\x89PNG\r\n\x1a\n" at the start.
bool is_png(std::string_view bytes);

// The picture as PNG bytes; none when it cannot be decoded.
std::optional<std::string> encode_as_png(std::string_view bytes);

struct PictureSize {
    int width = 0;
    int height = 0;
};
// The sides of a picture of any type libvips can read, from its header
// alone; none when it is no picture.
std::optional<PictureSize> picture_size(std::string_view bytes);

}  // namespace qn::ai
