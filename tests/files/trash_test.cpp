// The trash sweep: whole days of age against the retention, unreadable
// moments kept, and what it writes when there is nothing to do.
#include "files/trash.h"

#include "base/timefmt.h"
#include "files_fixture.h"

namespace qn::files::trash_test {
namespace {

using testing::FilesFixture;
using Trash = FilesFixture;
using std::chrono::hours;
using std::chrono::seconds;

std::string stamp(std::chrono::system_clock::time_point t) { return base::timefmt::rfc3339_utc(t); }

// An entry goes when its age in whole days, cut toward zero, is at least the retention. With 30,
// an age of 29 days 23 hours counts as 29 and stays. With 0, a moment one second short of a day
// ahead counts as 0 and goes, while a full day ahead counts as -1 and stays. With -3, 3 days 23
// hours ahead counts as -3 and goes.
TEST_F(Trash, SweepCountsWholeDaysInUtc) {
    const auto day = hours(24);
    struct Entry {
        std::string name;
        std::string moment;
    };
    struct Case {
        std::int64_t retention;
        std::vector<Entry> entries;
        std::vector<std::string> swept;
    };
    const Case cases[] = {
        {30,
         {{"keep-29d23h", stamp(now_ - 29 * day - hours(23))}, {"gone-30d", stamp(now_ - 30 * day)}},
         {"gone-30d"}},
        {0,
         {{"soon", stamp(now_ + day - seconds(1))}, {"tomorrow", stamp(now_ + day)}, {"old", stamp(now_ - day)}},
         {"soon", "old"}},
        {-3, {{"ahead-3d", stamp(now_ + 3 * day + hours(23))}, {"ahead-4d", stamp(now_ + 4 * day)}}, {"ahead-3d"}},
        {1, {{"word", "yesterday"}, {"empty", ""}, {"ancient", "0001-01-01T00:00:00Z"}}, {}},
        // 2026-03-01T12:15:02.5+03:00 is 09:15:02.5 UTC: no age at all.
        {1, {{"offset", "2026-02-28T12:15:02.5+03:00"}, {"offset-young", "2026-03-01T12:15:02.5+03:00"}}, {"offset"}},
        {1, {{"../escape", stamp(now_ - 10 * day)}, {"a:b", stamp(now_ - 10 * day)}}, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(files_ / "_trash");
        TrashMeta meta;
        for (const Entry& e : c.entries) {
            meta[e.name] = e.moment;
            // Names with a slash get an entry but no file here, since "_trash/../escape" would
            // land outside the trash.
            if (e.name.find('/') == std::string::npos) put(files_ / "_trash" / e.name, "x");
        }
        // This is where "../escape" points from inside the trash; its text must be unchanged after
        // the sweep.
        put(files_ / "escape", "outside the trash");
        ASSERT_TRUE(trash_meta_write(files_, meta).has_value());

        auto count = sweep_attachment_trash(env_, {c.retention});
        ASSERT_TRUE(count.has_value()) << count.error().message;
        std::size_t plain_swept = 0;
        for (const Entry& e : c.entries) {
            const bool expected_gone =
                std::find(c.swept.begin(), c.swept.end(), e.name) != c.swept.end();
            // Names holding a slash or colon lose their entry once expired but don't add to the
            // count, so the last case expects 0 from two expired entries.
            if (e.name.find_first_of("/:") != std::string::npos) {
                EXPECT_FALSE(trash_meta_read(files_).contains(e.name)) << "expired, dropped without a deletion";
                continue;
            }
            if (expected_gone) ++plain_swept;
            EXPECT_EQ(fs::exists(files_ / "_trash" / e.name), !expected_gone) << c.retention << " " << e.name;
            EXPECT_EQ(trash_meta_read(files_).contains(e.name), !expected_gone) << c.retention << " " << e.name;
        }
        EXPECT_EQ(*count, plain_swept) << c.retention;
        EXPECT_EQ(read(files_ / "escape"), "outside the trash");
    }
}

// The sweep goes by the entries, not by the folder's contents: a file with no entry is left alone,
// and a 40-day-old entry is dropped even with nothing to delete.
TEST_F(Trash, EntriesWithoutFilesAndFilesWithoutEntries) {
    put(files_ / "_trash" / "unlisted", "stays for ever");
    ASSERT_TRUE(trash_meta_write(files_, {{"vanished", stamp(now_ - hours(24 * 40))}}).has_value());
    EXPECT_EQ(sweep_attachment_trash(env_, {30}).value(), 1u) << "counted though its file was gone";
    EXPECT_EQ(read(files_ / "_trash" / "_meta.json"), "{}");
    EXPECT_TRUE(fs::exists(files_ / "_trash" / "unlisted"));
}

TEST_F(Trash, NothingToSweep) {
    EXPECT_EQ(sweep_attachment_trash(env_, {30}).value(), 0u);
    EXPECT_FALSE(fs::exists(files_ / "_trash")) << "the sweep never makes the trash";

    fs::create_directories(files_ / "_trash");
    EXPECT_EQ(sweep_attachment_trash(env_, {30}).value(), 0u);
    EXPECT_EQ(read(files_ / "_trash" / "_meta.json"), "{}");

    // Entry "a" is years past the retention, yet the leading byte order mark makes the whole file
    // unreadable to the sweep, so nothing is counted and the entries are replaced by an empty
    // object.
    put(files_ / "_trash" / "_meta.json", "\xEF\xBB\xBF{\"a\": \"2020-01-01T00:00:00Z\"}");
    put(files_ / "_trash" / "a", "x");
    EXPECT_EQ(sweep_attachment_trash(env_, {30}).value(), 0u) << "a damaged file reads as empty";
    EXPECT_EQ(read(files_ / "_trash" / "_meta.json"), "{}");

    fs::remove(settings_ / "config.json");
    EXPECT_EQ(error_of(sweep_attachment_trash(env_, {30})), "storage root not set");
}

// 47 hours is one whole day either way round; rounding down would give -2 for the reversed pair.
TEST(TrashAge, TruncatesTowardZeroAcrossCenturies) {
    const auto epoch = std::chrono::system_clock::time_point{};
    EXPECT_EQ(age_in_days(epoch, epoch + hours(47)), 1);
    EXPECT_EQ(age_in_days(epoch + hours(47), epoch), -1);
    // These moments lie 550 years apart, more than a signed 64-bit count of nanoseconds can hold
    // (about 292 years), so subtracting them at that resolution would overflow. The expected value
    // is 550 * 365 plus 133 leap days.
    const auto early = *base::timefmt::parse_rfc3339("1700-01-01T00:00:00Z");
    const auto late = *base::timefmt::parse_rfc3339("2250-01-01T00:00:00Z");
    EXPECT_EQ(age_in_days(early, late), 200'883);
}

}  // namespace
}  // namespace qn::files::trash_test
