#pragma once
// PNG pictures to and from 8-bit RGBA pixels, through libvips. Palettes
// (with their transparency), grey, grey with alpha and depths below 8 bits
// are expanded; 16-bit samples keep their upper byte. Interlaced pictures
// are read; of an animated one only the first frame.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::ai {

// Rows top to bottom without padding, four bytes a pixel.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A PNG whose header is read and whose pixels are not yet decoded, so that
// a size can be refused before the pixels take memory.
class PngReader {
public:
    // The header: "картинка не разобралась: {error}" when it is unreadable.
    static base::Result<PngReader> open(std::string bytes);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // The pixels: "картинка не прочиталась: {error}" when the data is broken.
    base::Result<Picture> pixels() const;

    struct Source;

private:
    PngReader(std::shared_ptr<Source> source, std::uint32_t width, std::uint32_t height)
        : source_(std::move(source)), width_(width), height_(height) {}

    std::shared_ptr<Source> source_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// The picture as the page sends it: base64, perhaps after a data-URL head
// (only what follows the last comma counts; blanks around it are dropped).
// "картинка не разобралась из base64: {error}" for a broken text.
base::Result<PngReader> read_png_b64(std::string_view text);

// 8-bit RGBA, not interlaced. "PNG не собрался: {error}" when the pixels
// cannot form a picture, "PNG не записался: {error}" when encoding fails.
base::Result<std::string> encode_png(const Picture& picture);

}  // namespace qn::ai
