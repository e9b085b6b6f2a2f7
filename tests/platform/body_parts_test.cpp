// Bodies that come in parts: the header, the order, the bounds.
#include <gtest/gtest.h>

#include "platform/body_parts.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

TEST(BodyParts, ReadsTheHeader) {
    struct Case {
        const char* header;
        bool valid;
    } cases[] = {{"c1;0;2", true}, {"c1;1;2", true}, {"c1;2;2", false}, {";0;1", false}, {"c1;0", false},
                 {"c1;-1;2", false}, {"c1;0;2x", false}, {"c1;;2", false}, {"", false}, {"c1;0;65536", true}, {"c1;0;65537", false}};
    for (const auto& c : cases) EXPECT_EQ(BodyPart::parse(c.header).has_value(), c.valid) << c.header;
    EXPECT_EQ(BodyPart::parse("a;b;1;3")->call, "a;b") << "the call id is everything before the last two numbers";
}

TEST(BodyParts, AssemblesInAnyOrderAndDropsABrokenSet) {
    BodyAssembly parts;
    const auto t0 = BodyAssembly::Clock::now();
    auto add = [&](const char* header, std::string bytes) { return parts.add(*BodyPart::parse(header), bytes, t0); };

    EXPECT_EQ(*add("one;0;1", "whole"), std::optional<std::string>("whole"));
    EXPECT_EQ(*add("c;2;3", "d"), std::nullopt);
    EXPECT_EQ(*add("c;0;3", "ab"), std::nullopt);
    EXPECT_EQ(*add("c;1;3", std::string("\0c", 2)), std::optional<std::string>(std::string("ab\0cd", 5)));
    ASSERT_EQ(parts.open_calls(), 0u);

    ASSERT_TRUE(add("x;0;3", "a"));
    auto twice = add("x;0;3", "a");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "a part of the call's body came twice or does not belong to it");
    ASSERT_TRUE(add("y;0;3", "a"));
    EXPECT_FALSE(add("y;1;4", "b")) << "a part of another count";
    EXPECT_EQ(parts.open_calls(), 0u) << "a broken set leaves nothing behind";
}

TEST(BodyParts, BoundsWhatStaysOpen) {
    BodyAssembly parts;
    const auto t0 = BodyAssembly::Clock::now();
    for (std::size_t i = 0; i < BodyAssembly::most_open; ++i) {
        ASSERT_TRUE(parts.add(BodyPart{"c" + std::to_string(i), 0, 2}, "a", t0));
    }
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
