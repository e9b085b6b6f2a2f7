/*
 * Checks the snapshots kept in the root's backups folder: how they are named, written, pruned,
 * listed and read back. The name and task count tests work on plain strings. The BackupsFolder
 * tests write through write_daily_snapshot, which prunes only after it has written a new file, and
 * inspect the result on disk or through list_backups and read_backup. The fixture's now_ decides
 * which day it is, so tests move it instead of waiting, and deleting config.json takes the storage
 * root away again.
 */
#include <chrono>

#include <fmt/core.h>

#include "base/timefmt.h"
#include "storage/backups.h"
#include "storage_fixture.h"

namespace qn::storage {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BackupItem.
void PrintTo(const BackupItem& item, std::ostream* out) {
    *out << item.filename << "|" << item.date << "|" << item.tasks;
}
}  // namespace qn::storage

namespace {

using namespace qn::storage;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;

// Names are matched by shape and letter case: four, two and two digits for a daily snapshot, a
// lowercase prefix for the other kinds, and .json at the very end. The text between prefix and
// extension may be empty, as conflict-.json shows.
TEST(BackupNames, KindsAreToldApartByNameAlone) {
    struct Case {
        std::string name;
        bool daily, conflict, unreadable;
    };
    const Case cases[] = {
        {"2025-03-14.json", true, false, false},
        {"2024-13-45.json", true, false, false},  // digits, not a calendar date
        {"2024-1-05.json", false, false, false},
        {"2025-03-14.JSON", false, false, false},
        {"2025-03-1a.json", false, false, false},
        {"2025/03/14.json", false, false, false},
        {"x2025-03-14.json", false, false, false},
        {"conflict-2025-03-14T08-15-00.json", false, true, false},
        {"conflict-.json", false, true, false},
        {"Conflict-1.json", false, false, false},
        {"unreadable-1700000000.json", false, false, true},
        {"unreadable-1.json.bak", false, false, false},
        {"notes.json", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_daily_snapshot_name(c.name), c.daily) << c.name;
        EXPECT_EQ(is_conflict_copy_name(c.name), c.conflict) << c.name;
        EXPECT_EQ(is_unreadable_copy_name(c.name), c.unreadable) << c.name;
    }
    // Every trailing .json is stripped, not just the last one, and a name of any kind keeps the
    // rest as its date.
    EXPECT_EQ(backup_date_of("a.json.json"), "a");
    EXPECT_EQ(backup_date_of(".json"), "");
    EXPECT_EQ(backup_date_of("conflict-2025-03-14T08-15-00.json"), "conflict-2025-03-14T08-15-00");
}

// The count is the number of direct elements in the top-level tasks list, whatever their type: the
// first case has an object, 2, "x", null and a nested list, hence 5. An outer list holding exactly
// one list counts that inner list. Malformed text, a repeated tasks key or a value that is not a
// list gives 0, not an error.
TEST(BackupTaskCount, OnlyAWellFormedTasksListCounts) {
    struct Case {
        std::string text;
        std::uint64_t tasks;
    };
    const Case cases[] = {
        {R"({"schemaVersion":19,"tasks":[{"id":"a","tasks":[1,2,3]},2,"x",null,[[]]]})", 5},
        {" \t\r\n{\"tasks\":[]}\n ", 0},
        {R"({"pages":{"tasks":[1,2]},"tasks":[1]})", 1},
        {R"({"other":[1,2,3]})", 0},
        {R"([[1,2,3]])", 3},
        {R"([])", 0},
        {R"([[1],[2]])", 0},
        {R"([7])", 0},
        {R"({"tasks":null})", 0},
        {R"({"tasks":{"a":1}})", 0},
        {R"({"tasks":[1],"tasks":[1]})", 0},
        {R"({"tasks":[1,2]} x)", 0},
        {R"({"tasks":[1,2])", 0},
        {R"({"schemaVersion":20,"parts":{"tasks":"t-0123456789abcdef-12.json"}})", 0},  // a split index
        {"[1,2]", 0},
        {"42", 0},
        {"not json", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count_backup_tasks(c.text), c.tasks) << c.text;
}

class BackupsFolder : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
    }
    fs::path folder() const { return root_ / "backups"; }
    // Worked out from now_ on each call, so the name changes once a test moves the clock to
    // another day.
    std::string today() const { return qn::base::timefmt::date_local(now_) + ".json"; }
    // True means a snapshot was written, false that today's was already there.
    std::string shown(const qn::base::Result<bool>& r) const {
        return r ? (*r ? "true" : "false") : "error: " + r.error().message;
    }
    std::vector<std::string> names() const { return names_in(folder()); }
};

