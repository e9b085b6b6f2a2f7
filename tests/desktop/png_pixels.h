#pragma once
// A PNG file decoded back for the shot tests: its size, bands and bytes.
#include <vips/vips.h>

#include <gtest/gtest.h>

#include <string>

namespace qn::testing {

struct DecodedPng {
    int width = 0;
    int height = 0;
    int bands = 0;
    std::string bytes;  // rows of `bands` bytes a pixel
};

inline DecodedPng decode_png(const std::string& png) {
    EXPECT_EQ(vips_init("qn-test"), 0);
    DecodedPng out;
    VipsImage* image = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
    if (image == nullptr) return out;
    out.width = vips_image_get_width(image);
    out.height = vips_image_get_height(image);
    out.bands = vips_image_get_bands(image);
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    out.bytes.assign(static_cast<const char*>(memory), size);
    g_free(memory);
    g_object_unref(image);
    return out;
}

}  // namespace qn::testing
