/*
 * Recognises PNG bytes, converts other pictures to PNG and reads picture sizes, all in memory
 * through libvips functions obtained at run time. Empty input, a library that does not load and an
 * undecodable picture all come back as none.
 */
#include "ai/png_picture.h"

#include "platform/vips_library.h"

namespace qn::ai {

bool is_png(std::string_view bytes) { return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

std::optional<std::string> encode_as_png(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    auto loaded = platform::vips();
    if (!loaded) return std::nullopt;
    const platform::VipsCalls& vips = **loaded;
    VipsImage* image = vips.image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        // libvips gathers messages in a shared error buffer, so it is emptied before returning.
        vips.error_clear();
        return std::nullopt;
    }
    void* encoded = nullptr;
    std::size_t length = 0;
    const int failed = vips.image_write_to_buffer(image, ".png", &encoded, &length, nullptr);
    // Released before the result is checked, so both outcomes free the image.
    g_object_unref(image);
    if (failed != 0 || encoded == nullptr) {
        vips.error_clear();
        return std::nullopt;
    }
    // The encoder's buffer belongs to GLib: it is copied, then given back with g_free.
    std::string out(static_cast<const char*>(encoded), length);
    g_free(encoded);
    return out;
}

std::optional<PictureSize> picture_size(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    auto loaded = platform::vips();
    if (!loaded) return std::nullopt;
    const platform::VipsCalls& vips = **loaded;
    VipsImage* image = vips.image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        vips.error_clear();
        return std::nullopt;
    }
    const PictureSize size{vips.image_get_width(image), vips.image_get_height(image)};
    g_object_unref(image);
    return size;
}

}  // namespace qn::ai
