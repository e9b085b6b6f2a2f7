// The screen pointer on X11: QueryPointer for the place and the buttons,
// QueryKeymap for the keys (by the key codes the keyboard map gives their
// symbols), GetImage of one root pixel for the colour.
#include <array>
#include <utility>
#include <vector>

#include "platform/linux/xcb_display.h"
#include "platform/screen_pointer.h"

namespace qn::platform {

namespace {

using x11::Reply;

// Key symbols, as the X protocol numbers them.
constexpr std::uint32_t sym_escape = 0xff1b;
constexpr std::uint32_t sym_return = 0xff0d;
constexpr std::uint32_t sym_keypad_enter = 0xff8d;
constexpr std::uint32_t sym_space = 0x0020;

// The reply's mask holds the modifier keys in its low eight bits and the buttons from bit 8 on.
constexpr std::uint16_t button1_mask = 1U << 8;
constexpr std::uint16_t button3_mask = 1U << 10;

// The key codes are looked up once, in the constructor, and keys() only tests those codes. A
// keyboard map changed later is not noticed until a new reader is opened.
class X11Pointer final : public ScreenPointer {
public:
    explicit X11Pointer(std::unique_ptr<x11::Display> display) : display_(std::move(display)) { map_keys(); }

    std::optional<PointerReading> pointer() override {
        xcb_connection_t* c = display_->connection();
        Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, display_->root()), nullptr));
        if (!reply || reply->same_screen == 0) return std::nullopt;
        return PointerReading{reply->root_x, reply->root_y, (reply->mask & button1_mask) != 0,
                              (reply->mask & button3_mask) != 0};
    }

    // A failed request reads as no key held.
    PickKeys keys() override {
        xcb_connection_t* c = display_->connection();
        Reply<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        PickKeys keys;
        if (!reply) return keys;
        auto down = [&](const std::vector<xcb_keycode_t>& codes) {
            for (xcb_keycode_t code : codes) {
                // The keymap is 32 bytes with one bit for each key code: code 36 is bit 4 of byte
                // 4.
                if ((reply->keys[code / 8] & (1U << (code % 8))) != 0) return true;
            }
            return false;
        };
        keys.escape = down(escape_);
        keys.enter = down(enter_);
        keys.space = down(space_);
        return keys;
    }

    std::optional<std::uint32_t> pixel(int x, int y) override {
        // The server answers a GetImage outside the root with an error, so such points are turned
        // away before asking.
        if (x < 0 || y < 0 || x >= display_->width() || y >= display_->height()) return std::nullopt;
        auto one = display_->image(display_->root(), x, y, 1, 1);
        if (!one || one->bytes.size() < 3) return std::nullopt;
        // Going through unsigned char keeps a byte such as 0xff from being sign-extended to
        // 0xffffffff and spilling into the other channels.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(one->bytes[i])); };
        // The picture holds blue first: bytes 0x10, 0x20, 0x30 become 0x302010.
        return (byte(2) << 16) | (byte(1) << 8) | byte(0);
    }

private:
    // The key codes that carry each wanted symbol in any column of the map.
    void map_keys() {
        xcb_connection_t* c = display_->connection();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode;
        // Key codes start at 8 or above and end at 255 or below, so the count is at most 248 and
        // fits the request's one byte.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
        // Without a map the lists stay empty and keys() reports nothing held. The test also keeps
        // a zero out of the division below.
        if (!map || map->keysyms_per_keycode == 0) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        const int per = map->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(map.get());
        for (int i = 0; i < total; ++i) {
            // The symbols lie in runs of `per` for each key code. With first 8 and per 7, index 15
            // belongs to code 8 + 2 = 10.
            const auto code = static_cast<xcb_keycode_t>(first + i / per);
            // A symbol found in two columns of one key adds its code twice, which changes nothing,
            // as keys() stops at the first code that is down.
            if (syms[i] == sym_escape) escape_.push_back(code);
            if (syms[i] == sym_return || syms[i] == sym_keypad_enter) enter_.push_back(code);
            if (syms[i] == sym_space) space_.push_back(code);
        }
    }

    std::unique_ptr<x11::Display> display_;
    std::vector<xcb_keycode_t> escape_;
    std::vector<xcb_keycode_t> enter_;
    std::vector<xcb_keycode_t> space_;
};

}  // namespace

base::Result<std::unique_ptr<ScreenPointer>> open_screen_pointer() {
    auto display = x11::Display::open();
    if (!display) return std::unexpected(display.error());
    return std::unique_ptr<ScreenPointer>(new X11Pointer(std::move(*display)));
}

}  // namespace qn::platform
