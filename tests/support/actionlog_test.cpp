/*
 * Checks the action log from the rules for one entry, through merging and the ring of 200, to its
 * JSON form, its commands and its file. Entries built by entry() go in through record or
 * actionlog_push and are compared through entries_copy or, for the file, through TempFolder and
 * file_entries. A log has no file until open; what was recorded earlier stays in memory and is
 * written when open runs. quiet_open leaves the background flusher off, so the file changes at
 * open, for an error entry, on clear or on an explicit flush. The last test kills a separate
 * writer process again and again and checks what it leaves behind.
 */
#include "support/actionlog.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qn::support::ActionEntry;
using qn::support::ActionLog;

namespace {

// Base time in Unix milliseconds; kT0 + 3000 is three seconds later.
constexpr std::int64_t kT0 = 1'700'000'000'000;

// The defaults make an entry that passes validation, so a case spells out just the field it is
// about. The parameters are ordered by how often they vary, not in the order of the struct's
// fields, and ok stays unset.
ActionEntry entry(std::string name, std::optional<std::string> detail = std::nullopt, std::int64_t t = kT0,
                  std::string kind = "ui", std::string area = "app") {
    return ActionEntry{t, std::move(area), std::move(kind), std::move(name), std::move(detail), std::nullopt};
}

// Keeps order and repeats, so comparing names also checks where each entry stands.
std::vector<std::string> names_of(const std::vector<ActionEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Owns a fresh folder and deletes it with its contents at the end of the scope. The tests declare
// it before the log: locals are destroyed in reverse order, so the log is gone before its folder
// is.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qn-actionlog-XXXXXX").string();
        // mkdtemp replaces the X characters inside pattern itself, so the real path can be taken
        // from it only after the call.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        // The error code form reports a failed removal instead of throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Must be the name the log itself uses; SecondOpenChangesNothing compares it with file_path().
    fs::path file() const { return path_ / "action_log.json"; }

    // Gives nullopt when the file cannot be opened, so that a missing file differs from an empty
    // one.
    std::optional<std::string> read() const {
        std::ifstream in(file(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a log opens it.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }

private:
    fs::path path_;
};

// The file as entries; fails the test when it is not a readable log.
std::vector<ActionEntry> file_entries(const TempFolder& folder) {
    auto text = folder.read();
    if (!text) {
        // ADD_FAILURE marks the test as failed but lets it run on; the ASSERT macros cannot be
        // used in a function that returns a value. A caller that must stop has to ask HasFailure,
        // as the kill test does.
        ADD_FAILURE() << "no file";
        return {};
    }
    auto value = qn::base::json::parse(*text);
    if (!value) {
        ADD_FAILURE() << value.error().message << " in " << *text;
        return {};
    }
    auto entries = qn::support::action_entries_from_json(*value);
    if (!entries) ADD_FAILURE() << entries.error().message;
    return entries ? *entries : std::vector<ActionEntry>{};
}

// Options for an open without background writes. crashed and version show up in the detail of the
// app.start entry that open adds, for example prev_exit=crash version=0.9.296.
ActionLog::OpenOptions quiet_open(bool crashed = false) {
    ActionLog::OpenOptions options;
    options.crashed = crashed;
    options.version = "0.9.296";
    options.start_flusher = false;
    return options;
}

// ---- Validation -----------------------------------------------------------

TEST(ActionLogValidation, RulesForAreaKindNameDetailAndTime) {
    struct Case {
        const char* label;
        ActionEntry e;
        bool valid;
    };
    // 1 + 47 = 48 bytes, the longest name that is accepted; the next case appends one more letter.
    const std::string n48 = "a" + std::string(47, 'b');
    const std::string value40(40, 'v');
    // The limits are tried from both sides: names have 3 to 48 bytes, keys up to 24, values up to
    // 40, and a detail holds at most eight pairs split by single blanks. In the long detail with
    // the pairs a to d, the keys, the values and the number of pairs are all within bounds, so its
    // total length is what rules it out.
    const std::vector<Case> cases = {
        {"plain", entry("app.start"), true},
        {"every area", entry("x.y", {}, kT0, "ui", "review"), true},
        {"unknown area", entry("x.y", {}, kT0, "ui", "foo"), false},
        {"area in upper case", entry("x.y", {}, kT0, "ui", "App"), false},
        {"every kind", entry("x.y", {}, kT0, "render"), true},
        {"unknown kind", entry("x.y", {}, kT0, "info"), false},
        {"name of 3 bytes", entry("abc"), true},
        {"name of 2 bytes", entry("ab"), false},
        {"name of 48 bytes", entry(n48), true},
        {"name of 49 bytes", entry(n48 + "c"), false},
        {"name starts with digit", entry("1ab"), false},
        {"name starts with dot", entry(".ab"), false},
        {"name with upper case", entry("app.Start"), false},
        {"name with _ and -", entry("a_b-c.9"), true},
        {"name with blank", entry("app start"), false},
        {"name not ASCII", entry("app.\xc3\xa9t\xc3\xa9"), false},
        {"one pair", entry("x.y", "a=1"), true},
        {"underscore key, colon and upper value", entry("x.y", "a_1=Z:9"), true},
        {"repeat count alone", entry("x.y", "x=12"), true},
        {"value chars", entry("x.y", "k=aZ09+-.:_"), true},
        {"eight pairs", entry("x.y", "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8"), true},
        {"nine pairs", entry("x.y", "a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9"), false},
        {"empty detail", entry("x.y", ""), false},
        {"two blanks between pairs", entry("x.y", "a=1  b=2"), false},
        {"trailing blank", entry("x.y", "a=1 "), false},
        {"leading blank", entry("x.y", " a=1"), false},
        {"piece without =", entry("x.y", "a=1 b"), false},
        {"two = in a piece", entry("x.y", "a=1=2"), false},
        {"upper-case key", entry("x.y", "Ab=1"), false},
        {"key starts with digit", entry("x.y", "1a=1"), false},
        {"key of 24 bytes", entry("x.y", std::string(24, 'k') + "=1"), true},
        {"key of 25 bytes", entry("x.y", std::string(25, 'k') + "=1"), false},
        {"empty key", entry("x.y", "=1"), false},
        {"empty value", entry("x.y", "a="), false},
        {"value of 40 bytes", entry("x.y", "a=" + value40), true},
        {"value of 41 bytes", entry("x.y", "a=" + value40 + "v"), false},
        {"value with slash", entry("x.y", "path=/home"), false},
        {"value not ASCII", entry("x.y", "a=\xd0\xb4"), false},
        {"detail of 161 bytes", entry("x.y", "a=" + value40 + " b=" + value40 + " c=" + value40 + " d=" +
                                                 std::string(36, 'v')), false},
        {"t of 1", entry("x.y", {}, 1), true},
        {"t of 0", entry("x.y", {}, 0), false},
        {"negative t", entry("x.y", {}, -5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qn::support::actionlog_entry_valid(c.e), c.valid) << c.label;
    }
}

TEST(ActionLogValidation, RepeatSuffixBase) {
    // The base is the detail without a last piece made of x= and digits. One such piece is
    // removed, so "x=1 x=2" leaves "x=1", and a lone "x=3" leaves nothing. "x=" has no digits,
    // "x=2b" has a letter, "ax=1" has another key and "a=1 x=2 b=3" does not end in the count, so
    // these stay whole.
    const std::pair<const char*, const char*> cases[] = {
        {"a=1 x=2", "a=1"},   {"x=3", ""},         {"x=", "x="},         {"a=1 x=", "a=1 x="},
        {"a=1 x=2b", "a=1 x=2b"}, {"x=1 x=2", "x=1"}, {"a=1", "a=1"},   {"ax=1", "ax=1"},
        {"a=1 x=2 b=3", "a=1 x=2 b=3"}, {"", ""},
    };
    for (auto [detail, base] : cases) EXPECT_EQ(qn::support::repeat_suffix_split(detail), base) << detail;
}

// ---- Storing ---------------------------------------------------------------

TEST(ActionLogStore, MergesCountedRepeatsWithinTenSeconds) {
    struct Case {
        const char* label;
        ActionEntry first;
        ActionEntry second;
        bool merged;
    };
    // Two entries merge when area, kind and name are equal, the newer detail ends in a count, both
    // details have the same base and the newer time is 0 to 9,999 ms after the older. "a=1 x=2"
    // and "a=1 x=3" both have the base "a=1". An entry without detail counts as an empty base,
    // which is why "x=3" may follow it.
    const std::vector<Case> cases = {
        {"count 3 s later", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 + 3000), true},
        {"count 9,999 ms later", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 + 9999), true},
        {"count 10,000 ms later", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 + 10000), false},
        {"same instant", entry("a.b", "a=1 x=2"), entry("a.b", "a=1 x=3"), true},
        {"earlier than newest", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 - 1), false},
        {"equal details without count", entry("a.b", "a=1"), entry("a.b", "a=1", kT0 + 1), false},
        {"count after entry without detail", entry("a.b"), entry("a.b", "x=3", kT0 + 1), true},
        {"other base", entry("a.b", "a=1"), entry("a.b", "a=2 x=2", kT0 + 1), false},
        {"other name", entry("a.b", "a=1"), entry("a.c", "a=1 x=2", kT0 + 1), false},
        {"other kind", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 + 1, "cmd"), false},
        {"other area", entry("a.b", "a=1"), entry("a.b", "a=1 x=2", kT0 + 1, "ui", "edit"), false},
        {"newer has no detail", entry("a.b", "x=2"), entry("a.b", {}, kT0 + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new log for each case, never opened, so there is no app.start among the entries.
        ActionLog log;
        ASSERT_TRUE(log.record(c.first));
        // record answers true for a merged entry too, so its result does not tell whether the log
        // grew.
        ASSERT_TRUE(log.record(c.second));
        auto stored = log.entries_copy();
        if (c.merged) {
            // The newer entry replaces the older one whole, so the later time and the higher count
            // are what remain.
            EXPECT_EQ(stored, std::vector<ActionEntry>{c.second});
        } else {
            EXPECT_EQ(stored, (std::vector<ActionEntry>{c.first, c.second}));
        }
    }
}

TEST(ActionLogStore, RunOfRepeatsKeepsMergingWhileGapsStayShort) {
    ActionLog log;
    log.record(entry("a.b", "k=v"));
    // The entries lie 8 s apart, from kT0 + 8000 to kT0 + 40000. The run lasts far longer than ten
    // seconds, yet all of it merges, because the gap is measured from the stored entry, whose time
    // moves on with each merge.
    for (int i = 2; i <= 6; ++i) log.record(entry("a.b", "k=v x=" + std::to_string(i), kT0 + 8000 * (i - 1)));
    auto stored = log.entries_copy();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].detail, "k=v x=6");
    EXPECT_EQ(stored[0].t, kT0 + 40000);
}

