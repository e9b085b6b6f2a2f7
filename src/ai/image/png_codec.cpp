/*
 * Reads PNG pictures into 8-bit RGBA and writes them back through libvips, whose calls are fetched
 * at run time. read_png_b64 strips and decodes the text and passes the bytes to PngReader::open,
 * which learns the size; pixels then decodes the rows and widens them to four channels. encode_png
 * goes the other way from a Picture. The library reads straight from the buffers it is given, so
 * these have to outlive the image made over them.
 */
#include "ai/image/png_codec.h"

#include <cstring>

#include <fmt/core.h>

#include "ai/png_picture.h"
#include "base/base64.h"
#include "base/text.h"
#include "platform/vips_library.h"

namespace qn::ai {
namespace {

// zlib's level and the rows' filter: a 4096² result is written in half the
// time of level 6 unfiltered, and smaller.
constexpr int kPngCompression = 3;

// Owns one reference to the image. Copying is deleted because two owners would drop the same
// reference twice.
struct VipsImageRef {
    VipsImage* image = nullptr;
    VipsImageRef() = default;
    explicit VipsImageRef(VipsImage* value) : image(value) {}
    VipsImageRef(const VipsImageRef&) = delete;
    VipsImageRef& operator=(const VipsImageRef&) = delete;
    ~VipsImageRef() {
        if (image != nullptr) g_object_unref(image);
    }
};

// For buffers that the library allocates and the caller must free with g_free, which accepts null.
struct GBuffer {
    void* data = nullptr;
    GBuffer() = default;
    GBuffer(const GBuffer&) = delete;
    GBuffer& operator=(const GBuffer&) = delete;
    ~GBuffer() { g_free(data); }
};

// One sample as 8 bits: a 16-bit one keeps its upper byte.
template <class Sample>
std::uint8_t eight_bits(Sample value) {
    if constexpr (sizeof(Sample) == 2) {
        // 0xABCD becomes 0xAB, and the full 65535 becomes 255.
        return static_cast<std::uint8_t>(value >> 8);
    } else {
        return static_cast<std::uint8_t>(value);
    }
}

// One band is grey, two are grey and alpha, three are RGB and four RGBA; without an alpha band the
// pixel is opaque. `bands` must be 1 to 4 and `data` must hold `pixels * bands` samples with no
// padding between rows.
template <class Sample>
void expand_to_rgba(const void* data, std::size_t pixels, int bands, std::vector<std::uint8_t>& out) {
    const auto* in = static_cast<const Sample*>(data);
    out.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const Sample* p = in + i * static_cast<std::size_t>(bands);
        std::uint8_t* q = out.data() + i * 4;
        if (bands <= 2) {
            q[0] = q[1] = q[2] = eight_bits(p[0]);
            q[3] = bands == 2 ? eight_bits(p[1]) : 255;
        } else {
            q[0] = eight_bits(p[0]);
            q[1] = eight_bits(p[1]);
            q[2] = eight_bits(p[2]);
            q[3] = bands == 4 ? eight_bits(p[3]) : 255;
        }
    }
}

}  // namespace

struct PngReader::Source {
    // Declared before the image on purpose of order: members are destroyed in reverse, so the
    // image lets go before its bytes are freed.
    std::string bytes;  // the image reads from these until it is dropped
    VipsImageRef image;
};

