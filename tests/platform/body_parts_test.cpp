// Bodies that come in parts: the header, the order, the bounds.
#include <gtest/gtest.h>

#include "platform/body_parts.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

// A header is a call id, an index and a count, split at the last two semicolons. The index must be
// below the count, so 1 of 2 passes and 2 of 2 fails. A star stands for a count not known yet, and
// a count of 0 is taken with index 3. The largest count is 65536, and under a star the index must
// stay below that too.
TEST(BodyParts, ReadsTheHeader) {
    struct Case {
        const char* header;
        bool valid;
    } cases[] = {{"c1;0;2", true}, {"c1;1;2", true}, {"c1;2;2", false}, {";0;1", false}, {"c1;0", false},
                 {"c1;-1;2", false}, {"c1;0;2x", false}, {"c1;;2", false}, {"", false}, {"c1;0;65536", true}, {"c1;0;65537", false},
                 {"c1;7;*", true}, {"c1;65536;*", false}, {"c1;;*", false}, {"c1;0;**", false}, {"c1;3;0", true}};
    for (const auto& c : cases) EXPECT_EQ(BodyPart::parse(c.header).has_value(), c.valid) << c.header;
    EXPECT_EQ(BodyPart::parse("a;b;1;3")->call, "a;b") << "the call id is everything before the last two numbers";
}

TEST(BodyParts, AssemblesInAnyOrderAndDropsABrokenSet) {
    BodyAssembly parts;
    const auto t0 = BodyAssembly::Clock::now();
    // The parse result is dereferenced unchecked, so only valid headers may go in here. Each part
    // gets the same t0, which keeps the idle limit out of this test.
    auto add = [&](const char* header, std::string bytes) { return parts.add(*BodyPart::parse(header), bytes, t0); };

    // The outer star unwraps the result and leaves the optional: nullopt means the part was taken
    // and others are still to come.
    EXPECT_EQ(*add("one;0;1", "whole"), std::optional<std::string>("whole"));
    EXPECT_EQ(*add("c;2;3", "d"), std::nullopt);
    EXPECT_EQ(*add("c;0;3", "ab"), std::nullopt);
    // The explicit length keeps the zero byte. The parts came as 2, 0, 1 and are joined by index
    // into five bytes.
    EXPECT_EQ(*add("c;1;3", std::string("\0c", 2)), std::optional<std::string>(std::string("ab\0cd", 5)));
    ASSERT_EQ(parts.open_calls(), 0u);

    ASSERT_TRUE(add("x;0;3", "a"));
    auto twice = add("x;0;3", "a");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "a part of the call's body came twice or does not belong to it");
    ASSERT_TRUE(add("y;0;3", "a"));
    // The repeated part already dropped x, so dropping y as well brings the open calls to zero.
    EXPECT_FALSE(add("y;1;4", "b")) << "a part of another count";
    EXPECT_EQ(parts.open_calls(), 0u) << "a broken set leaves nothing behind";
}

TEST(BodyParts, ABodyStillBeingMadeCompletesWithTheCountOfItsLastPart) {
    BodyAssembly parts;
    const auto t0 = BodyAssembly::Clock::now();
    auto add = [&](const char* header, std::string bytes) { return parts.add(*BodyPart::parse(header), bytes, t0); };

    EXPECT_EQ(*add("s;1;*", "b"), std::nullopt);
    EXPECT_EQ(*add("s;0;*", "a"), std::nullopt);
    EXPECT_EQ(*add("s;3;4", "d"), std::nullopt) << "the count came, a part is still to come";
    // Part 3 of 4 fixed the count while 0 and 1 were held, so the uncounted part 2 fills the last
    // gap.
    EXPECT_EQ(*add("s;2;*", "c"), std::optional<std::string>("abcd"));
    EXPECT_EQ(parts.open_calls(), 0u);

    // Without its counted part a streamed body never completes, however many parts came.
    for (const char* header : {"u;0;*", "u;1;*"}) EXPECT_EQ(*add(header, "x"), std::nullopt);
    EXPECT_EQ(parts.open_calls(), 1u);
    auto abandoned = add("u;2;0", "");
    ASSERT_FALSE(abandoned);
    EXPECT_EQ(abandoned.error().message, "the call's body was abandoned");
    EXPECT_EQ(parts.open_calls(), 0u) << "an abandon frees its place at once";

    struct Broken {
        std::vector<const char*> headers;
        const char* why;
    } broken[] = {{{"b;2;*", "b;1;2"}, "a part beyond the count"},
                  {{"b;0;3", "b;5;*"}, "a part beyond the count that came first"},
                  {{"b;0;*", "b;0;*"}, "a part twice"},
                  {{"b;0;*", "b;1;3", "b;1;*"}, "the counted part twice"},
                  {{"b;1;3", "b;2;4"}, "two counts"}};
    for (const auto& c : broken) {
        // Only the result of the last header is kept, as that is the one that must fail. The sets
        // share the call id b, which works because each failure drops its set before the next
        // begins.
        base::Result<std::optional<std::string>> last = std::optional<std::string>{};
        for (const char* header : c.headers) last = add(header, "x");
        ASSERT_FALSE(last) << c.why;
        EXPECT_EQ(parts.open_calls(), 0u) << c.why;
    }
}

TEST(BodyParts, BoundsWhatStaysOpen) {
    BodyAssembly parts;
    const auto t0 = BodyAssembly::Clock::now();
    for (std::size_t i = 0; i < BodyAssembly::most_open; ++i) {
        ASSERT_TRUE(parts.add(BodyPart{"c" + std::to_string(i), 0, 2}, "a", t0));
    }
    // Each call above holds one part of two and so keeps its place, which leaves none for a new
    // call.
    auto refused = parts.add(BodyPart{"late", 0, 2}, "a", t0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "too many calls send their bodies in parts at once");
    // A minute later the idle ones are gone and the late call gets its place.
    auto later = parts.add(BodyPart{"late", 0, 2}, "a", t0 + BodyAssembly::idle_limit + 1s);
    ASSERT_TRUE(later);
    EXPECT_EQ(parts.open_calls(), 1u);
    // The rest of a dropped assembly starts one of its own, which never completes.
    auto stale = parts.add(BodyPart{"c0", 1, 2}, "b", t0 + BodyAssembly::idle_limit + 1s);
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale, std::nullopt);
}

}  // namespace
}  // namespace qn::platform
