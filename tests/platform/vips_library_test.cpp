// libvips comes into the process with the first picture, and its calls,
// variadic ones included, work through the table it is reached by.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/vips_library.h"

namespace qn::platform {
namespace {

// Asks the kernel's list of mappings instead of the code under test, so the answer does not rest
// on what vips() says about itself. If the list cannot be opened, the loop never runs and the
// answer is false.
bool vips_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libvips.so") != std::string::npos) return true;
    }
    return false;
}

TEST(VipsLibrary, ComesWithTheFirstPictureAndRoundTripsOneThroughPng) {
    // Has to come before vips(): a library mapped earlier in the same process would fail the test
    // here.
    ASSERT_FALSE(vips_mapped()) << "nothing of this binary links libvips";
    auto loaded = vips();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(vips_mapped());
    const VipsCalls& calls = **loaded;

    // Two pixels in one row with three bands of one byte: 2 * 1 * 3 = 6 bytes, which is sizeof
    // rgb. The image reads this array in place, so the array must outlive it.
    const unsigned char rgb[] = {255, 0, 0, 0, 128, 255};
    VipsImage* image = calls.image_new_from_memory(rgb, sizeof rgb, 2, 1, 3, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    void* png = nullptr;
    std::size_t length = 0;
    // Options go as name and value pairs, and the closing nullptr ends the list; without it the
    // call would read past its arguments.
    ASSERT_EQ(calls.pngsave_buffer(image, &png, &length, "compression", 1, nullptr), 0) << vips_failure(calls);
    g_object_unref(image);

    VipsImage* read = nullptr;
    ASSERT_EQ(calls.pngload_buffer(png, length, &read, "fail_on", VIPS_FAIL_ON_ERROR, nullptr), 0)
        << vips_failure(calls);
    EXPECT_EQ(calls.image_get_width(read), 2);
    EXPECT_EQ(calls.image_get_height(read), 1);
    EXPECT_EQ(calls.image_get_bands(read), 3);
    std::size_t size = 0;
    void* pixels = calls.image_write_to_memory(read, &size);
    ASSERT_EQ(size, sizeof rgb);
    EXPECT_EQ(std::string(static_cast<const char*>(pixels), size), std::string(reinterpret_cast<const char*>(rgb), size));
    g_free(pixels);
    g_object_unref(read);
    // Freed after the image read from it, because the loader may still fetch pixels from this
    // buffer while that image lives.
    g_free(png);

    // A broken picture leaves its reason, and the next one starts clean.
    const std::string junk = "no picture at all";
    EXPECT_EQ(calls.image_new_from_buffer(junk.data(), junk.size(), "", nullptr), nullptr);
    // Reading the reason also clears it: the first call gives more than the bare "libvips", the
    // second gives only that.
    EXPECT_NE(vips_failure(calls), "libvips");
    EXPECT_EQ(vips_failure(calls), "libvips");
}

TEST(VipsLibrary, AMissingLibraryIsAnErrorWithTheLoadersReason) {
    auto loaded = load_vips("libqn-no-such-vips.so.42");
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("libvips не загрузилась: ")) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find("libqn-no-such-vips.so.42"), std::string::npos) << loaded.error().message;
}

}  // namespace
}  // namespace qn::platform
