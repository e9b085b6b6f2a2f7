// cache.json and drafts.json: their layouts and reading rules, the save's
// time stamp, the reset of unread counters and the draft rules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/text.h"
#include "common/file_bytes.h"
#include "common/temp_folder.h"
#include "fb/draft_commands.h"
#include "fb/store/cache.h"
#include "fb/store/drafts.h"
#include "storage/storage_fixture.h"

namespace qn::fb::cache_drafts_test {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

using qn::testing::read_file;

// Compared byte for byte, so the member order, the two-space indent and the absence of a final
// newline are all part of the layout. A default `Cache` still writes its seven members.
constexpr std::string_view kEmptyCache = R"({
  "me": null,
  "links": null,
  "threads": {},
  "since": 0,
  "saved_at": 0,
  "asks": {},
  "seen": {}
})";

TEST(Cache, EmptyFileAndReadingRules) {
    EXPECT_EQ(cache_text(Cache{}), kEmptyCache);
    // A repeated key inside a map keeps its last value, and a null thread or a negative `since` is
    // accepted. The unknown `extra` is read past and then lost on writing.
    auto full = cache_from_text(R"({"me": {"name": "Аня", "code": "x"}, "links": [1, null],
        "threads": {"9": {"b": 1, "a": 2}, "10": null, "9": {"c": 3}}, "since": -1, "saved_at": 5,
        "asks": {"3": {"asked_at": 1}}, "seen": {"9": 100, "9": 200}, "extra": 1})");
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->threads.at("9"), (json::Value{{"c", 3}}));
    EXPECT_EQ(full->seen.at("9"), 200);
    const std::string text = cache_text(*full);
    // Keys sort as bytes, not as numbers: "10" comes before "9" because '1' is below '9'.
    EXPECT_LT(text.find("\"10\""), text.find("\"9\""));
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_LT(text.find("\"code\""), text.find("\"name\""));
    EXPECT_EQ(cache_text(*cache_from_text(text)), text);

    // A counter refuses null and 1.0, a map refuses null, and a repeated top-level member is
    // refused although a repeated map key is not. A byte order mark or a second document after the
    // first also fails the whole read.
    for (std::string_view bad : {R"({"since": null})", R"({"seen": {"1": "x"}})", R"({"threads": null})",
                                 R"({"saved_at": 1.0})", R"({"me": 1, "me": 2})", "", " ", "null",
                                 "\xEF\xBB\xBF{}", R"({} {})"}) {
        EXPECT_FALSE(cache_from_text(bad)) << bad;
    }
    // In array form values go by position, in the writer's member order: the fourth one, 7,
    // becomes `since`. The three members after it may be missing.
    auto array_form = cache_from_text(R"([{"n": 1}, null, {}, 7])");
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->since, 7);
    EXPECT_EQ(array_form->me, (json::Value{{"n", 1}}));
    EXPECT_TRUE(cache_from_text("{}"));
}

TEST(Cache, UnreadCountersAreClearedOnlyWhereSet) {
    // A null counter counts as unset and stays null, while 3 becomes 0.
    json::Value thread = {{"unread_versions", 3}, {"unread_answers", nullptr}, {"x", 1}};
    clear_unread_counts(thread);
    EXPECT_EQ(thread, (json::Value{{"unread_versions", 0}, {"unread_answers", nullptr}, {"x", 1}}));
    // Being set does not depend on the type: the string "7" is replaced by the number 0.
    json::Value text_counter = {{"unread_answers", "7"}};
    clear_unread_counts(text_counter);
    EXPECT_EQ(text_counter, (json::Value{{"unread_answers", 0}}));
    json::Value bare = {{"id", 1}};
    clear_unread_counts(bare);
    EXPECT_EQ(bare, (json::Value{{"id", 1}}));
    json::Value not_object = json::Value::array({1});
    clear_unread_counts(not_object);
    EXPECT_EQ(not_object, json::Value::array({1}));
}

class StoreFiles : public qn::testing::TempFolderTest {};

TEST_F(StoreFiles, SavingTheCacheStampsTheClockAndLeavesTheRecord) {
    Cache cache;
    cache.saved_at = 123;
    cache.since = 9;
    // The stamp from the clock passed in goes into what is written: the file gets 1700000042 while
    // the caller's record keeps 123.
    ASSERT_TRUE(save_cache(dir_, cache, [] { return std::int64_t{1700000042}; }));
    EXPECT_EQ(cache.saved_at, 123);
    auto back = load_cache(dir_);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->saved_at, 1700000042);
    EXPECT_EQ(back->since, 9);
    ASSERT_TRUE(save_cache(dir_, cache));  // the real clock
    EXPECT_GT(load_cache(dir_)->saved_at, 1700000042);
}

TEST(Drafts, EmptyFileAndReadingRules) {
    EXPECT_EQ(drafts_text(Drafts{}), "{}");
    EXPECT_EQ(drafts_text(Drafts{{"9", "b"}, {"10", "a"}}), "{\n  \"10\": \"a\",\n  \"9\": \"b\"\n}");
    // Reading keeps an empty draft as it stands; removing blank ones belongs to `update_draft`.
    auto read = drafts_from_text(R"({"5": "one", "x": "", "5": "two"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Drafts{{"5", "two"}, {"x", ""}}));
    for (std::string_view bad : {R"({"5": 1})", R"({"5": null})", "[]", "", "null"}) {
        EXPECT_FALSE(drafts_from_text(bad)) << bad;
    }
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) out += piece;
    return out;
}