base::Result<PngReader> PngReader::open(std::string bytes) {
    auto loaded = platform::vips();
    if (!loaded) return base::fail("картинка не разобралась: " + loaded.error().message);
    const platform::VipsCalls& vips = **loaded;
    auto source = std::make_shared<Source>();
    // Moved to their final place before loading, since the loader keeps the pointer. The Source is
    // on the heap, so moving the reader does not move the bytes, even those of a short string
    // stored inline.
    source->bytes = std::move(bytes);
    VipsImage* image = nullptr;
    // Loading reads the header, and the rows are decoded once pixels are asked for, so damaged
    // pixel data can pass here and fail in pixels(). The option list is variadic and has to end
    // with a null pointer.
    if (vips.pngload_buffer(source->bytes.data(), source->bytes.size(), &image, "fail_on", VIPS_FAIL_ON_ERROR,
                           "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
        return base::fail(fmt::format("картинка не разобралась: {}", platform::vips_failure(vips)));
    }
    source->image.image = image;
    const int width = vips.image_get_width(image);
    const int height = vips.image_get_height(image);
    // Clamped before the cast, which would turn -1 into 4294967295.
    return PngReader(std::move(source), static_cast<std::uint32_t>(std::max(width, 0)),
                     static_cast<std::uint32_t>(std::max(height, 0)));
}

base::Result<Picture> PngReader::pixels() const {
    // An open reader has loaded the library.
    const platform::VipsCalls& vips = **platform::vips();
    VipsImage* image = source_->image.image;
    const int bands = vips.image_get_bands(image);
    const VipsBandFormat format = vips.image_get_format(image);
    // expand_to_rgba relies on this: it steps by the band count and reads samples of one or two
    // bytes, so another layout would be misread.
    if (bands < 1 || bands > 4 || (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT)) {
        return base::fail(fmt::format("картинка не прочиталась: {} каналов формата {}", bands, static_cast<int>(format)));
    }
    GBuffer memory;
    std::size_t size = 0;
    memory.data = vips.image_write_to_memory(image, &size);
    if (memory.data == nullptr) return base::fail(fmt::format("картинка не прочиталась: {}", platform::vips_failure(vips)));
    Picture picture{width_, height_, {}};
    const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
    if (format == VIPS_FORMAT_USHORT) {
        expand_to_rgba<std::uint16_t>(memory.data, pixels, bands, picture.rgba);
    } else {
        expand_to_rgba<std::uint8_t>(memory.data, pixels, bands, picture.rgba);
    }
    return picture;
}

base::Result<PngReader> read_png_b64(std::string_view text) {
    // Cuts a data URL's prefix: `data:image/png;base64,AAAA` leaves `AAAA`. A comma is not in the
    // base64 alphabet, so the cut takes no picture data, and text without one is kept whole.
    if (const auto comma = text.rfind(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    auto bytes = base::base64::decode(base::text::trim_unicode(text));
    if (!bytes) return base::fail(fmt::format("картинка не разобралась из base64: {}", bytes.error().message));
    return PngReader::open(std::move(*bytes));
}

base::Result<std::string> encode_png(const Picture& picture) {
    const std::size_t expected = static_cast<std::size_t>(picture.width) * picture.height * 4;
    // The size must match exactly, because the library is told the dimensions and reads that many
    // bytes: 4096×4096 needs 67108864.
    if (picture.width == 0 || picture.height == 0 || picture.rgba.size() != expected) {
        return base::fail(fmt::format("PNG не собрался: {}×{} при {} байтах", picture.width, picture.height,
                                      picture.rgba.size()));
    }
    auto loaded = platform::vips();
    if (!loaded) return base::fail("PNG не собрался: " + loaded.error().message);
    const platform::VipsCalls& vips = **loaded;
    // Wraps the pixels without copying them, so `picture` must stay unchanged until the save below
    // is done.
    VipsImageRef image(vips.image_new_from_memory(picture.rgba.data(), picture.rgba.size(),
                                                  static_cast<int>(picture.width), static_cast<int>(picture.height), 4,
                                                  VIPS_FORMAT_UCHAR));
    if (image.image == nullptr) return base::fail(fmt::format("PNG не собрался: {}", platform::vips_failure(vips)));
    GBuffer out;
    std::size_t size = 0;
    if (vips.pngsave_buffer(image.image, &out.data, &size, "compression", kPngCompression, "interlace", FALSE,
                           "filter", VIPS_FOREIGN_PNG_FILTER_SUB, "bitdepth", 8, "strip", TRUE, nullptr) != 0) {
        return base::fail(fmt::format("PNG не записался: {}", platform::vips_failure(vips)));
    }
    // Copied with its length, as PNG data contains zero bytes that would end a C string early.
    return std::string(static_cast<const char*>(out.data), size);
}

}  // namespace qn::ai