TEST(ActionLogStore, RingKeepsTheNewest200) {
    TempFolder folder;
    ActionLog log;
    log.open(folder.path(), quiet_open());
    // With the app.start from open this makes 231 entries, so the oldest 31 fall out: app.start
    // and e.n0 to e.n29. The names differ, so nothing merges.
    for (int i = 0; i < 230; ++i) log.record(entry("e.n" + std::to_string(i), {}, kT0 + i));
    auto stored = log.entries_copy();
    ASSERT_EQ(stored.size(), 200u);
    EXPECT_EQ(stored.front().name, "e.n30");
    EXPECT_EQ(stored.back().name, "e.n229");
    // The flush writes the ring as it stands, so the dropped entries are not in the file either.
    log.flush();
    EXPECT_EQ(file_entries(folder), stored);
}

TEST(ActionLogStore, AppendStampsWholeUnixMillisecondsAndRejectsPre1970) {
    using std::chrono::system_clock;
    // The clock below reads this variable by reference and dereferences it, so it needs a value
    // before an append.
    std::optional<system_clock::time_point> now;
    ActionLog log(ActionLog::Options{[&] { return *now; }, 2s, {}});

    // This is 1234.999 ms, which is cut to 1234 and not rounded up to 1235.
    now = system_clock::time_point(std::chrono::microseconds(1'234'999));
    EXPECT_TRUE(log.append("app", "ui", "a.b", std::nullopt, true));
    now = system_clock::time_point(-std::chrono::milliseconds(5));
    EXPECT_FALSE(log.append("app", "ui", "a.c"));
    now = system_clock::time_point(std::chrono::microseconds(999));
    EXPECT_FALSE(log.append("app", "ui", "a.d"));  // rounds down to 0
    // The time is valid again, so the refusal comes from the unknown kind.
    now = system_clock::time_point(std::chrono::milliseconds(2000));
    EXPECT_FALSE(log.append("app", "nope", "a.e"));

    auto stored = log.entries_copy();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].t, 1234);
    EXPECT_EQ(stored[0].ok, true);
}

