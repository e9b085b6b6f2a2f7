// prefs.json: its exact empty and full layouts and its reading rules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "fb/store/prefs.h"

namespace qn::fb::prefs_test {
namespace {

namespace fs = std::filesystem;

// An absent optional is written as null instead of being left out, so the text has the same four
// members in the same order whatever is set.
constexpr std::string_view kEmptyPrefs = R"({
  "files_dir": null,
  "moving": null,
  "off_at": null,
  "notice_at": null
})";

// The numbers sit at the ends of their ranges: 4294967295 is the largest unsigned 32-bit value and
// -9223372036854775808 the smallest signed 64-bit one. A narrower type, or a detour through a
// double, would change the text. The Cyrillic folder name must come out as raw UTF-8, not as
// escapes.
constexpr std::string_view kFullPrefs = R"({
  "files_dir": "/home/u/Получено",
  "moving": {
    "to": "/mnt/b",
    "left": [
      "a:10",
      "v:1"
    ],
    "moved": 4294967295,
    "started_at": -9223372036854775808
  },
  "off_at": 1700000000,
  "notice_at": -1
})";

TEST(Prefs, EmptyAndFullFilesComeOutByteForByte) {
    EXPECT_EQ(prefs_text(Prefs{}), kEmptyPrefs);
    // Text goes through the reader and the writer and must come back unchanged, so a member that
    // the reader dropped would show up as null or a default and fail the comparison.
    for (std::string_view text : {kEmptyPrefs, kFullPrefs}) {
        auto read = prefs_from_text(text);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(prefs_text(*read), text);
    }
    // A move with only a destination still writes all its members: the empty list stays on one
    // line as [], and the counters appear as 0, not null.
    Prefs empty_move;
    empty_move.moving = MoveState{};
    empty_move.moving->to = "/x";
    EXPECT_EQ(prefs_text(empty_move), R"({
  "files_dir": null,
  "moving": {
    "to": "/x",
    "left": [],
    "moved": 0,
    "started_at": 0
  },
  "off_at": null,
  "notice_at": null
})");
}

TEST(Prefs, ReadingRules) {
    struct Case {
        std::string_view text;
        std::string_view error;  // empty: reads
    };
    const Case cases[] = {
        {"{}", ""},
        {R"({"unknown": [1, {"x": null}], "off_at": 5})", ""},
        {R"(["/d", null, 3])", ""},                                 // array form, trailing defaults
        {R"({"moving": {"to": "/t"}})", ""},                         // only `to`
        {R"({"moving": ["/t", ["v:1"]]})", ""},
        {R"({"moving": {"left": []}})", "missing field `to`"},
        {R"({"moving": []})", "invalid length"},
        {R"({"moving": {"to": "/t", "moved": -1}})", "invalid value"},
        {R"({"moving": {"to": "/t", "moved": 4294967296}})", "invalid value"},
        {R"({"moving": {"to": "/t", "left": null}})", "invalid type"},
        {R"({"moving": {"to": "/t", "left": [1]}})", "invalid type"},
        {R"({"moving": {"to": "/t", "to": "/u"}})", "duplicate field `to`"},
        {R"({"off_at": 1, "off_at": 2})", "duplicate field `off_at`"},
        {R"({"off_at": 1.5})", "invalid type"},
        {R"({"notice_at": 9223372036854775808})", "invalid value"},
        {R"({"files_dir": 3})", "invalid type"},
        {R"({"files_dir": null} x)", "?"},
        {"", "?"},
        {"  \n", "?"},
        {"\xEF\xBB\xBF{}", "?"},
        {"null", "invalid type"},
    };
    // A "?" case demands a failure but leaves its wording open; the other errors are matched as
    // substrings, so the message may add position or context.
    for (const Case& c : cases) {
        auto read = prefs_from_text(c.text);
        if (c.error.empty()) {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a successful read.
            EXPECT_TRUE(read) << c.text << ": " << read.error().message;
        } else {
            // ASSERT leaves the test here because the next lines need an error to look at.
            ASSERT_FALSE(read) << c.text;
            if (c.error != "?") {
                EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
            }
        }
    }
    // A repeated name is refused even when the second value is null, which on its own would be a
    // valid way to say that there is no move.
    auto moving = prefs_from_text(R"({"moving": {"to": "/t"}, "moving": null})");
    EXPECT_FALSE(moving);
    // The largest accepted count; 4294967296 in the table above is one too many. Only `to` is
    // given, so the list and the start time take their defaults.
    auto edge = prefs_from_text(R"({"moving": {"to": "/t", "moved": 4294967295}})");
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->moving->moved, 4294967295u);
    EXPECT_TRUE(edge->moving->left.empty());
    EXPECT_EQ(edge->moving->started_at, 0);
}

class PrefsFile : public qn::testing::TempFolderTest {};

TEST_F(PrefsFile, AMoveWithoutDestinationIsSetAsideAndReadsAsNothing) {
    // A missing file is no error: it loads as empty prefs, and loading does not create it.
    auto none = load_prefs(dir_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->moving);
    EXPECT_FALSE(fs::exists(dir_ / "prefs.json"));

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(dir_ / "prefs.json") << R"({"files_dir": "/d", "moving": {"left": ["v:1"]}, "off_at": 3})";
    auto read = load_prefs(dir_);
    ASSERT_TRUE(read) << read.error().message;
    // Nothing is salvaged: "/d" and 3 are well formed, yet they are dropped together with the bad
    // move.
    EXPECT_FALSE(read->files_dir);
    EXPECT_FALSE(read->moving);
    EXPECT_FALSE(read->off_at);
    EXPECT_FALSE(fs::exists(dir_ / "prefs.json"));

    // Setting the file aside must leave the folder usable, so a save and a load still work
    // afterwards.
    Prefs prefs;
    prefs.off_at = 12;
    ASSERT_TRUE(save_prefs(dir_, prefs));
    auto back = load_prefs(dir_);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->off_at, 12);
}

}  // namespace
}  // namespace qn::fb::prefs_test
