#pragma once
// Pictures made and read back by the tests with libvips: a picture of any
// size and band count from a pixel rule, encoded as PNG, JPEG or GIF; the
// size, bands and pixels of encoded bytes; and the luminance table a JPEG
// file carries.
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qn::ai::testing {

inline void vips_for_tests() {
    static const bool ready = vips_init("qn-tests") == 0;
    if (!ready) throw std::runtime_error("libvips did not start");
}

using PixelRule = std::function<std::uint8_t(int x, int y, int band)>;

// `suffix` as libvips takes it: ".png", ".jpg[Q=95]", ".gif".
inline std::string encoded_picture(int width, int height, int bands, const PixelRule& rule, const char* suffix) {
    vips_for_tests();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) pixels[(static_cast<std::size_t>(y) * width + x) * bands + b] = rule(x, y, b);
        }
    }
    VipsImage* image =
        vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) throw std::runtime_error(vips_error_buffer());
    void* buffer = nullptr;
    std::size_t length = 0;
    // Fixtures need no small files: the fastest compression keeps the tests quick.
    const std::string_view plain_png = ".png";
    const int failed = vips_image_write_to_buffer(image, suffix == plain_png ? ".png[compression=1]" : suffix, &buffer,
                                                  &length, nullptr);
    g_object_unref(image);
    if (failed != 0) throw std::runtime_error(vips_error_buffer());
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

inline std::string encoded_picture(int width, int height, int bands, const char* suffix) {
    return encoded_picture(width, height, bands, [](int x, int y, int b) { return static_cast<std::uint8_t>(x * 7 + y * 3 + b * 50); },
                           suffix);
}

// The 4000 × 3000 JPEG (RGB, quality 95) several tests share, made once.
inline const std::string& large_jpeg() {
    static const std::string bytes = encoded_picture(4000, 3000, 3, ".jpg[Q=95]");
    return bytes;
}

struct Decoded {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::vector<std::uint8_t> pixels;  // 8-bit, row by row
    std::uint8_t at(int x, int y, int band) const {
        return pixels[(static_cast<std::size_t>(y) * width + x) * bands + band];
    }
};

inline std::optional<Decoded> decoded(std::string_view bytes) {
    vips_for_tests();
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    Decoded out{vips_image_get_width(image), vips_image_get_height(image), vips_image_get_bands(image), {}};
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    g_object_unref(image);
    if (memory == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    out.pixels.assign(static_cast<const std::uint8_t*>(memory), static_cast<const std::uint8_t*>(memory) + size);
    g_free(memory);
    return out;
}

// The first quantisation table (luminance) of a JPEG file, in file order.
inline std::vector<int> jpeg_luminance_table(std::string_view jpeg) {
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        if (static_cast<std::uint8_t>(jpeg[at]) != 0xFF) return {};
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        const std::size_t length =
            (static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2])) << 8) | static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xDB && at + 5 + 64 <= jpeg.size()) {
            std::vector<int> table;
            for (int i = 0; i < 64; ++i) table.push_back(static_cast<std::uint8_t>(jpeg[at + 5 + i]));
            return table;
        }
        at += 2 + length;
    }
    return {};
}

// The table libjpeg writes for `quality`, in the same (zig-zag) order.
inline std::vector<int> standard_luminance_table(int quality) {
    static const int base[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                 26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> out;
    for (int v : base) out.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
    return out;
}

}  // namespace qn::ai::testing