TEST_F(BackupsFolder, DailySnapshotIsWrittenOncePerDay) {
    EXPECT_EQ(shown(write_daily_snapshot(env_, {R"({"tasks":[1]})"})), "true");
    EXPECT_EQ(read(folder() / today()), R"({"tasks":[1]})");
    // Later loads on the same day leave the day's first state, and prune nothing.
    for (int i = 0; i < 25; ++i) put(folder() / ("conflict-2020-01-01T00-00-" + std::to_string(10 + i) + ".json"), "{}");
    // The content plays no part in this false: the same text is stored as it is on the next day.
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"not even json"})), "false");
    EXPECT_EQ(read(folder() / today()), R"({"tasks":[1]})");
    // One snapshot and 25 conflict copies. That is over the conflict limit, so a call that writes
    // nothing has not pruned either.
    EXPECT_EQ(names().size(), 26u);
    // The next day writes its own and prunes.
    now_ += std::chrono::hours(24);
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"not even json"})), "true");
    EXPECT_EQ(read(folder() / today()), "not even json");
    // Two daily snapshots, one for each day, plus the conflict copies left after cutting 25 down
    // to the limit.
    EXPECT_EQ(names().size(), 2u + kKeepConflictCopies);
}

TEST_F(BackupsFolder, AnythingOfTodaysNameCountsAsWritten) {
    // Even a folder with today's name stops the write, so the check is for existence and not for a
    // regular file.
    fs::create_directories(folder() / today());
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "false");
}

TEST_F(BackupsFolder, FolderIsCreatedWhenMissingAndRootIsRequired) {
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "true");
    fs::remove_all(folder());
    // The first call already wrote today's snapshot. Writing again shows that the answer comes
    // from the disk and not from a remembered state.
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "true");
    EXPECT_TRUE(fs::exists(folder() / today()));
    fs::remove(settings_ / "config.json");
    EXPECT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "error: storage root not set");
}

TEST_F(BackupsFolder, PruningKeepsExactlyTheNewestByName) {
    // Old snapshots with file times that say the opposite of their names.
    std::vector<std::string> daily;
    for (int day = 1; day <= 9; ++day) daily.push_back(fmt::format("2020-01-0{}.json", day));
    for (std::size_t i = 0; i < daily.size(); ++i) {
        put(folder() / daily[i], "{}");
        // The oldest name gets the newest time: 2020-01-01 is stamped now and 2020-01-09 eight
        // hours ago. Pruning by file time would keep the wrong ones.
        fs::last_write_time(folder() / daily[i], fs::file_time_type::clock::now() - std::chrono::hours(i));
    }
    for (int i = 0; i < 21; ++i) put(folder() / fmt::format("conflict-2021-01-01T00-00-{:02}.json", i), "{}");
    for (int i = 0; i < 12; ++i) put(folder() / fmt::format("unreadable-{:02}.json", i), "{}");
    // None of these fits one of the three kinds, so pruning must leave them: the first lacks a
    // two-digit month, and the last has the prefix but another extension.
    for (std::string keep : {"2024-1-05.json", "notes.json", "unreadable-note.txt"}) put(folder() / keep, "{}");

    ASSERT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "true");

    std::vector<std::string> left = names();
    auto count = [&](bool (*test)(std::string_view)) {
        return std::count_if(left.begin(), left.end(), [&](const std::string& n) { return test(n); });
    };
    // Today's snapshot counts towards the limit: 9 + 1 = 10 daily files lose the three oldest.
    // Likewise 21 conflict copies lose one and 12 unreadable copies lose two.
    EXPECT_EQ(count(is_daily_snapshot_name), 7);
    EXPECT_EQ(count(is_conflict_copy_name), 20);
    EXPECT_EQ(count(is_unreadable_copy_name), 10);
    auto has = [&](const std::string& n) { return std::find(left.begin(), left.end(), n) != left.end(); };
    EXPECT_TRUE(has(today()));
    for (int day = 1; day <= 3; ++day) EXPECT_FALSE(has(fmt::format("2020-01-0{}.json", day))) << day;
    for (int day = 4; day <= 9; ++day) EXPECT_TRUE(has(fmt::format("2020-01-0{}.json", day))) << day;
    EXPECT_FALSE(has("conflict-2021-01-01T00-00-00.json"));
    EXPECT_TRUE(has("conflict-2021-01-01T00-00-01.json"));
    EXPECT_FALSE(has("unreadable-01.json"));
    EXPECT_TRUE(has("unreadable-02.json"));
    for (std::string keep : {"2024-1-05.json", "notes.json", "unreadable-note.txt"}) EXPECT_TRUE(has(keep)) << keep;
}