// ---- JSON form ---------------------------------------------------------------

TEST(ActionLogJson, WritesKeysInOrderAndLeavesOutAbsentOnes) {
    // A negative time would not pass validation, but the JSON form is made without checking the
    // rules.
    ActionEntry full = entry("a.b", "k=v", -3);
    full.ok = false;
    EXPECT_EQ(qn::base::json::write(qn::support::action_entry_json(full)),
              R"({"t":-3,"area":"app","kind":"ui","name":"a.b","detail":"k=v","ok":false})");
    // The largest 64-bit time must keep all its digits; a detour through a double, which holds 53
    // bits, would change it.
    EXPECT_EQ(qn::base::json::write(qn::support::action_entry_json(entry("a.b", {}, INT64_MAX))),
              R"({"t":9223372036854775807,"area":"app","kind":"ui","name":"a.b"})");
    EXPECT_EQ(qn::base::json::write(qn::support::action_entries_json({})), "[]");
}

TEST(ActionLogJson, ReadsEntriesStrictly) {
    struct Case {
        const char* text;
        std::string error;  // empty: reads
    };
    // Keys may come in any order, unknown keys are skipped, and null for detail or ok reads like
    // an absent key. A time of 5.0 is refused although it is a whole number, and
    // 9223372036854775808 is one more than a signed 64-bit integer can hold.
    const Case cases[] = {
        {R"({"name":"a.b","kind":"ui","area":"app","t":5,"extra":[1]})", ""},
        {R"({"t":5,"area":"app","kind":"ui","name":"a.b","detail":null,"ok":null})", ""},
        {R"({"area":"app","kind":"ui","name":"a.b"})", "missing field `t`"},
        {R"({"t":5,"kind":"ui","name":"a.b"})", "missing field `area`"},
        {R"({"t":5,"area":"app","kind":"ui"})", "missing field `name`"},
        {R"({"t":5.0,"area":"app","kind":"ui","name":"a.b"})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"t":9223372036854775808,"area":"app","kind":"ui","name":"a.b"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"t":"5","area":"app","kind":"ui","name":"a.b"})", "invalid type: string \"5\", expected i64"},
        {R"({"t":5,"area":1,"kind":"ui","name":"a.b"})", "invalid type: integer `1`, expected a string"},
        {R"({"t":5,"area":"app","kind":"ui","name":"a.b","ok":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"t":5,"area":"app","kind":"ui","name":"a.b","detail":false})",
         "invalid type: boolean `false`, expected a string"},
        {R"([5])", "invalid type: sequence, expected struct ActionEntry"},
    };
    for (const Case& c : cases) {
        auto value = qn::base::json::parse(c.text);
        // The texts are all well-formed JSON, so an error further down comes from turning the
        // value into an entry and not from the parser.
        ASSERT_TRUE(value.has_value()) << c.text;
        auto read = qn::support::action_entry_from_json(*value);
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
            // The accepted texts differ in key order, extra keys and nulls, yet must give the same
            // entry.
            EXPECT_EQ(*read, entry("a.b", {}, 5));
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            EXPECT_EQ(read.error().message, c.error) << c.text;
        }
    }
}

