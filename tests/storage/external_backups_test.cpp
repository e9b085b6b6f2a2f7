/*
 * Checks two kinds of copies: dated backups in a chosen external folder, and a single copy of
 * kestrix.json for each tag inside the storage root. write_external_backup names a file after the
 * current local minute and then prunes older ones by the date in their names, which
 * parse_backup_stamp turns into a day number. list_external_backups joins the names from two
 * folders. hub_backup_once cleans the tag, then copies through a part file unless a copy for that
 * tag exists. Only the hub tests need a storage root.
 */
#include <chrono>
#include <limits>

#include "base/timefmt.h"
#include "storage/external_backups.h"
#include "storage/hub_copy.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;

// The text is cut at the underscore and the rest split at hyphens. The first three parts must be
// whole numbers, where a plus sign and leading zeros are allowed, and further parts are ignored.
// So 2024-01-05-x_1200 parses, while 2024-03-01x fails because its third part is 01x.
TEST(BackupStamp, DatesAreReadFromTheNameBeforeTheTime) {
    // Day numbers are compared with this one, so the table can state plain differences.
    const auto march1 = parse_backup_stamp("2024-03-01");
    ASSERT_TRUE(march1.has_value());
    struct Case {
        std::string stamp;
        std::optional<std::int64_t> days_after_march1;  // none: does not parse
    };
    // The day is only checked against 1 to 31, not against the length of the month. The leap day
    // shows in the distances to the years around it: 366 days back to March 2023, but 365 on to
    // March 2025.
    const Case cases[] = {
        {"2024-03-01_0915", 0},
        {"2024-03-02_2359", 1},
        {"2024-02-29_0000", -1},
        {"2024-02-31_1200", 1},  // accepted, counted on into March
        {"2023-03-01", -366},
        {"2025-03-01", 365},
        {"2024-01-05-x_1200", -56},
        {"+2024-+03-+01", 0},
        {"02024-003-01", 0},
        {"2024-13-01_1200", std::nullopt},
        {"2024-00-01", std::nullopt},
        {"2024-03-00", std::nullopt},
        {"2024-03-32", std::nullopt},
        {"backup", std::nullopt},
        {"2024-03", std::nullopt},
        {"2024-03-", std::nullopt},
        {"2024--03-01", std::nullopt},
        {"+-03-01", std::nullopt},
        {"2024-03-01x", std::nullopt},
        {"2024-03- 1", std::nullopt},
        {"_2024-03-01", std::nullopt},
        {"99999999999999999999-03-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto day = parse_backup_stamp(c.stamp);
        if (!c.days_after_march1) {
            EXPECT_FALSE(day.has_value()) << c.stamp;
        } else {
            ASSERT_TRUE(day.has_value()) << c.stamp;
            EXPECT_EQ(*day - *march1, *c.days_after_march1) << c.stamp;
        }
    }
    // Year 0 March 1 is day 0; far years that do not fit are none, not a wrap.
    EXPECT_EQ(parse_backup_stamp("0-03-01"), 0);
    // Years are counted from March, so February 29 of year 0 falls just before day 0.
    EXPECT_EQ(parse_backup_stamp("0-02-29"), -1);
    // This year still fits into 64 bits, but its number of days does not. The 20-digit year in the
    // table already fails as a number.
    EXPECT_FALSE(parse_backup_stamp("9223372036854775807-12-31").has_value());
}

class ExternalBackups : public StorageFixture {
protected:
    fs::path chosen() const { return dir_ / "usb"; }
    fs::path folder() const { return chosen() / "QNZoverira-backups"; }
    // The name a backup written `days` before now carries.
    std::string name_days_ago(int days) const {
        return "kestrix-" + qn::base::timefmt::stamp_local(now_ - std::chrono::hours(24 * days)) + ".json";
    }
    // On success the result is the bare file name, which the tests join to folder().
    qn::base::Result<std::string> write(std::string json, std::int64_t keep) {
        return write_external_backup(env_, {chosen().string(), std::move(json), keep});
    }
};

TEST_F(ExternalBackups, NameHasMinutesAndTheSameMinuteReplaces) {
    auto first = write("one", 30);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, "kestrix-" + qn::base::timefmt::stamp_local(now_) + ".json");
    // Comparing lengths pins the format to minutes; seconds in the name would make it longer.
    EXPECT_EQ(first->size(), std::string("kestrix-2025-03-14_0915.json").size());
    now_ += std::chrono::seconds(40);
    // If the 40 seconds cross into the next minute, the clock goes back. Otherwise the second
    // write would get a new name and replace nothing.
    if (qn::base::timefmt::stamp_local(now_) != qn::base::timefmt::stamp_local(now_ - std::chrono::seconds(40))) {
        now_ -= std::chrono::seconds(40);
    }
    EXPECT_EQ(*write("two", 30), *first);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{*first});
    EXPECT_EQ(read(folder() / *first), "two");
}

