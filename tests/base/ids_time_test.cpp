/*
 * Checks random identifiers, and the conversion between time points and text. Identifiers are
 * judged by form, length and being distinct, since their values cannot be predicted. Time tests
 * build a moment from UTC calendar fields and compare its text, and for RFC 3339 also parse that
 * text back. Local stamps run under a fixed time zone that the fixture sets and then puts back,
 * because the zone is shared by the whole process.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/ids.h"
#include "base/timefmt.h"

namespace ids = qn::base::ids;
namespace tf = qn::base::timefmt;
using namespace std::chrono;

namespace {

// Takes the fields as UTC and adds them to the epoch, without going through the local zone. The
// extra part carries fractions of a second, converted to the clock's own resolution.
tf::TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds extra = nanoseconds{0}) {
    return tf::TimePoint{} +
           duration_cast<tf::TimePoint::duration>(sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() +
                                                  hours{h} + minutes{mi} + seconds{s} + extra);
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx with V one of 8, 9, a, b.
bool uuid_v4_form(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t k = 0; k < id.size(); ++k) {
        // Thirty-two digits and four dashes make 36 characters; the dashes close groups of 8, 4, 4
        // and 4 digits.
        const bool dash_place = k == 8 || k == 13 || k == 18 || k == 23;
        if (dash_place ? id[k] != '-' : !lower_hex(id[k])) return false;
    }
    // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits are
    // 10, which leaves only 8, 9, a and b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(Ids, UuidV4Form) {
    std::set<std::string> seen;
    for (int k = 0; k < 200; ++k) {
        const std::string id = ids::uuid_v4();
        EXPECT_TRUE(uuid_v4_form(id)) << id;
        seen.insert(id);
    }
    // A repeated identifier would leave the set smaller than 200.
    EXPECT_EQ(seen.size(), 200U);
}

TEST(Ids, RandomTokenHex) {
    const std::string a = ids::random_token_hex(32);
    const std::string b = ids::random_token_hex(32);
    // The argument counts bytes, and each byte becomes two digits, so 32 gives 64.
    EXPECT_EQ(a.size(), 64U);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), lower_hex)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(ids::random_token_hex(0), "");
    // Bytes below 16 must keep their leading zero: 0x0f becomes "0f".
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(ids::hex_lower(bytes), "000fa5ff");
}

TEST(TimeFormat, Rfc3339UsesFewestFractionDigits) {
    struct Case {
        nanoseconds extra;
        const char* text;
    };
    // The fraction has 0, 3, 6 or 9 digits, whichever is the fewest that loses nothing. So 100 ms
    // stays ".100", and 123456700 ns needs all nine.
    const Case cases[] = {
        {nanoseconds{0}, "2026-03-01T09:15:02+00:00"},
        {milliseconds{123}, "2026-03-01T09:15:02.123+00:00"},
        {milliseconds{100}, "2026-03-01T09:15:02.100+00:00"},
        {microseconds{123456}, "2026-03-01T09:15:02.123456+00:00"},
        {microseconds{1}, "2026-03-01T09:15:02.000001+00:00"},
        {nanoseconds{123456700}, "2026-03-01T09:15:02.123456700+00:00"},
        {nanoseconds{1}, "2026-03-01T09:15:02.000000001+00:00"},
    };
    for (const auto& c : cases) {
        const auto moment = at(2026, 3, 1, 9, 15, 2, c.extra);
        EXPECT_EQ(tf::rfc3339_utc(moment), c.text);
        EXPECT_EQ(tf::rfc3339_utc_seconds(moment), "2026-03-01T09:15:02+00:00");
        const auto back = tf::parse_rfc3339(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, moment) << c.text;
    }
    // Before 1970 the second still rounds down.
    EXPECT_EQ(tf::rfc3339_utc(tf::TimePoint{} - milliseconds{500}), "1969-12-31T23:59:59.500+00:00");
}

TEST(TimeFormat, ParsesRfc3339Variants) {
    struct Case {
        const char* text;
        std::optional<tf::TimePoint> moment;  // none: refused
    };
    const auto base = at(2026, 3, 1, 9, 15, 2);
    // Offsets are taken off to reach UTC: 12:15:02 at +03:00 and 04:45:02 at -04:30 are both
    // 09:15:02. Second 60 rolls over to 09:16:00, and digits after the ninth are cut. An offset is
    // required and must have its colon.
    const Case cases[] = {
        {"2026-03-01T09:15:02Z", base},
        {"2026-03-01t09:15:02z", base},
        {"2026-03-01 09:15:02+00:00", base},
        {"2026-03-01T12:15:02+03:00", base},
        {"2026-03-01T04:45:02-04:30", base},
        {"2026-03-01T09:15:02.5Z", base + milliseconds{500}},
        {"2026-03-01T09:15:02.123456789123Z", base + nanoseconds{123456789}},
        {"2026-03-01T09:15:60Z", at(2026, 3, 1, 9, 16, 0)},
        {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0)},
        {"1969-12-31T23:59:59Z", tf::TimePoint{} - seconds{1}},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T09:60:00Z", std::nullopt},
        {"2026-03-01T09:15:02", std::nullopt},
        {"2026-03-01T09:15:02+0300", std::nullopt},
        {"2026-03-01T09:15:02+24:00", std::nullopt},
        {"2026-03-01T09:15:02.Z", std::nullopt},
        {"2026-03-01T09:15:02Z ", std::nullopt},
        {"2026-03-01_09:15:02Z", std::nullopt},
        {"2026-3-01T09:15:02Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},  // beyond the clock's range
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = tf::parse_rfc3339(c.text);
        if (c.moment) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, *c.moment) << c.text;
        } else {
            EXPECT_FALSE(parsed) << c.text;
        }
    }
}

TEST(TimeFormat, UtcStamps) {
    // The 900 ms are dropped, not rounded up, and the single-digit fields are padded to two
    // places.
    const auto moment = at(2026, 12, 15, 5, 6, 7, milliseconds{900});
    EXPECT_EQ(tf::date_utc(moment), "2026-12-15");
    EXPECT_EQ(tf::stamp_utc(moment), "2026-12-15T05-06-07");
}

// Local stamps under a fixed zone, restored afterwards.
class LocalZone : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        // POSIX zone strings count westwards, so "MSK-3" lies three hours ahead of UTC.
        setenv("TZ", "MSK-3", 1);
        // Makes the C library take up the changed variable; the restore below needs the same call.
        tzset();
    }
    void TearDown() override {
        // An unset variable and an empty one are different states, so the optional decides between
        // setting and removing.
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalZone, LocalStampsCrossTheDate) {
    // 22:30:59 UTC plus three hours is 01:30:59 on the 16th, so a local stamp made from the UTC
    // date would show the wrong day.
    const auto moment = at(2026, 12, 15, 22, 30, 59);
    EXPECT_EQ(tf::stamp_local(moment), "2026-12-16_0130");
    EXPECT_EQ(tf::stamp_compact_local(moment), "20261216-013059");
    EXPECT_EQ(tf::date_local(moment), "2026-12-16");
    EXPECT_EQ(tf::date_utc(moment), "2026-12-15");
}

TEST(TimeFormat, UnixMillis) {
    // 1,234,567 µs is 1234.567 ms and gives 1234. One microsecond before the epoch gives -1,
    // because the result rounds down; truncation would give 0.
    EXPECT_EQ(tf::unix_millis(tf::TimePoint{} + microseconds{1234567}), 1234);
    EXPECT_EQ(tf::unix_millis(tf::TimePoint{} - microseconds{1}), -1);
    // The current time cannot be predicted, so the value is held between two clock readings taken
    // around it.
    const auto before = tf::unix_millis(tf::Clock::now());
    const auto now = tf::unix_millis_now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, tf::unix_millis(tf::Clock::now()));
}

}  // namespace