TEST(Drafts, TextsAreCutInScalarsAndBlankRemoves) {
    Drafts drafts;
    // 3,999 letters and then a character outside the BMP (a surrogate pair in
    // UTF-16, four bytes here) and one more: the pair is kept whole.
    update_draft(drafts, 1, repeat("ж", 3999) + "😀" + "z");
    // 3999 letters and the emoji make 4000 scalars, so `z` is the 4001st and goes. In bytes the
    // kept text is 3999 * 2 + 4 = 8002, so the limit cannot be a byte count.
    EXPECT_EQ(base::text::scalar_count(drafts.at("1")), 4000u);
    EXPECT_TRUE(drafts.at("1").ends_with("😀"));
    update_draft(drafts, 2, repeat("a", 4001));
    EXPECT_EQ(drafts.at("2"), repeat("a", 4000));
    update_draft(drafts, 3, "  hi \n");
    EXPECT_EQ(drafts.at("3"), "  hi \n");
    // Blank covers the no-break and the ideographic space as well as ASCII whitespace, and it
    // deletes the draft stored just above.
    update_draft(drafts, 3, " \t\n\u00a0\u3000");
    EXPECT_FALSE(drafts.contains("3"));
    update_draft(drafts, 4, "");
    EXPECT_FALSE(drafts.contains("4"));
    update_draft(drafts, -7, "neg");
    EXPECT_EQ(drafts.at("-7"), "neg");
}

TEST(Drafts, PastFiveHundredTheSmallestOtherThreadGoes) {
    Drafts drafts;
    for (std::int64_t id = 1; id <= 498; ++id) drafts[std::to_string(id)] = "t";
    drafts["-5"] = "t";
    drafts["3x"] = "t";  // reads as 0
    ASSERT_EQ(drafts.size(), 500u);
    // The store is exactly full, so this 501st draft pushes out the smallest thread number, -5.
    update_draft(drafts, 1000, "new");
    EXPECT_EQ(drafts.size(), 500u);
    EXPECT_FALSE(drafts.contains("-5"));
    EXPECT_TRUE(drafts.contains("1000"));
    // Now the key that reads as 0 is the smallest, just below thread 1.
    update_draft(drafts, 1001, "new");
    EXPECT_FALSE(drafts.contains("3x"));
    // The new thread is the smallest: another one goes, never the new one.
    update_draft(drafts, -100, "newest");
    EXPECT_EQ(drafts.size(), 500u);
    EXPECT_TRUE(drafts.contains("-100"));
    EXPECT_FALSE(drafts.contains("1"));
    // Replacing a stored draft drops nothing.
    update_draft(drafts, 2, "again");
    EXPECT_EQ(drafts.size(), 500u);
    EXPECT_EQ(drafts.at("2"), "again");
}

TEST_F(StoreFiles, DraftCommandsAnswerFromTheFile) {
    auto none = drafts_reply(dir_);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, json::Value::object());
    ASSERT_EQ(draft_save_reply(dir_, 10, "b").value(), (json::Value{{"ok", true}}));
    ASSERT_TRUE(draft_save_reply(dir_, 9, repeat("я", 4001)));
    const std::string file = read_file(dir_ / "drafts.json");
    EXPECT_LT(file.find("\"10\""), file.find("\"9\""));
    auto both = drafts_reply(dir_);
    ASSERT_TRUE(both);
    // Offset 1 is right after the opening brace, so "10" leads the reply just as it leads the
    // file.
    EXPECT_EQ(json::write(json::Record(*both)).find("\"10\""), 1u);
    EXPECT_EQ((*both)["9"].get<std::string>(), repeat("я", 4000));
    ASSERT_TRUE(draft_save_reply(dir_, 10, "   "));
    EXPECT_FALSE(drafts_reply(dir_)->contains("10"));
}

TEST_F(StoreFiles, AReadOnlyStoreAnswersDiskIoAndKeepsTheOldFile) {
    ASSERT_TRUE(draft_save_reply(dir_, 1, "old"));
    const std::string before = read_file(dir_ / "drafts.json");
    for (fs::path at = dir_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0755));
    // Other users may enter the folder and read the file but not write, so the save fails on
    // permission and not on finding the path.
    fs::permissions(dir_ / "drafts.json", fs::perms(0644));
    using storage::testing::ChildOptions;
    const std::string outcome =
        storage::testing::in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
            // If this user can still create a file here, the permissions do not bind it and the
            // case would prove nothing, hence the skip below.
            if (std::ofstream(dir_ / "probe").good()) return std::string("writable");
            auto saved = draft_save_reply(dir_, 2, "new");
            return saved ? std::string("saved") : saved.error().code;
        });
    if (outcome == "writable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(outcome, "disk:io");
    EXPECT_EQ(read_file(dir_ / "drafts.json"), before);
}

}  // namespace
}  // namespace qn::fb::cache_drafts_test