// A backup dated exactly keep days back stays and the next older day goes: 30 keeps day 30 and
// deletes day 31. Values below 1 act as 1, so 0 and -5 both keep yesterday's file. The largest
// value must keep everything without overflowing the date arithmetic.
TEST_F(ExternalBackups, PruningGoesByCalendarDate) {
    struct Case {
        std::int64_t keep;
        std::vector<int> kept_days, deleted_days;
    };
    const Case cases[] = {
        {30, {1, 29, 30}, {31, 400}},
        {2, {1, 2}, {3}},
        {1, {1}, {2, 3}},
        {0, {1}, {2}},
        {-5, {1}, {2}},
        {std::numeric_limits<std::int64_t>::max(), {1, 4000}, {}},
    };
    for (const Case& c : cases) {
        // The same day offsets recur between cases, so files left over from one would blur the
        // next.
        fs::remove_all(folder());
        for (int d : c.kept_days) put(folder() / name_days_ago(d), "{}");
        for (int d : c.deleted_days) put(folder() / name_days_ago(d), "{}");
        ASSERT_TRUE(write("{}", c.keep).has_value());
        for (int d : c.kept_days) EXPECT_TRUE(fs::exists(folder() / name_days_ago(d))) << c.keep << " " << d;
        for (int d : c.deleted_days) EXPECT_FALSE(fs::exists(folder() / name_days_ago(d))) << c.keep << " " << d;
    }
}

TEST_F(ExternalBackups, ImpossibleDatesAndForeignNames) {
    // Where the local date is also 4 March, the file dated 31 February, counted as 2 March, lies
    // two days back, right at the limit used first.
    now_ = *qn::base::timefmt::parse_rfc3339("2024-03-04T12:00:00+00:00");
    // Written "today", whichever local date that is: early March 2024.
    const std::string keep_safe[] = {"kestrix-backup.json", "kestrix-2024-13-01_1200.json", "notes.json",
                                     "kestrix-2024-02-31.txt"};
    // Pruning leaves what it cannot date or does not recognise: two names without a valid date,
    // one without the prefix and one with another extension.
    for (const std::string& n : keep_safe) put(folder() / n, "{}");
    put(folder() / "kestrix-2024-02-31_1200.json", "{}");  // 2024-03-02
    put(folder() / "kestrix-2024-01-05-x_1200.json", "{}");
    // Far past the limit, yet it must stay: pruning works only in the folder that is written to,
    // although listing reads this one too.
    put(chosen() / "QNManager-backups" / "kestrix-2000-01-01_0000.json", "{}");
    ASSERT_TRUE(write("{}", 2).has_value());
    for (const std::string& n : keep_safe) EXPECT_TRUE(fs::exists(folder() / n)) << n;
    EXPECT_FALSE(fs::exists(folder() / "kestrix-2024-01-05-x_1200.json"));
    EXPECT_TRUE(fs::exists(chosen() / "QNManager-backups" / "kestrix-2000-01-01_0000.json"));
    // The 31st of February is 2 March: kept for two days back, gone for one.
    ASSERT_TRUE(fs::exists(folder() / "kestrix-2024-02-31_1200.json"));
    ASSERT_TRUE(write("{}", 1).has_value());
    EXPECT_FALSE(fs::exists(folder() / "kestrix-2024-02-31_1200.json"));
}