// ---- Commands --------------------------------------------------------------

TEST(ActionLogCommands, PushCountsAcceptedEntriesAndDropsTheRest) {
    ActionLog log;
    EXPECT_EQ(qn::support::actionlog_push(log, {})->dump(), "0");
    // The second entry has an unknown area and the third a detail without an equals sign. They are
    // left out without failing the call, and the answer counts just the one that was stored.
    auto pushed = qn::support::actionlog_push(
        log, {{entry("a.b"), entry("a.c", {}, kT0, "ui", "foo"), entry("a.d", "bad detail")}});
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(pushed->dump(), "1");
    EXPECT_EQ(names_of(log.entries_copy()), std::vector<std::string>{"a.b"});
}

TEST(ActionLogCommands, PushArgumentIsReadWholeBeforeAnythingIsStored) {
    // The second element has no t, so the whole list is refused, the good first element included.
    // This differs from an entry of the right shape that breaks a rule, which actionlog_push drops
    // alone.
    auto args = qn::base::json::parse(
        R"([{"t":5,"area":"app","kind":"ui","name":"a.b"},{"area":"app","kind":"ui","name":"a.c"}])");
    ASSERT_TRUE(args.has_value());
    auto entries = qn::support::action_entries_from_json(*args);
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().message, "missing field `t`");

    auto not_array = qn::support::action_entries_from_json(qn::base::json::Value::object());
    ASSERT_FALSE(not_array.has_value());
    EXPECT_EQ(not_array.error().message, "invalid type: map, expected a sequence");
}

