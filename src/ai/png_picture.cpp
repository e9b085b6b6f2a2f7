#include "ai/png_picture.h"

#include <vips/vips.h>

#include "ai/vips_setup.h"

namespace qn::ai {

bool is_png(std::string_view bytes) { return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)); }

std::optional<std::string> encode_as_png(std::string_view bytes) {
    if (bytes.empty() || !vips_ready()) return std::nullopt;
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    if (image == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    void* encoded = nullptr;
    std::size_t length = 0;
    const int failed = vips_image_write_to_buffer(image, ".png", &encoded, &length, nullptr);
    g_object_unref(image);
    if (failed != 0 || encoded == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    std::string out(static_cast<const char*>(encoded), length);
    g_free(encoded);
    return out;
}

}  // namespace qn::ai
