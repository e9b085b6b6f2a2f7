#pragma once
// The pointer, a few keys and single pixels of the whole screen, read
// without taking the focus or grabbing anything. Like the window capture, a
// reader holds a display connection of its own for the thread that uses it.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/error.h"

namespace qn::platform {

struct PointerReading {
    int x = 0;  // screen pixels
    int y = 0;
    bool left = false;  // held down
    bool right = false;
};

struct PickKeys {
    bool escape = false;
    bool enter = false;  // either Return or the keypad's Enter
    bool space = false;
};

class ScreenPointer {
public:
    virtual ~ScreenPointer() = default;
    // None when the pointer cannot be read (it is on another screen).
    virtual std::optional<PointerReading> pointer() = 0;
    virtual PickKeys keys() = 0;
    // The colour at a point of the screen as 0xRRGGBB; none off the screen
    // or when the screen does not answer.
    virtual std::optional<std::uint32_t> pixel(int x, int y) = 0;
};

// A reader of the desktop's X11 display; fails where there is none.
base::Result<std::unique_ptr<ScreenPointer>> open_screen_pointer();

}  // namespace qn::platform