TEST(ActionLogCommands, SnapshotShowsStoredFormWithoutNullKeys) {
    ActionLog log;
    // The adjacent literals form one text. The first entry has explicit nulls and the second has
    // its keys in another order; the snapshot must leave out the nulls and put the keys into the
    // fixed order.
    auto args = qn::base::json::parse(
        R"([{"t":7,"area":"edit","kind":"cmd","name":"a.b","detail":null,"ok":null},)"
        R"({"ok":true,"name":"a.c","detail":"k=v","kind":"key","area":"notes","t":8}])");
    ASSERT_TRUE(args.has_value());
    auto entries = qn::support::action_entries_from_json(*args);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(qn::support::actionlog_push(log, {*entries})->dump(), "2");
    auto snapshot = qn::support::actionlog_snapshot(log);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(qn::base::json::write(*snapshot),
              R"([{"t":7,"area":"edit","kind":"cmd","name":"a.b"},)"
              R"({"t":8,"area":"notes","kind":"key","name":"a.c","detail":"k=v","ok":true}])");
}

TEST(ActionLogCommands, ClearEmptiesRingAndFileAtOnce) {
    TempFolder folder;
    ActionLog log;
    log.open(folder.path(), quiet_open());
    log.record(entry("a.b"));
    // Clear also removes the app.start entry, and the file must be empty without a flush, as no
    // flusher runs here.
    ASSERT_TRUE(qn::support::actionlog_clear(log).has_value());
    EXPECT_EQ(qn::base::json::write(*qn::support::actionlog_snapshot(log)), "[]");
    EXPECT_EQ(folder.read(), "[]");
}

