#pragma once
// Pictures for a package that names them PNG: bytes of any type libvips can
// read (WebP, BMP, SVG, TIFF, …) become a PNG file.
#include <optional>
#include <string>
#include <string_view>

namespace qn::ai {

// libvips, started once for the process with its operation cache off;
// false when it could not start.
bool vips_ready();

// "\x89PNG\r\n\x1a\n" at the start.
bool is_png(std::string_view bytes);

// The picture as PNG bytes; none when it cannot be decoded.
std::optional<std::string> encode_as_png(std::string_view bytes);

}  // namespace qn::ai
