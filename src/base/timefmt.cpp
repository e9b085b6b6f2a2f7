/*
 * Turns clock moments into text and RFC 3339 text back into moments. On the way out, a moment is
 * first split into calendar and clock numbers, in UTC by chrono arithmetic or in local time by the
 * C library, and a format string then lays them out. On the way in, a scanner walks the text once
 * from left to right, the fields are checked against their ranges, and the sum of seconds is
 * checked against what the clock can hold before it becomes a moment. Nothing is kept between
 * calls, but the local forms depend on the time zone of the process.
 */
#include "base/timefmt.h"

#include <ctime>
#include <optional>

#include <fmt/format.h>

namespace qn::base::timefmt {

namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Calendar and clock numbers as people write them: month and day count from 1. `nanos` is the part
// below one second, and stays 0 when the numbers come from local_parts.
struct Parts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t nanos = 0;
};

// Rounds down to the day, not towards zero, so the time of day is never negative even before 1970.
// One nanosecond before the epoch gives 1969-12-31, 23:59:59 and 999999999 nanoseconds; truncating
// would pick 1970-01-01 with a negative clock.
Parts utc_parts(TimePoint moment) {
    const auto exact = std::chrono::time_point_cast<nanoseconds>(moment);
    const auto day = std::chrono::floor<days>(exact);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{exact - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()),
            static_cast<std::int64_t>(clock.subseconds().count())};
}

// The C library applies the zone and daylight saving rules. localtime_r fills the caller's own tm,
// so concurrent calls do not share a buffer.
Parts local_parts(TimePoint moment) {
    // The floor comes first so that a moment before 1970 with a fraction falls into the second it
    // belongs to, whichever way to_time_t rounds.
    const std::time_t whole = Clock::to_time_t(std::chrono::floor<seconds>(moment));
    std::tm tm{};
    localtime_r(&whole, &tm);
    // tm counts years from 1900 and months from 0, hence the two corrections.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// Picks the shortest of three widths that loses nothing: 500000000 gives ".500", 123456000 gives
// ".123456" and 123456700 gives ".123456700". The zero padding matters: 5000000 must become
// ".005", not ".5".
std::string fraction(std::int64_t nanos) {
    if (nanos == 0) return {};
    if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

// The fraction comes from `nanos`, not from `p.nanos`, which lets the whole-second form pass 0 and
// drop it. The offset is fixed text, so `p` must hold UTC numbers.
std::string rfc3339(const Parts& p, std::int64_t nanos) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", p.year, p.month, p.day, p.hour, p.minute,
                       p.second, fraction(nanos));
}

// A left-to-right reader of fixed-width decimal fields.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // Must not be called at the end of the text: there is no check here, so callers test at_end()
    // first.
    char peek() const { return text_[pos_]; }
    void skip() { ++pos_; }

    // Exactly `width` digits.
    std::optional<int> digits(std::size_t width) {
        // `pos_` never passes the end of the text, so this unsigned subtraction cannot wrap. The
        // position moves only after the whole field has been read; a failed read leaves it at the
        // start of the field, where bad_input looks.
        if (text_.size() - pos_ < width) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const char c = text_[pos_ + k];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        pos_ += width;
        return value;
    }

    // Consumes the character only on a match, so a failed try can be followed by another, as
    // parse_rfc3339 does with the optional point.
    bool literal(char expected) {
        if (at_end() || text_[pos_] != expected) return false;
        ++pos_;
        return true;
    }

    bool one_of(std::string_view choices) {
        if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) return false;
        ++pos_;
        return true;
    }

    std::size_t remaining() const { return text_.size() - pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// One or more digits after the point; digits past the ninth do not count.
std::optional<std::int64_t> fraction_nanos(Scanner& in) {
    std::int64_t nanos = 0;
    int taken = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
        // Later digits are still skipped, so they do not count as trailing input, but they are cut
        // off and not rounded. Stopping at nine also keeps the value far below the 64-bit limit.
        if (taken < 9) {
            nanos = nanos * 10 + (in.peek() - '0');
            ++taken;
        }
        in.skip();
    }
    if (taken == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".25" reads as 25 with two digits taken, and
    // seven more factors of ten give 250000000.
    for (int k = taken; k < 9; ++k) nanos *= 10;
    return nanos;
}

// Chooses the text by where the scanner stopped, so it must be called right after the failed step:
// "2026-" ends too early, while "2026/" holds a wrong character.
Error bad_input(const Scanner& in) {
    return Error{in.at_end() ? "premature end of input" : "input contains invalid characters"};
}

}  // namespace

