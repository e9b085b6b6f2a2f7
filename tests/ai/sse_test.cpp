/*
 * Runs `sse_take_events` over bodies cut at arbitrary bytes and checks that the cuts change
 * nothing. All state between calls sits in the `rest` string the caller passes back in: bytes of
 * an event that has not ended wait there, and the next piece completes them. So the tests compare
 * both the events returned and what remains in `rest`.
 */
#include "ai/sse.h"

#include <gtest/gtest.h>

namespace qn::ai {
namespace {

using Events = std::vector<std::string>;

// Feeds the body in two pieces cut at `cut` and gathers every event.
Events split_at(std::string_view body, std::size_t cut, std::string& rest) {
    // Text left from an earlier cut would otherwise be read as the beginning of this body.
    rest.clear();
    Events out = sse_take_events(rest, body.substr(0, cut));
    for (auto& e : sse_take_events(rest, body.substr(cut))) out.push_back(std::move(e));
    return out;
}

TEST(Sse, EveryCutGivesTheSameEvents) {
    struct Case {
        const char* name;
        std::string body;
        Events events;
        std::string rest;
    };
    // Data lines join with a newline, so a, empty, b gives "a\n\nb", yet a leading empty data line
    // adds none.
    const Case cases[] = {
        {"two events", "data: a\n\ndata: b\n\n", {"a", "b"}, ""},
        {"crlf", "data: a\r\n\r\ndata:b\r\n\r\n", {"a", "b"}, ""},
        {"three data lines", "data: a\ndata:\ndata: b\n\n", {"a\n\nb"}, ""},
        {"first data empty", "data:\ndata: x\n\n", {"x"}, ""},
        {"blanks after colon", "data:    v\n\ndata:\t w\n\n", {"v", "w"}, ""},
        {"ignored lines", ": comment\nevent: e\nid: 1\nretry: 5\nDATA: no\n data: no\ndata\ndata: yes\n\n",
         {"yes"},
         ""},
        {"no data", "event: ping\n\n:keep\n\n", {}, ""},
        {"lone cr is no line end", "data: a\rdata: b\n\n", {"a\rdata: b"}, ""},
        {"two-byte character", "data: привет\n\n", {"привет"}, ""},
        {"unfinished last event", "data: a\n\ndata: b\n", {"a"}, "data: b\n"},
        {"invalid utf-8", "data: \xff!\n\n", {"\xEF\xBF\xBD!"}, ""},
    };
    for (const auto& c : cases) {
        // Both ends count: cut 0 and cut `size()` make one of the pieces empty.
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            std::string rest;
            EXPECT_EQ(split_at(c.body, cut, rest), c.events) << c.name << " cut at " << cut;
            EXPECT_EQ(rest, c.rest) << c.name << " cut at " << cut;
        }
    }
}

TEST(Sse, ByteByByteAndHalfEvents) {
    const std::string body = "data: {\"x\":1}\r\n\r\n: c\r\ndata: é\r\n\r\n";
    std::string rest;
    Events all;
    for (char c : body) {
        // One-byte pieces also split the two bytes of é and each CR LF pair.
        for (auto& e : sse_take_events(rest, std::string_view(&c, 1))) all.push_back(std::move(e));
    }
    EXPECT_EQ(all, (Events{"{\"x\":1}", "é"}));
    EXPECT_TRUE(rest.empty());

    rest.clear();
    EXPECT_TRUE(sse_take_events(rest, "data: hal").empty());
    EXPECT_EQ(rest, "data: hal");
    EXPECT_EQ(sse_take_events(rest, "f\n\n"), Events{"half"});
    EXPECT_TRUE(sse_take_events(rest, "").empty());
}

}  // namespace
}  // namespace qn::ai
