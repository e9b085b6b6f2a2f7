/*
 * Checks two small pieces of desktop state: which display system is chosen from environment
 * variables, and whether the microphone counts as asked for. The choice gets its variables through
 * a lookup function, so each case brings its own map and the real environment stays out of it.
 * Microphone requests are counted in state that outlives a call, so the test gives back what it
 * took.
 */
#include "platform/desktop_display.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/microphone.h"

namespace qn::platform {
namespace {

TEST(DisplayKind, FollowsWhatTheToolkitWouldOpen) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        DisplayKind kind;
    };
    // WAYLAND_DISPLAY wins over DISPLAY unless GDK_BACKEND names x11 first. Asking for x11 without
    // a DISPLAY gives none, and an empty DISPLAY counts as unset.
    const std::vector<Case> cases = {
        {{{"DISPLAY", ":0"}}, DisplayKind::x11},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, DisplayKind::wayland},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DisplayKind::wayland},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, DisplayKind::x11},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11,wayland"}}, DisplayKind::x11},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, DisplayKind::none},
        {{{"DISPLAY", ""}}, DisplayKind::none},
        {{}, DisplayKind::none},
    };
    for (const auto& c : cases) {
        const auto kind = display_kind_of([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(kind, c.kind) << c.env.size() << " variables";
    }
}

TEST(MicrophoneAsks, LastWhileARecorderAsks) {
    EXPECT_FALSE(microphone_asked());
    set_microphone_asked(true);
    set_microphone_asked(true);
    EXPECT_TRUE(microphone_asked());
    set_microphone_asked(false);
    EXPECT_TRUE(microphone_asked()) << "one recorder still asks";
    set_microphone_asked(false);
    EXPECT_FALSE(microphone_asked());
    // A release at zero must leave zero: at -1 the next request would only reach 0 and read as not
    // asked.
    set_microphone_asked(false);
    set_microphone_asked(true);
    EXPECT_TRUE(microphone_asked()) << "a spare release never carries over";
    set_microphone_asked(false);
}

}  // namespace
}  // namespace qn::platform