TEST_F(BackupsFolder, AtTheLimitNothingIsPruned) {
    for (int i = 0; i < 20; ++i) put(folder() / fmt::format("conflict-{:02}.json", i), "{}");
    ASSERT_EQ(shown(write_daily_snapshot(env_, {"{}"})), "true");
    // Each kind has its own limit, so today's snapshot does not push out one of the 20 conflict
    // copies.
    EXPECT_EQ(names().size(), 21u);
}

TEST_F(BackupsFolder, ListIsSortedByDateWithTaskCounts) {
    EXPECT_TRUE(list_backups(env_)->empty());  // no folder yet
    put(folder() / "conflict-2025-03-14T08-15-00.json", R"({"schemaVersion":20,"parts":{}})");
    put(folder() / "2025-03-14.json", R"({"tasks":[1,2]})");
    put(folder() / "2025-03-13.json", R"({"tasks":[1]})");
    put(folder() / "a.json.json", "broken");
    put(folder() / "readme.txt", R"({"tasks":[1]})");
    // A folder whose name ends in .json is listed too, with a count of 0, while readme.txt is
    // skipped despite its valid tasks list.
    fs::create_directories(folder() / "sub.json");

    auto listed = list_backups(env_);
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    const std::vector<BackupItem> expected = {
        {"2025-03-13.json", "2025-03-13", 1},
        {"2025-03-14.json", "2025-03-14", 2},
        {"a.json.json", "a", 0},
        {"conflict-2025-03-14T08-15-00.json", "conflict-2025-03-14T08-15-00", 0},
        {"sub.json", "sub", 0},
    };
    EXPECT_EQ(*listed, expected);
}

TEST_F(BackupsFolder, UnchangedFileKeepsItsCachedCount) {
    const fs::path file = folder() / "2025-03-14.json";
    put(file, R"({"tasks":[1,2]})");
    const auto written = fs::last_write_time(file);
    // This call fills the cache that the next listing has to use.
    ASSERT_EQ(list_backups(env_)->at(0).tasks, 2u);
    // Same size, same time: the former count stays.
    put(file, R"({"tasks":"1,2"})");
    // Both texts must be 15 bytes long, or the size alone would force a new count.
    ASSERT_EQ(fs::file_size(file), 15u);
    // Rewriting the file changed its time, so the old one is put back. A fresh count of the string
    // value would be 0, so a 2 can only come from the cache.
    fs::last_write_time(file, written);
    EXPECT_EQ(list_backups(env_)->at(0).tasks, 2u);
    // A new time is a new count.
    fs::last_write_time(file, written + std::chrono::seconds(5));
    EXPECT_EQ(list_backups(env_)->at(0).tasks, 0u);
}

TEST_F(BackupsFolder, ReadBackupRefusesAnythingButAPlainName) {
    put(folder() / "2025-03-14.json", "снимок");
    // The byte 0xFF never occurs in UTF-8, so reading must fail rather than return altered text.
    put(folder() / "bad.json", "\xff\xfe");
    EXPECT_EQ(*read_backup(env_, {"2025-03-14.json"}), "снимок");
    EXPECT_EQ(read_backup(env_, {"bad.json"}).error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(read_backup(env_, {"missing.json"}).error().message, "No such file or directory (os error 2)");
    fs::remove(settings_ / "config.json");
    EXPECT_EQ(read_backup(env_, {"2025-03-14.json"}).error().message, "storage root not set");
    // The root is already gone here, so getting the name error shows that the name is checked
    // first. Backslashes and colons are refused on every platform, not just the local separator.
    for (std::string bad : {"..\\kestrix.json", "sub/x.json", "C:x.json", "..", "../kestrix.json"}) {
        EXPECT_EQ(read_backup(env_, {bad}).error().message, "имя снимка недопустимо") << bad;
    }
}

}  // namespace
