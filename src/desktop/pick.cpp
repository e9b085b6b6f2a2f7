/*
 * Polls the pointer and keyboard until the user confirms or cancels. Each round checks the time
 * limit and the cancel inputs first, then a confirmation, then reports the colour if it changed,
 * and sleeps. Time comes in through the clock argument, so the loop can run without real waiting.
 */
#include "desktop/pick.h"

#include <fmt/format.h>

#include <thread>

#include "base/json.h"

namespace qn::desktop {

namespace {

// The pointer's place and the colour there; none when either cannot be read.
struct Sample {
    int x = 0;
    int y = 0;
    std::string hex;
};

std::optional<Sample> sample(platform::ScreenPointer& pointer) {
    auto place = pointer.pointer();
    if (!place) return std::nullopt;
    auto rgb = pointer.pixel(place->x, place->y);
    if (!rgb) return std::nullopt;
    return Sample{place->x, place->y, color_hex(*rgb)};
}

}  // namespace

PickClock PickClock::real() {
    return PickClock{[] { return std::chrono::steady_clock::now(); },
                     [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
}

// The mask drops bits above the 24 of the colour, which would lengthen the text.
std::string color_hex(std::uint32_t rgb) { return fmt::format("#{:06x}", rgb & 0xffffffU); }

std::string screen_color_payload(int x, int y, const std::string& hex) {
    base::json::Record payload = base::json::Record::object();
    payload["x"] = x;
    payload["y"] = y;
    payload["hex"] = hex;
    return base::json::write(payload);
}

std::optional<std::string> pick_screen_color(platform::ScreenPointer& pointer, const ColorSink& report,
                                             const PickClock& clock) {
    const auto start = clock.now();
    auto first = pointer.pointer();
    // A button still down from the starting click must be seen up once before anything confirms;
    // until then Enter, Space and the right button are ignored too.
    bool released = !first || !first->left;
    std::string last;
    while (true) {
        if (clock.now() - start > pick_limit) return std::nullopt;
        const platform::PickKeys keys = pointer.keys();
        if (keys.escape) return std::nullopt;
        auto now = pointer.pointer();
        const bool left = now && now->left;
        if (released) {
            if (now && now->right) return std::nullopt;
            if (left || keys.enter || keys.space) {
                // Read afresh, so the answer is the colour at the confirmation, not the last one
                // reported.
                auto picked = sample(pointer);
                if (!picked) return std::nullopt;
                return picked->hex;
            }
        } else if (!left) {
            released = true;
        }
        // `last` starts empty, so the first readable colour is reported. A failed reading here is
        // skipped and polling goes on.
        if (auto seen = sample(pointer); seen && seen->hex != last) {
            last = seen->hex;
            report(seen->x, seen->y, seen->hex);
        }
        clock.sleep(pick_poll);
    }
}

}  // namespace qn::desktop
