/*
 * Opens a connection to the X11 display, fetches pictures over it and turns the server's pixel
 * formats into four bytes a pixel, blue first. Display::open picks the default screen and hands
 * out a Display that owns the connection until its destructor closes it. Display::image sends
 * GetImage, finds the pixel layout from the reply's depth and visual, checks the data's length and
 * only then converts the rows. Failures come back as text, made from the X error where the server
 * sent one.
 */
#include "platform/linux/xcb_display.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace qn::platform::x11 {

void FreeDeleter::operator()(void* p) const { std::free(p); }

namespace {

// A code without a name here still shows its number through error_text: 14 gives "X error (X error
// 14)".
std::string_view error_name(std::uint8_t code) {
    switch (code) {
        case 1: return "BadRequest";
        case 2: return "BadValue";
        case 3: return "BadWindow";
        case 4: return "BadPixmap";
        case 5: return "BadAtom";
        case 8: return "BadMatch";
        case 9: return "BadDrawable";
        case 10: return "BadAccess";
        case 11: return "BadAlloc";
        case 16: return "BadLength";
        case 17: return "BadImplementation";
        default: return "X error";
    }
}

// Zero in the pixel size or in a mask means not found, and layout_of refuses such a layout.
struct PixelLayout {
    int bits_per_pixel = 0;
    int scanline_pad = 32;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
};

// The pixel size and row padding come from the setup's format for the depth, the colour masks from
// the visual.
std::optional<PixelLayout> layout_of(xcb_connection_t* connection, const xcb_screen_t* screen, std::uint8_t depth,
                                     xcb_visualid_t visual) {
    PixelLayout layout;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            layout.bits_per_pixel = f.data->bits_per_pixel;
            layout.scanline_pad = f.data->scanline_pad;
        }
    }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            // A reply's visual is 0 when the drawable is a pixmap; the first visual of the same
            // depth that has a red mask then serves.
            const bool wanted = visual != 0 ? v.data->visual_id == visual : d.data->depth == depth;
            if (!wanted || layout.red != 0) continue;
            layout.red = v.data->red_mask;
            layout.green = v.data->green_mask;
            layout.blue = v.data->blue_mask;
        }
    }
    if (layout.red == 0 || layout.green == 0 || layout.blue == 0) return std::nullopt;
    // Only whole-byte sizes pass, so convert can step through a row in 2, 3 or 4 bytes.
    if (layout.bits_per_pixel != 16 && layout.bits_per_pixel != 24 && layout.bits_per_pixel != 32) return std::nullopt;
    return layout;
}

// The mask must not be zero, or the shift and the division below would be undefined; layout_of
// ensures that. For mask 0x7e0 the shift is 5 and the width 6 bits, so a field of 32 gives 32 *
// 255 / 63 = 129.
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    std::uint32_t v = (value & mask) >> shift;
    // Wider channels keep their top eight bits: 10 bits 1023 give 255.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Fewer bits: spread them over the byte (5 bits 31 give 255).
    return static_cast<std::uint8_t>((v * 255U) / ((1U << bits) - 1U));
}

// Rows are padded to a multiple of scanline_pad bits. Three pixels of 24 bits make 72 bits, which
// a pad of 32 rounds up to 96, or 12 bytes.
std::size_t stride_of(const PixelLayout& layout, std::uint32_t width) {
    const std::size_t pad = layout.scanline_pad > 0 ? static_cast<std::size_t>(layout.scanline_pad) : 32;
    return (width * static_cast<std::size_t>(layout.bits_per_pixel) + pad - 1) / pad * pad / 8;
}

void convert(const std::uint8_t* data, const PixelLayout& layout, bool msb_first, std::uint32_t width,
             std::uint32_t height, std::string& out) {
    const std::size_t bytes_pp = static_cast<std::size_t>(layout.bits_per_pixel) / 8;
    const std::size_t stride = stride_of(layout, width);
    // Such pixels already lie in memory as blue, green, red and a fourth byte, so whole rows are
    // copied. The fourth byte is then what the server sent; the slow path leaves it zero.
    const bool direct = layout.bits_per_pixel == 32 && !msb_first && layout.red == 0xff0000 &&
                        layout.green == 0xff00 && layout.blue == 0xff;
    out.assign(static_cast<std::size_t>(width) * height * 4, '\0');
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* line = data + row * stride;
        char* dest = out.data() + static_cast<std::size_t>(row) * width * 4;
        if (direct) {
            std::memcpy(dest, line, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (std::uint32_t col = 0; col < width; ++col) {
            const std::uint8_t* p = line + col * bytes_pp;
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < bytes_pp; ++b) {
                // Takes the most significant byte first in either order: the bytes 0x34, 0x12 from
                // a server with the least significant byte first give 0x1234.
                const std::size_t at = msb_first ? b : bytes_pp - 1 - b;
                value = (value << 8) | p[at];
            }
            dest[col * 4] = static_cast<char>(channel(value, layout.blue));
            dest[col * 4 + 1] = static_cast<char>(channel(value, layout.green));
            dest[col * 4 + 2] = static_cast<char>(channel(value, layout.red));
        }
    }
}

}  // namespace

std::string error_text(const xcb_generic_error_t* error) {
    // XCB gives neither a reply nor an error when the connection itself has failed.
    if (error == nullptr) return "the display connection broke";
    return std::string(error_name(error->error_code)) + " (X error " + std::to_string(error->error_code) + ")";
}

std::string error_text(const Reply<xcb_generic_error_t>& error) { return error_text(error.get()); }

base::Result<std::unique_ptr<Display>> Display::open() {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection) != 0) {
        // xcb_connect returns an object even on failure, and it must still be released.
        xcb_disconnect(connection);
        return base::fail("no X11 display");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display's name, 1 for ":0.1". The walk stops early when
    // there are fewer screens, which the test below reports.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return base::fail("the X11 display has no such screen");
    }
    // The screen data lies in the connection's setup, so the pointer is valid only until the
    // destructor disconnects.
    return std::unique_ptr<Display>(new Display(connection, screens.data));
}

Display::~Display() { xcb_disconnect(connection_); }

base::Result<WindowPixels> Display::image(xcb_drawable_t drawable, int x, int y, std::uint32_t width,
                                          std::uint32_t height) {
    xcb_generic_error_t* raw_error = nullptr;
    // The plane mask of all ones asks for every bit of each pixel.
    auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                static_cast<std::uint16_t>(height), ~0U);
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection_, cookie, &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply) return base::fail(error_text(error));
    auto layout = layout_of(connection_, screen_, reply->depth, reply->visual);
    if (!layout) return base::fail("unsupported pixel format of depth " + std::to_string(reply->depth));
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    // convert reads a full stride for each row without checking bounds, so the length must be
    // tested first.
    if (length < stride_of(*layout, width) * height) return base::fail("the display sent a short picture");
    WindowPixels pixels;
    pixels.width = width;
    pixels.height = height;
    const bool msb_first = xcb_get_setup(connection_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    convert(xcb_get_image_data(reply.get()), *layout, msb_first, width, height, pixels.bytes);
    return pixels;
}

}  // namespace qn::platform::x11