// ---- File --------------------------------------------------------------------

TEST(ActionLogFile, ErrorEntriesAreWrittenAtOnceOthersByTheNextFlush) {
    TempFolder folder;
    ActionLog log;
    log.record(entry("early.error", {}, kT0, "error"));
    EXPECT_FALSE(folder.read().has_value());  // not open yet: memory only

    // Open writes the ring straight away, so the error recorded before it reaches the disk
    // together with app.start.
    log.open(folder.path(), quiet_open());
    log.record(entry("a.ui"));
    // a.ui is in memory but not yet in the file, because it is no error entry and nothing has
    // flushed.
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"early.error", "app.start"}));
    // An error entry writes the whole ring, so the waiting a.ui goes to disk along with it.
    log.record(entry("a.fail", {}, kT0, "error"));
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"early.error", "app.start", "a.ui", "a.fail"}));
}

// Where the caller must not wait on the disk, the writes of an error entry
// and of a clear go to the hand-off, and each writes the ring as it is then.
TEST(ActionLogFile, ErrorAndClearWritesGoToTheHandOff) {
    TempFolder folder;
    ActionLog log;
    std::vector<std::function<void()>> handed;
    bool take = true;
    // The test keeps the writes instead of running them, so it decides when each one happens.
    // Answering false refuses a write.
    log.set_write_elsewhere([&](std::function<void()> write) {
        if (!take) return false;
        handed.push_back(std::move(write));
        return true;
    });
    log.open(folder.path(), quiet_open());
    // Taken after open has written, to show below that the error entry left the file alone.
    const auto written = folder.read();
    log.record(entry("a.fail", {}, kT0, "error"));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(folder.read(), written);  // nothing on this thread
    log.record(entry("a.later"));
    // This write was handed over when a.fail was the newest entry, yet it includes a.later, since
    // it looks at the ring when it runs. a.later itself handed over nothing.
    handed[0]();
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"app.start", "a.fail", "a.later"}));

    ASSERT_TRUE(qn::support::actionlog_clear(log).has_value());
    ASSERT_EQ(handed.size(), 2u);
    // The ring is empty as soon as clear returns, even though the write that empties the file has
    // not run.
    EXPECT_EQ(qn::base::json::write(*qn::support::actionlog_snapshot(log)), "[]");
    handed[1]();
    EXPECT_EQ(folder.read(), "[]");

    // A refused hand-off: the caller writes.
    take = false;
    log.record(entry("b.fail", {}, kT0, "error"));
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"b.fail"}));
}

TEST(ActionLogFile, FlusherWritesChangesWithinItsInterval) {
    TempFolder folder;
    // The empty first option sets no clock of the test's own; the short interval keeps the wait
    // below brief.
    ActionLog log(ActionLog::Options{{}, 50ms, {}});
    ActionLog::OpenOptions options = quiet_open();
    options.start_flusher = true;
    log.open(folder.path(), options);
    log.record(entry("late.ui"));
    // The limit is generous so that a slow machine does not fail the test; the loop ends as soon
    // as both entries are in the file.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // file_entries fails the test on a missing or unreadable file, so each poll also checks that
    // the flusher never shows a half written one.
    while (names_of(file_entries(folder)).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"app.start", "late.ui"}));
    EXPECT_TRUE(log.stop_flusher(30s));
}

TEST(ActionLogFile, FailedWriteIsRetriedByTheNextFlush) {
    TempFolder folder;
    ActionLog log;
    log.open(folder.path(), quiet_open());
    fs::remove(folder.file());
    fs::create_directory(folder.file());  // the rename over it fails
    log.record(entry("a.b"));
    // This flush cannot replace the folder that stands in the file's place, and the entry has to
    // stay due for writing.
    log.flush();
    fs::remove(folder.file());
    // Nothing was recorded since the failed flush, so this one writes only if the failure was not
    // taken for a save.
    log.flush();
    EXPECT_EQ(names_of(file_entries(folder)), (std::vector<std::string>{"app.start", "a.b"}));
}

