/*
 * Feeds scripted output to sd_progress_thread and checks its three results: the "gen:progress"
 * events, the lines kept in the tail and the time stamp of the last output. The reader is called
 * directly and returns when its stream ends, so a test can look at the results straight
 * afterwards. A ByteSource fills a buffer and returns the number of bytes, 0 for the end or an
 * error code. Most tests go through read_all, which builds the source, the event sink and the tail
 * for one run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "agg/sd_progress.h"
#include "base/file_read.h"
#include "base/json.h"
#include "common/temp_folder.h"

namespace qn::agg {
namespace {

using Pieces = std::vector<std::string>;

// A stream that gives `pieces` one read each, then its end; `before_read`
// runs ahead of each read with the number of reads so far.
ByteSource pieces_source(Pieces pieces, std::function<void(std::size_t)> before_read = {}) {
    // The pieces and the read position sit behind a shared pointer, so copies of the returned
    // source continue from the same place.
    auto state = std::make_shared<std::pair<Pieces, std::size_t>>(std::move(pieces), 0);
    return [state, before_read](std::span<std::uint8_t> into) -> std::expected<std::size_t, int> {
        auto& [all, next] = *state;
        if (before_read) before_read(next);
        if (next >= all.size()) return 0;
        const std::string& piece = all[next++];
        // A piece is copied whole, so it has to fit the reader's buffer. An empty piece would
        // return 0 and look like the end of the stream.
        std::copy(piece.begin(), piece.end(), into.begin());
        return piece.size();
    };
}

struct Reading {
    std::vector<std::string> events;  // payloads of "gen:progress"
    std::vector<std::string> tail;
    // The stamp starts at the clock's zero point, so a test can tell whether the reader set it.
    std::shared_ptr<LastOutput> last = std::make_shared<LastOutput>(LastOutput::Clock::time_point{});
};

Reading read_all(Pieces pieces, bool with_app = true, std::function<void(std::size_t, const Reading&)> before_read = {}) {
    Reading r;
    auto tail = std::make_shared<OutputTail>();
    // The sink writes into the local r by reference, which holds only because the reader finishes
    // before read_all returns.
    EventSink app = [&r](const std::string& name, const std::string& payload) {
        EXPECT_EQ(name, "gen:progress");
        r.events.push_back(payload);
    };
    std::function<void(std::size_t)> hook;
    // The hook sees the Reading while it is still being filled; its tail is empty until the run is
    // over.
    if (before_read) hook = [&](std::size_t n) { before_read(n, r); };
    sd_progress_thread(SdReader{pieces_source(std::move(pieces), hook), r.last, tail, with_app ? app : EventSink{}});
    r.tail = tail->lines();
    return r;
}

std::string note_event(const std::string& note) {
    // The note is put into the JSON without escaping, so tests must pass text free of quotes and
    // backslashes. A note has no progress, which is shown by the ratio -1.0 and zero steps.
    return R"({"phase":"note","ratio":-1.0,"step":0,"steps":0,"note":")" + note + R"("})";
}

TEST(SdProgress, CounterAndPhaseOfALine) {
    struct Case {
        const char* line;
        std::optional<SdProgress> expected;
    };
    // The unit after the counter decides the phase: s/it and it/s mean "sample", MB/s means
    // "load". A step above its total is cut to it, so 25/20 reads as 20 of 20. There is no result
    // for a zero total, a missing unit, a counter after the dash, a third number, letters, or
    // 4294967296, which is one more than 32 bits hold.
    const Case cases[] = {
        {"  |=====>      | 7/20 - 2.31s/it", SdProgress{"sample", 7, 20}},
        {"  |=====>      | 7/20 - 4.10it/s", SdProgress{"sample", 7, 20}},
        {"  |=====>      | 7/20 - 12.5MB/s", SdProgress{"load", 7, 20}},
        {"|====| 25/20 - 1.0s/it", SdProgress{"sample", 20, 20}},
        {"|====| 0/20 - 1.0s/it", SdProgress{"sample", 0, 20}},
        {"|====| +3/+4 - 1.0s/it", SdProgress{"sample", 3, 4}},
        {"|====| 20/0 - 1.0s/it", std::nullopt},
        {"|====| 7/20 done", std::nullopt},
        {"|====| done - 7/20 s/it", std::nullopt},
        {"|====| 3/4/5 - 1.0s/it", std::nullopt},
        {"|====| 3/4294967296 - 1.0s/it", std::nullopt},
        {"|====| x/4 - 1.0s/it", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sd_progress(c.line), c.expected) << c.line;
}

TEST(SdProgress, PayloadsInTheirMemberOrder) {
    // The ratio is written in its short float form: widened to a double, 7/20 would show as
    // 0.3499999940395355.
    EXPECT_EQ(base::json::write(gen_progress_value({"sample", 7.0f / 20.0f, 7, 20, std::nullopt})),
              R"({"phase":"sample","ratio":0.35,"step":7,"steps":20,"note":null})");
    // A ratio that is not a number has no JSON form and is written as null.
    EXPECT_EQ(base::json::write(gen_progress_value({"load", std::numeric_limits<float>::quiet_NaN(), 0, 0, std::nullopt})),
              R"({"phase":"load","ratio":null,"step":0,"steps":0,"note":null})");
    EXPECT_EQ(base::json::write(agg_progress_value({"k1", "job 1", "load", 10, 40})),
              R"({"key":"k1","job":"job 1","phase":"load","got":10,"total":40})");
}

TEST(SdProgress, RedrawsAreFollowedLiveOnePiecePerRedraw) {
    // The bar redraws with carriage returns only; each redraw is sent before
    // the stream says anything more.
    std::vector<std::size_t> seen_before_read;
    auto r = read_all({"|=>  | 1/4 - 2.5s/it\r|==> | 2/4 - 2.5s/it\r", "|===>| 4/4 - 2.5s/it\r\n"}, true,
                      [&](std::size_t, const Reading& now) { seen_before_read.push_back(now.events.size()); });
    // Counts taken before each read: none at first, 2 after the piece with two redraws, and 3
    // before the read that meets the end. A reader that waited for a line feed would show 0 at the
    // second read.
    EXPECT_EQ(seen_before_read, (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(r.events, (std::vector<std::string>{
                            R"({"phase":"sample","ratio":0.25,"step":1,"steps":4,"note":null})",
                            R"({"phase":"sample","ratio":0.5,"step":2,"steps":4,"note":null})",
                            R"({"phase":"sample","ratio":1.0,"step":4,"steps":4,"note":null})",
                        }));
    // Every redraw also counts as a line of its own in the tail.
    EXPECT_EQ(r.tail.size(), 3u);
}

TEST(SdProgress, PiecesBlanksAndEndsOfTheStream) {
    struct Case {
        const char* name;
        Pieces pieces;
        std::vector<std::string> tail;
    };
    // Both CR and LF end a line, so CR followed by LF leaves an empty piece that must be dropped.
    // Blanks are cut from the end of a line but kept at its start, because a bar is indented. Each
    // invalid byte sequence is replaced by U+FFFD, whose bytes are EF BF BD.
    const Case cases[] = {
        {"empty piece between CR and LF dropped", {"a\rb\r\n"}, {"a", "b"}},
        {"last text without a line feed", {"first\n", "  last  "}, {"first", "  last"}},
        {"line split across reads", {"  |###   | 3/1", "0 - 1.2MB/s\n"}, {"  |###   | 3/10 - 1.2MB/s"}},
        {"blank lines skipped", {"\n \t\n\r\r\n"}, {}},
        {"bytes that are not UTF-8", {"bad \xff byte\n"}, {"bad \xEF\xBF\xBD byte"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.pieces, false).tail, c.tail) << c.name;
    // The counter may be read only once the line is complete: the first piece alone ends in 3/1,
    // while the whole line says 3/10 and gives 0.3.
    EXPECT_EQ(read_all({"  |###   | 3/1", "0 - 1.2MB/s\n"}).events,
              std::vector<std::string>{R"({"phase":"load","ratio":0.3,"step":3,"steps":10,"note":null})"});
}

TEST(SdProgress, NotesAreShortMessagesWithoutBars) {
    const std::string message23 = "loading model from disk";  // 23 bytes
    ASSERT_EQ(message23.size(), 23u);
    // 61 letters of two bytes make 122 bytes, just over the limit, which shows that a note is
    // measured in bytes and not in characters.
    const std::string cyrillic61 = [] {
        std::string s;
        for (int i = 0; i < 61; ++i) s += "ж";
        return s;
    }();
    struct Case {
        std::string line;
        std::vector<std::string> events;
    };
    // The log prefix up to the dash is removed before the length is checked, so "ok" is too short
    // although its line is not. Lengths from 8 to 120 bytes pass, both ends included, and a line
    // with a bar sign gives no note. The tail keeps the full line with its prefix in each case.
    const Case cases[] = {
        {"[INFO ] model.cpp:1204 - " + message23, {note_event(message23)}},
        {"[INFO ] model.cpp:1204 - ok", {}},
        {std::string(7, 'n'), {}},
        {std::string(8, 'n'), {note_event(std::string(8, 'n'))}},
        {std::string(120, 'n'), {note_event(std::string(120, 'n'))}},
        {std::string(121, 'n'), {}},
        {cyrillic61, {}},
        {"progress | not a note at all", {}},
    };
    for (const auto& c : cases) {
        auto r = read_all({c.line + "\n"});
        EXPECT_EQ(r.events, c.events) << c.line;
        EXPECT_EQ(r.tail, std::vector<std::string>{c.line}) << "every line is kept";
    }
}

TEST(SdProgress, WithoutTheApplicationOnlyStampsAndKeeps) {
    // With an empty sink no event can be sent, but the line still reaches the tail and moves the
    // stamp, which must work without the application.
    auto quiet = read_all({"|=>  | 1/4 - 2.5s/it\n"}, false);
    EXPECT_TRUE(quiet.events.empty());
    EXPECT_EQ(quiet.tail.size(), 1u);
    EXPECT_GT(quiet.last->get(), LastOutput::Clock::time_point{});
    EXPECT_EQ(read_all({" \r\n"}, false).last->get(), LastOutput::Clock::time_point{}) << "a blank line is no output";
}

TEST(SdProgress, TheTailKeepsTheNewestLinesPastFourHundred) {
    std::string text;
    for (int i = 1; i <= 401; ++i) text += "line " + std::to_string(i) + "\n";
    auto r = read_all({text}, false);
    ASSERT_EQ(r.tail.size(), 201u);
    EXPECT_EQ(r.tail.front(), "line 201");
    EXPECT_EQ(r.tail.back(), "line 401");
    auto exactly = read_all({text.substr(0, text.find("line 401"))}, false);
    EXPECT_EQ(exactly.tail.size(), 400u);
}

TEST(SdProgress, AStreamErrorEndsTheReaderLikeItsEnd) {
    bool failed = false;
    // The flag first lives in the lambda itself, hence mutable; failed is held by reference so
    // that the test can confirm the second read took place.
    ByteSource failing = [&failed, first = true](std::span<std::uint8_t> into) mutable -> std::expected<std::size_t, int> {
        if (!first) {
            failed = true;
            return std::unexpected(5);
        }
        first = false;
        const std::string piece = "done\nhalf";
        std::copy(piece.begin(), piece.end(), into.begin());
        return piece.size();
    };
    auto tail = std::make_shared<OutputTail>();
    sd_progress_thread(SdReader{std::move(failing), std::make_shared<LastOutput>(), tail, {}});
    EXPECT_TRUE(failed);
    // Text without its line feed is lost when the stream fails: "half" is not kept, although the
    // ordinary end of a stream does keep such text.
    EXPECT_EQ(tail->lines(), std::vector<std::string>{"done"});
}

class SdProgressFile : public qn::testing::TempFolderTest {};

TEST_F(SdProgressFile, ADescriptorIsReadToItsEnd) {
    const auto path = dir_ / "out.txt";
    // The long line must come out in one piece, however many reads the descriptor needs to deliver
    // it.
    std::string text(20000, 'x');
    text += "\nlast line\n";
    std::ofstream(path, std::ios::binary) << text;
    auto fd = base::file_read::open_read(path);
    ASSERT_TRUE(fd);
    auto tail = std::make_shared<OutputTail>();
    // The descriptor is moved into the source, so the test must not use fd after this.
    sd_progress_thread(SdReader{fd_source(std::move(*fd)), std::make_shared<LastOutput>(), tail, {}});
    EXPECT_EQ(tail->lines(), (std::vector<std::string>{std::string(20000, 'x'), "last line"}));
}

}  // namespace
}  // namespace qn::agg
