/*
 * Feeds pick_screen_color a scripted desktop and a clock that moves only when the pick waits. Each
 * wait adds the requested time and steps the script to its next pass, so one poll sees one pass
 * and no real time goes by. The helper pick wires this together and returns the answer, the
 * colours reported on the way and the time that passed.
 */
#include "desktop/pick.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace qn::desktop {
namespace {

using namespace std::chrono_literals;
using platform::PickKeys;
using platform::PointerReading;

// One poll's view of the desktop: where the pointer is, what is held, and
// the colour under it (none: unreadable).
struct Pass {
    int x = 0;
    int y = 0;
    bool left = false;
    bool right = false;
    PickKeys keys{};
    // A test that does not care about the colour therefore reads "#102030".
    std::optional<std::uint32_t> colour = 0x102030;
};

// Replays one pass per poll; the last pass stays.
class ScriptedPointer : public platform::ScreenPointer {
public:
    explicit ScriptedPointer(std::vector<Pass> passes) : passes_(passes.begin(), passes.end()) {}

    void next() {
        // Keeping the last pass means front() stays valid however long the pick polls. The script
        // must hold at least one pass to begin with.
        if (passes_.size() > 1) passes_.pop_front();
    }
    std::optional<PointerReading> pointer() override {
        const Pass& p = passes_.front();
        return PointerReading{p.x, p.y, p.left, p.right};
    }
    PickKeys keys() override { return passes_.front().keys; }
    // The position is ignored: the colour belongs to the pass, not to a place on the screen.
    std::optional<std::uint32_t> pixel(int, int) override { return passes_.front().colour; }

private:
    std::deque<Pass> passes_;
};

struct Event {
    int x;
    int y;
    std::string hex;
    // Lets the tests compare whole lists of events at once.
    bool operator==(const Event&) const = default;
};

struct PickRun {
    std::optional<std::string> answer;
    std::vector<Event> events;
    std::chrono::milliseconds took{};
};

PickRun pick(std::vector<Pass> passes) {
    ScriptedPointer pointer(std::move(passes));
    PickRun run;
    // Both clock functions and the elapsed time below share this variable by reference, so it has
    // to outlive the call.
    auto now = std::chrono::steady_clock::time_point{};
    const auto start = now;
    // The first function tells the time, the second stands for the wait between polls. Moving the
    // script inside the wait is what ties passes to polls.
    PickClock clock{[&] { return now; },
                    [&](std::chrono::milliseconds ms) {
                        now += ms;
                        pointer.next();
                    }};
    run.answer = pick_screen_color(
        pointer, [&](int x, int y, const std::string& hex) { run.events.push_back({x, y, hex}); }, clock);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    return run;
}

TEST(ColorHex, IsSevenLowerCaseCharacters) {
    // The leading zero has to be kept, otherwise the text would be one character short.
    EXPECT_EQ(color_hex(0x0a7fff), "#0a7fff");
    EXPECT_EQ(color_hex(0), "#000000");
    EXPECT_EQ(color_hex(0xffffff), "#ffffff");
    EXPECT_EQ(screen_color_payload(-5, 7, "#0a7fff"), R"({"x":-5,"y":7,"hex":"#0a7fff"})");
}

TEST(ScreenPick, ReportsOnlyWhenTheColourChanges) {
    // Pass 2 moves the pointer but keeps the colour, and so does pass 4, so neither reports. Pass
    // 5 is unreadable and is passed over. Pass 6 differs from the last reported #ffffff and
    // reports again. Pass 7 presses the button: its colour becomes the answer without an event of
    // its own.
    const PickRun run = pick({{1, 1}, {2, 1}, {3, 1, false, false, {}, 0xffffff}, {-4, 1, false, false, {}, 0xffffff},
                          {5, 1, false, false, {}, std::nullopt}, {6, 2}, {6, 2, true, false, {}, 0xabcdef}});
    EXPECT_EQ(run.answer, "#abcdef") << "the pick reads the pixel anew";
    EXPECT_EQ(run.events, (std::vector<Event>{{1, 1, "#102030"}, {3, 1, "#ffffff"}, {6, 2, "#102030"}}));
}

TEST(ScreenPick, TheClickThatStartedItNeverPicks) {
    // The first pass already has the left button and Enter down, as when the pick was started by
    // either of them.
    Pass held{1, 1, true};
    held.keys.enter = true;
    Pass held_right = held;
    held_right.right = true;
    // Three passes are held, the fourth is free and the fifth presses anew, which takes four waits
    // to reach. The right button in the second pass does not cancel either, since the starting
    // click is still down.
    const PickRun run = pick({held, held_right, held, {1, 1}, {1, 1, true, false, {}, 0x00ff00}});
    EXPECT_EQ(run.answer, "#00ff00");
    EXPECT_EQ(run.took, 4 * pick_poll) << "the new press after the release picks";
}

TEST(ScreenPick, EndsWithoutAColour) {
    Pass escape{1, 1, true};
    escape.keys.escape = true;
    Pass space{1, 1};
    space.keys.space = true;
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::optional<std::string> answer;
    };
    // Escape works at once, even while the starting click is held, whereas the right button counts
    // only after the release. An unreadable pixel at the moment of the pick ends it with no
    // colour.
    const std::vector<Case> cases = {
        {"Escape while the starting click is held", {{1, 1, true}, escape}, std::nullopt},
        {"the right button after the release", {{1, 1, true}, {1, 1}, {1, 1, false, true}}, std::nullopt},
        {"an unreadable pixel at the pick", {{1, 1}, {1, 1, true, false, {}, std::nullopt}}, std::nullopt},
        {"Space picks", {{1, 1}, space}, "#102030"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick(c.passes).answer, c.answer) << c.what;
}

TEST(ScreenPick, GivesUpJustAfterTwoMinutes) {
    // A single pass repeats for good, so nothing but the time limit can end this run.
    const PickRun run = pick({{1, 1}});
    EXPECT_EQ(run.answer, std::nullopt);
    EXPECT_GT(run.took, pick_limit);
    // Time is looked at once a poll, so the pick may overrun the limit by one poll at most.
    EXPECT_LE(run.took, pick_limit + pick_poll);
    EXPECT_EQ(run.events.size(), 1U) << "a resting pointer reports once";
}

}  // namespace
}  // namespace qn::desktop