TEST(ActionLogFile, PreviousRunIsReadBackAfterEntriesOfThisRun) {
    TempFolder folder;
    {
        // The inner scope ends the first log before the second one opens the same file.
        ActionLog first;
        first.open(folder.path(), quiet_open());
        first.record(entry("first.run", "k=v"));
        first.flush();
    }
    ActionLog second;
    second.record(entry("before.open"));
    // The flag says that the previous run crashed; it shows in the app.start of this run, while
    // the one read back keeps its prev_exit=clean.
    second.open(folder.path(), quiet_open(true));
    auto stored = second.entries_copy();
    // The order is what was recorded before open, then the entries of the file, then the new
    // app.start. The list is therefore not sorted by time.
    EXPECT_EQ(names_of(stored), (std::vector<std::string>{"before.open", "app.start", "first.run", "app.start"}));
    EXPECT_EQ(stored[2].detail, "k=v");
    EXPECT_EQ(stored[1].detail, "prev_exit=clean version=0.9.296");
    EXPECT_EQ(stored[3].detail, "prev_exit=crash version=0.9.296");
    EXPECT_EQ(stored[3].kind, "app");
    EXPECT_EQ(stored[3].ok, std::nullopt);
    EXPECT_EQ(file_entries(folder), stored);  // written at open
}