TEST_F(ExternalBackups, FolderThatCannotBeMadeIsAnError) {
    // With a plain file in its place, the folder for the backups cannot be created below it, and
    // the system's error text reaches the caller.
    put(chosen(), "a file, not a folder");
    auto written = write("{}", 30);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Not a directory (os error 20)");
}

// Names are sorted in descending order, which puts the newest stamp first. kestrix-a.json lies in
// both folders but is listed once, and other.json is left out for lack of the prefix. Folders that
// do not exist give an empty list.
TEST_F(ExternalBackups, ListJoinsBothFoldersNewestFirst) {
    EXPECT_TRUE(list_external_backups({chosen().string()}).empty());
    put(folder() / "kestrix-a.json", "{}");
    put(folder() / "other.json", "{}");
    put(chosen() / "QNManager-backups" / "kestrix-a.json", "{}");
    put(chosen() / "QNManager-backups" / "kestrix-b.json", "{}");
    EXPECT_EQ(list_external_backups({chosen().string()}), (std::vector<std::string>{"kestrix-b.json", "kestrix-a.json"}));
}

class HubCopy : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
    }
    fs::path copies() const { return root_ / ".qn" / "backup"; }
    // True means a copy was made, false that there was nothing to do.
    std::string shown(const qn::base::Result<bool>& r) const {
        return r ? (*r ? "true" : "false") : "error: " + r.error().message;
    }
};

TEST_F(HubCopy, OncePerCleanedTag) {
    // Only ASCII letters, digits and hyphens survive the cleaning; spaces, dots, slashes,
    // underscores and Cyrillic letters are dropped.
    EXPECT_EQ(clean_backup_tag("v 1.2/x"), "v12x");
    EXPECT_EQ(clean_backup_tag("Ж-7_b"), "-7b");
    put(root_ / "kestrix.json", R"({"schemaVersion":19})");
    EXPECT_EQ(shown(hub_backup_once(env_, {"v 1.2/x"})), "true");
    EXPECT_EQ(read(copies() / "kestrix-v12x.json"), R"({"schemaVersion":19})");
    put(root_ / "kestrix.json", R"({"schemaVersion":20})");
    // Both spellings clean to v12x, so the existing copy is found and kept, although the document
    // has changed since.
    EXPECT_EQ(shown(hub_backup_once(env_, {"v12x"})), "false");
    EXPECT_EQ(read(copies() / "kestrix-v12x.json"), R"({"schemaVersion":19})");
    EXPECT_EQ(names_in(copies()), std::vector<std::string>{"kestrix-v12x.json"});  // no part file left
    // Nothing is left of this tag after cleaning, which is an error and not a copy with an empty
    // tag.
    EXPECT_EQ(shown(hub_backup_once(env_, {"..//"})), "error: пустая метка копии");
}

// The source is checked before the folders are made, so a call without a document leaves no trace.
TEST_F(HubCopy, NothingToCopyCreatesNoFolder) {
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "false");
    EXPECT_FALSE(fs::exists(root_ / ".qn"));
    // A folder in place of the document counts as no document.
    fs::create_directories(root_ / "kestrix.json");
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "false");
    EXPECT_FALSE(fs::exists(root_ / ".qn"));
}

TEST_F(HubCopy, FailuresCarryTheirOwnTexts) {
    put(root_ / "kestrix.json", "{}");
    put(root_ / ".qn", "a file in the way");
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "error: папка копий не заводится: Not a directory (os error 20)");
    fs::remove(root_ / ".qn");
    // A folder under the part file's name makes writing it fail, which separates this error from
    // the one for creating the folder.
    fs::create_directories(copies() / "kestrix-20.json.part");
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "error: копия хаба не сделалась: Is a directory (os error 21)");
    fs::remove(copies() / "kestrix-20.json.part");
    // A stale part file of an earlier attempt is replaced.
    put(copies() / "kestrix-20.json.part", "stale and much longer than the document");
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "true");
    // The stale text was longer than the document, so any leftover tail would show up here.
    EXPECT_EQ(read(copies() / "kestrix-20.json"), "{}");
    // A copy for this tag exists by now, but without a storage root the call fails instead of
    // answering false.
    fs::remove(settings_ / "config.json");
    EXPECT_EQ(shown(hub_backup_once(env_, {"20"})), "error: storage root not set");
}

}  // namespace