std::string rfc3339_utc(TimePoint moment) {
    const Parts p = utc_parts(moment);
    return rfc3339(p, p.nanos);
}

std::string rfc3339_utc_seconds(TimePoint moment) { return rfc3339(utc_parts(moment), 0); }

// Each step consumes its field and the separator after it, and the first mismatch ends the parse.
// Syntax is read to the end before the date and time are range-checked, so "2026-13-01T00:00" is
// reported as ending early, not as out of range.
Result<TimePoint> parse_rfc3339(std::string_view text) {
    Scanner in(text);
    const auto year = in.digits(4);
    if (!year || !in.literal('-')) return std::unexpected(bad_input(in));
    const auto month = in.digits(2);
    if (!month || !in.literal('-')) return std::unexpected(bad_input(in));
    const auto day = in.digits(2);
    if (!day || !in.one_of("Tt ")) return std::unexpected(bad_input(in));
    const auto hour = in.digits(2);
    if (!hour || !in.literal(':')) return std::unexpected(bad_input(in));
    const auto minute = in.digits(2);
    if (!minute || !in.literal(':')) return std::unexpected(bad_input(in));
    const auto second = in.digits(2);
    if (!second) return std::unexpected(bad_input(in));

    std::int64_t nanos = 0;
    if (in.literal('.')) {
        const auto parsed = fraction_nanos(in);
        if (!parsed) return std::unexpected(bad_input(in));
        nanos = *parsed;
    }

    int offset_minutes = 0;
    if (!in.one_of("Zz")) {
        // Guards the peek below, and reports a missing offset as text that ended early.
        if (in.at_end()) return std::unexpected(bad_input(in));
        // The sign is looked at before one_of consumes it.
        const bool negative = in.peek() == '-';
        if (!in.one_of("+-")) return std::unexpected(bad_input(in));
        const auto off_hours = in.digits(2);
        if (!off_hours || !in.literal(':')) return std::unexpected(bad_input(in));
        const auto off_minutes = in.digits(2);
        if (!off_minutes) return std::unexpected(bad_input(in));
        if (*off_hours > 23 || *off_minutes > 59) return fail("input is out of range");
        offset_minutes = (*off_hours * 60 + *off_minutes) * (negative ? -1 : 1);
    }
    if (in.remaining() != 0) return fail("trailing input");

    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // 60 is a leap second; it reads as the first second of the next minute.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return fail("input is out of range");

    // The offset is subtracted because local time runs ahead of UTC by it:
    // 1970-01-02T03:00:00+03:00 is 86400 + 10800 - 10800 = 86400 seconds. date.ok() must have
    // passed already, or a day such as 30 February would roll into March here. The LL factors keep
    // the sums in 64 bits.
    const std::int64_t epoch_seconds = std::chrono::sys_days{date}.time_since_epoch().count() * 86'400LL +
                                       *hour * 3600LL + *minute * 60LL + *second - offset_minutes * 60LL;
    // The clock counts nanoseconds in 64 bits: about the years 1678 to 2261.
    constexpr std::int64_t kLimit = std::chrono::duration_cast<seconds>(TimePoint::duration::max()).count() - 1;
    // The limit sits one second inside the clock's range, which leaves room for the fraction of up
    // to 999999999 nanoseconds added below without overflow.
    if (epoch_seconds > kLimit || epoch_seconds < -kLimit) return fail("input is out of range");
    // The fraction counts forwards even before 1970: 1969-12-31T23:59:59.5Z is -1 second plus
    // 500000000 nanoseconds, half a second before the epoch.
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(seconds{epoch_seconds} + nanoseconds{nanos});
}

std::string date_utc(TimePoint moment) {
    const Parts p = utc_parts(moment);
    return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
}

std::string date_local(TimePoint moment) {
    const Parts p = local_parts(moment);
    return fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day);
}

// Dashes replace the colons of the clock time because some file systems refuse colons in names.
std::string stamp_utc(TimePoint moment) {
    const Parts p = utc_parts(moment);
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// Carries no seconds, so two moments within the same minute give the same text.
std::string stamp_local(TimePoint moment) {
    const Parts p = local_parts(moment);
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}", p.year, p.month, p.day, p.hour, p.minute);
}

std::string stamp_compact_local(TimePoint moment) {
    const Parts p = local_parts(moment);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// Rounds down, so one nanosecond before the epoch is -1 and not 0, and a later moment never gets a
// smaller number.
std::int64_t unix_millis(TimePoint moment) {
    return std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count();
}

std::int64_t unix_millis_now() { return unix_millis(Clock::now()); }

}  // namespace qn::base::timefmt