TEST(ActionLogFile, UnusableFileGivesEmptyHistoryAndIsOverwritten) {
    const std::string good = R"({"t":5,"area":"app","kind":"ui","name":"old.one"})";
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> names;  // after open
    };
    // There are two degrees of damage. Broken JSON, or an element that cannot be read as an entry,
    // discards the whole history, good entries included. An element that reads well but breaks a
    // rule, such as the area foo, is dropped alone. In both cases app.start is added last.
    const std::vector<Case> cases = {
        {"valid with white space", " [ " + good + " ,\n" + good + " ] \n", {"old.one", "old.one", "app.start"}},
        {"entry outside the lists is dropped alone",
         "[" + good + R"(,{"t":6,"area":"foo","kind":"ui","name":"old.two"}])", {"old.one", "app.start"}},
        {"not JSON", "garbage", {"app.start"}},
        {"empty", "", {"app.start"}},
        {"object on top", "{\"t\":5}", {"app.start"}},
        {"entry without name", "[" + good + R"(,{"t":6,"area":"app","kind":"ui"}])", {"app.start"}},
        {"repeated key", R"([{"t":5,"t":6,"area":"app","kind":"ui","name":"old.one"}])", {"app.start"}},
        {"text after the array", "[" + good + "] x", {"app.start"}},
        {"element not an object", "[" + good + ",3]", {"app.start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        // The file has to exist before open, which is when the history is read.
        folder.write(c.text);
        ActionLog log;
        log.open(folder.path(), quiet_open());
        EXPECT_EQ(names_of(log.entries_copy()), c.names);
        // There is no flush in between, so open itself must have replaced the unusable text.
        EXPECT_EQ(names_of(file_entries(folder)), c.names);
    }
}

// An empty path stands for no folder. Even an error entry, which would otherwise be written at
// once, is accepted and kept in memory.
TEST(ActionLogFile, WithoutFolderTheLogStaysInMemory) {
    ActionLog log;
    log.open({}, quiet_open());
    EXPECT_EQ(log.file_path(), std::nullopt);
    EXPECT_TRUE(log.record(entry("a.b", {}, kT0, "error")));
    EXPECT_EQ(names_of(log.entries_copy()), std::vector<std::string>{"a.b"});  // no "app.start" either
}

// The first folder stays in use: the second call adds no further app.start and creates no file in
// the other folder.
TEST(ActionLogFile, SecondOpenChangesNothing) {
    TempFolder one;
    TempFolder two;
    ActionLog log;
    log.open(one.path(), quiet_open());
    log.open(two.path(), quiet_open());
    EXPECT_EQ(log.file_path(), one.file());
    EXPECT_EQ(names_of(log.entries_copy()), std::vector<std::string>{"app.start"});
    EXPECT_FALSE(two.read().has_value());
}

TEST(ActionLogFile, WarmupRunsOnItsOwnThread) {
    TempFolder folder;
    std::promise<std::thread::id> ran;
    auto ran_on = ran.get_future();
    ActionLog log;
    ActionLog::OpenOptions options = quiet_open();
    // The promise is held by reference, so the test waits for the warmup before the promise goes
    // out of scope.
    options.warmup = [&ran] { ran.set_value(std::this_thread::get_id()); };
    log.open(folder.path(), options);
    // Checked before get(), which would block for good if the warmup never ran.
    ASSERT_EQ(ran_on.wait_for(5s), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
}

#ifdef QN_ACTIONLOG_WRITER
// A writer killed with SIGKILL at any moment leaves either no file (before its
// first write) or a complete log, which the next run reads back.
TEST(ActionLogFile, KilledWriterNeverLeavesATornFile) {
    // One folder serves all 40 runs, so each writer starts from what the killed one before it
    // left.
    TempFolder folder;
    std::mt19937 random(std::random_device{}());
    // Up to 30 ms, drawn anew for each run, so that the kill lands at different points of the
    // writer's work.
    std::uniform_int_distribution<int> delay_us(0, 30000);
    // A missing file is fine until one has been seen; from then on it must not vanish, not even
    // while it is being replaced.
    bool existed = false;
    int changes = 0;
    std::optional<std::string> last;
    for (int run = 0; run < 40; ++run) {
        qn::base::ProcessSpec spec;
        spec.program = QN_ACTIONLOG_WRITER;
        spec.args = {folder.path().string(), std::to_string(run)};
        // The promise and the flag are shared with the output callback, which holds its own
        // references and so does not depend on the locals of this round.
        auto ready = std::make_shared<std::promise<void>>();
        auto said = std::make_shared<std::once_flag>();
        spec.out = qn::base::OutputMode::lines([ready, said](std::string_view) {
            // A second set_value on the same promise would throw, so just the first line of output
            // counts.
            std::call_once(*said, [&] { ready->set_value(); });
        });
        spec.err = qn::base::OutputMode::discard();
        auto child = qn::base::Child::spawn(spec);
        ASSERT_TRUE(child.has_value()) << child.error().message;
        // The first line shows that the writer is up; without this wait, the kill could hit a
        // process that is still starting.
        ASSERT_EQ(ready->get_future().wait_for(10s), std::future_status::ready) << "run " << run;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(child->kill().has_value());
        auto status = child->wait_for(5000ms);
        ASSERT_TRUE(status.has_value());
        // A writer that had ended by itself would say nothing about being killed.
        ASSERT_EQ(status->signal, SIGKILL);

        auto text = folder.read();
        if (!text) {
            ASSERT_FALSE(existed) << "file vanished after run " << run;
            continue;
        }
        existed = true;
        std::vector<ActionEntry> entries = file_entries(folder);
        // file_entries reports a torn file without stopping the test, so the stop comes here, with
        // the text that was found.
        ASSERT_FALSE(::testing::Test::HasFailure()) << "run " << run << " left: " << *text;
        ASSERT_FALSE(entries.empty());
        ASSERT_LE(entries.size(), 200u);
        for (const auto& e : entries) ASSERT_TRUE(qn::support::actionlog_entry_valid(e)) << e.name;
        // The first file counts as one change, because last is still empty then. More than one
        // change therefore means that a later run replaced the content at least once.
        if (text != last) ++changes;
        last = text;
    }
    EXPECT_GT(changes, 1);  // the writers really were writing
}
#endif

}  // namespace
