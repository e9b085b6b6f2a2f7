// The consent state on its own: version texts, the version an acceptance
// records, legal.json read strictly and written in its fixed layout, the
// load at start with an unusable file set aside, and the queue's limit.
#include "support/legal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "support/actionlog.h"

namespace {

namespace fs = std::filesystem;
using qn::support::Acceptance;
using qn::support::LegalFile;
using qn::support::LegalLoad;
using qn::support::Pending;

// A file that can't be opened gives an empty string, the same as an empty file, so a caller that
// needs the file must check for that itself. Binary mode keeps the bytes as they are on disk.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// before the next call reads it. An existing file is overwritten.
void put_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The action log's entries since the last call, as "name detail".
std::vector<std::string> logged() {
    // Reading also clears the log, so a test calls this once before the step it checks, to throw
    // away older entries, and once after it.
    std::vector<std::string> names;
    for (const auto& e : qn::support::actionlog_entries_copy()) names.push_back(e.name + (e.detail ? " " + *e.detail : ""));
    (void)qn::support::actionlog_clear();
    return names;
}

TEST(VersionParts, ReadsNumbersBetweenDotsAndDashes) {
    using Parts = std::optional<std::vector<std::uint64_t>>;
    // A blank or tab is allowed at either end but not inside, and each number may have one plus
    // sign and leading zeros: "1.+02" gives 1 and 2. The largest 64-bit value,
    // 18446744073709551615, is read, while one more gives no result instead of wrapping round. An
    // empty part, as in "1..2", spoils the whole text.
    const struct {
        const char* text;
        Parts parts;
    } cases[] = {
        {"1.1", std::vector<std::uint64_t>{1, 1}},
        {" 1.10\t", std::vector<std::uint64_t>{1, 10}},
        {"1-2", std::vector<std::uint64_t>{1, 2}},
        {"+1", std::vector<std::uint64_t>{1}},
        {"1.+02", std::vector<std::uint64_t>{1, 2}},
        {"18446744073709551615", std::vector<std::uint64_t>{18446744073709551615u}},
        {"18446744073709551616", std::nullopt},
        {"1..2", std::nullopt},
        {".1", std::nullopt},
        {"1.", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"2.0-beta", std::nullopt},
        {"1 .2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::support::version_parts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(VersionAtLeast, ComparesNumberByNumber) {
    // The numbers decide, not the characters: "1.10" passes a floor of "1.2" because 10 is greater
    // than 2. When one list is the start of the other, the shorter one is lower, so "1.1" fails
    // "1.1.0". A blank floor accepts anything, and equal texts pass even when neither is a
    // version, as with "2.0-beta". Otherwise an unreadable text on either side gives false.
    const struct {
        const char* have;
        const char* floor;
        bool at_least;
    } cases[] = {
        {"1.10", "1.2", true},
        {"1.1", "1.1.0", false},
        {"1.1.0", "1.1", true},
        {" 1.1 ", "1.1", true},
        {"1.0.9", "1.1", false},
        {"1.01", "1.1", true},
        {"1.1", "1.01", true},
        {"1-2", "1.2", true},
        {"+1", "1", true},
        {"1", "+1", true},
        {"1.1-beta", "1.1", false},
        {"", "1.1", false},
        {"1..2", "1", false},
        {"99999999999999999999", "1", false},
        {"2.0-beta", "", true},
        {"2.0-beta", " 2.0-beta ", true},
        {"2.0-beta", "1.0", false},
        {"3.0", "2.0-beta", false},
        {"anything", "  ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qn::support::version_at_least(c.have, c.floor), c.at_least) << c.have << " vs " << c.floor;
    }
}

TEST(RequiredVersion, PublishedOrTheEmbeddedEdition) {
    // For license and offer a published version counts only when it is readable and not below the
    // embedded 1.1, so "1.0" and "x.y" both give "1.1". For privacy a published text that isn't
    // blank is taken exactly as it stands, even "0.3", "x.y" or the untrimmed " 2 ".
    const struct {
        const char* doc;
        std::optional<std::optional<std::string>> published;  // outer none: no entry
        const char* recorded;
    } cases[] = {
        {"license", std::nullopt, "1.1"},
        {"license", std::optional<std::string>("1.0"), "1.1"},
        {"license", std::optional<std::string>("1.2"), "1.2"},
        {"offer", std::optional<std::string>("x.y"), "1.1"},
        {"offer", std::optional<std::string>(), "1.1"},
        {"privacy", std::optional<std::string>("0.3"), "0.3"},
        {"privacy", std::optional<std::string>("x.y"), "x.y"},
        {"privacy", std::optional<std::string>(" \t"), "1.1"},
        {"privacy", std::optional<std::string>(" 2 "), " 2 "},
    };
    for (const auto& c : cases) {
        LegalFile state;
        // An entry with a null value is stored as such, which is a different state from having no
        // entry, though the offer gets "1.1" in both.
        if (c.published) state.versions[c.doc] = *c.published;
        EXPECT_EQ(qn::support::legal_required_version(state, c.doc), c.recorded) << c.doc;
    }
}

TEST(LegalMoment, Rfc3339WithTheFractionItNeeds) {
    using namespace std::chrono;
    // The fraction is left out when it is zero and otherwise grows in steps of three digits: 120
    // ms gives ".120", 5 microseconds ".000005" and 7 nanoseconds ".000000007".
    const auto base = sys_days{year{2026} / 3 / 1} + hours{9} + minutes{15} + seconds{2};
    EXPECT_EQ(qn::support::legal_moment(base), "2026-03-01T09:15:02+00:00");
    EXPECT_EQ(qn::support::legal_moment(base + milliseconds{120}), "2026-03-01T09:15:02.120+00:00");
    EXPECT_EQ(qn::support::legal_moment(base + microseconds{5}), "2026-03-01T09:15:02.000005+00:00");
    EXPECT_EQ(qn::support::legal_moment(base + nanoseconds{7}), "2026-03-01T09:15:02.000000007+00:00");
}

// Every member set, the maps with more than one key, an accept record with
// an e-mail and a revoke record without one.
LegalFile full_state() {
    LegalFile s;
    s.accepted["offer"] = Acceptance{"1.2", std::string(64, 'a'), "ru", "2026-03-01T09:15:02.120+00:00"};
    s.accepted["consent_mailing"] = Acceptance{"1.1", std::string(64, 'b'), "en", "2026-03-01T09:15:03+00:00"};
    s.models["rmbg-1.4"] = "2026-03-02T10:00:00+00:00";
    s.models["depth-anything"] = "2026-03-02T10:00:01+00:00";
    // The members are set by position: the time is the seventh and the e-mail address the last. A
    // text that wasn't given is an empty string, as the address in the revoke record below.
    s.queue.push_back(Pending{"accept", "consent_mailing", "1.1", std::string(64, 'b'), "en", "0.9.296",
                              "2026-03-01T09:15:03+00:00", "user@example.org"});
    s.queue.push_back(Pending{"revoke", "privacy", "1.1", "", "ru", "0.9.296", "2026-03-01T09:16:00+00:00", ""});
    s.versions["offer"] = "1.2";
    // A key with no value must survive writing and reading as null, not disappear from the map.
    s.versions["privacy"] = std::nullopt;
    s.urls["offer"] = "/legal/offer-1.2.html";
    s.versions_at = "2026-03-01T09:14:59.500+00:00";
    // False is a given answer and must not be confused with the unset value, which is written as
    // null.
    s.crash_anon = false;
    s.asked["consent_telemetry"] = "";
    return s;
}

TEST(LegalFileText, WritesTheFixedLayout) {
    const fs::path fixture = fs::path(QN_SOURCE_DIR) / "tests/support/data/legal-full.json";
    const std::string expected = file_text(fixture);
    // Without this check a missing fixture would only show up as a confusing text difference,
    // because file_text() gives an empty string for it.
    ASSERT_FALSE(expected.empty()) << fixture;
    EXPECT_EQ(qn::support::legal_file_text(full_state()), expected);
    // The same text is read back, so both directions are tied to one fixture. A member added to
    // the state needs a value in full_state() and a place in the fixture, or neither comparison
    // notices when it is lost.
    auto back = qn::support::legal_file_parse(expected);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, full_state());
}

TEST(LegalFileText, AnEmptyObjectReadsAsTheEmptyStateAndWritesEveryKey) {
    auto state = qn::support::legal_file_parse("{}");
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_EQ(*state, LegalFile{});
    // The keys are written even when they hold nothing, in a fixed order and with a newline at the
    // end, so equal states give equal bytes.
    EXPECT_EQ(qn::support::legal_file_text(*state),
              "{\n  \"accepted\": {},\n  \"models\": {},\n  \"queue\": [],\n  \"versions\": {},\n  \"urls\": {},\n"
              "  \"versions_at\": \"\",\n  \"crash_anon\": null,\n  \"asked\": {}\n}\n");
}

TEST(LegalFileParse, OptionalRecordKeysUnknownKeysAndRepeatsInsideMaps) {
    // Repeated keys are accepted inside the maps and inside the value of an unknown key, but not
    // at the top level or inside a record, as the table of unusable files shows. Unknown keys in a
    // record are skipped, whatever their value, such as the null note here.
    auto state = qn::support::legal_file_parse(R"({
        "future": {"a": 1, "a": 2},
        "accepted": {"privacy": {"version": "0.3", "ui_text_sha256": "x", "lang": "ru", "at": "t1", "extra": 1},
                     "privacy": {"version": "0.4", "ui_text_sha256": "y", "lang": "en", "at": "t2"}},
        "models": {"m": "t1", "m": "t2"},
        "queue": [{"action": "revoke", "doc": "privacy", "version": "1.1", "at": "t3", "note": null}],
        "versions": {"offer": null, "offer": "1.2"},
        "crash_anon": true
    })");
    ASSERT_TRUE(state.has_value()) << state.error().message;
    // The later entry replaces the earlier one as a whole: "0.4" comes with its own hash, language
    // and time.
    EXPECT_EQ(state->accepted.at("privacy"), (Acceptance{"0.4", "y", "en", "t2"}));
    EXPECT_EQ(state->models.at("m"), "t2");
    ASSERT_EQ(state->queue.size(), 1u);
    // Only action, doc, version and at were given, and the other members are left as empty
    // strings.
    EXPECT_EQ(state->queue[0], (Pending{"revoke", "privacy", "1.1", "", "", "", "t3", ""}));
    EXPECT_EQ(state->versions.at("offer"), std::optional<std::string>("1.2"));
    EXPECT_EQ(state->crash_anon, std::optional<bool>(true));
    // What the reader skipped isn't kept, so the next save drops an unknown key from the file.
    EXPECT_EQ(qn::support::legal_file_text(*state).find("future"), std::string::npos);
}

// The loaded state is one object shared by the whole process, so these tests reset it afterwards
// and read it under its lock.
class LegalLoadTest : public qn::testing::TempFolderTest {
protected:
    void TearDown() override {
        std::lock_guard lock(qn::support::consent_lock());
        // The state holds the path inside this test's folder. If it stayed, a later test could
        // start with this one's consents and save them to the old place.
        qn::support::live_legal_state() = {};
        TempFolderTest::TearDown();
    }
    // Returns a copy made under the lock, so the comparisons that follow work on a snapshot.
    static LegalFile live() {
        std::lock_guard lock(qn::support::consent_lock());
        return qn::support::live_legal_state();
    }
    fs::path file() const { return dir_ / "legal.json"; }
};

TEST_F(LegalLoadTest, AnAbsentFileGivesTheEmptyStateThatSavesThere) {
    EXPECT_EQ(qn::support::legal_load(dir_), LegalLoad::absent);
    LegalFile empty;
    // A loaded state remembers where it will be saved, so the expected value needs the same path.
    empty.path = file();
    EXPECT_EQ(live(), empty);
    // Loading alone creates nothing, and the file appears with the first save.
    EXPECT_FALSE(fs::exists(file()));
    qn::support::legal_save(live());
    // The path isn't part of the written text: a state with a path gives the same bytes as one
    // without.
    EXPECT_EQ(file_text(file()), qn::support::legal_file_text(LegalFile{}));
}

TEST_F(LegalLoadTest, AUsableFileReplacesTheStateWithoutAFolderNothingIsSaved) {
    // An acceptance is planted first, so the check below proves that a load without a folder
    // empties the state and doesn't just leave it alone.
    qn::support::live_legal_state().accepted["offer"] = Acceptance{"1.1", "x", "ru", "t"};
    EXPECT_EQ(qn::support::legal_load(std::nullopt), LegalLoad::no_folder);
    EXPECT_EQ(live(), LegalFile{});
    qn::support::legal_save(full_state());  // no path: nothing written anywhere

    put_file(file(), qn::support::legal_file_text(full_state()));
    EXPECT_EQ(qn::support::legal_load(dir_), LegalLoad::loaded);
    LegalFile expected = full_state();
    expected.path = file();
    EXPECT_EQ(live(), expected);
}

TEST_F(LegalLoadTest, AnUnusableFileIsSetAsideAndNamedAndTheStateStartsEmpty) {
    // This is valid JSON, but the acceptance lacks ui_text_sha256 and lang, which an acceptance
    // must have.
    const std::string broken = R"({"accepted": {"license": {"version": "1.1", "at": "t"}}, "queue": []})";
    put_file(file(), broken);
    (void)logged();
    // The time is passed in, so the suffix of the set-aside file is known: it is the count of
    // seconds.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1772356502));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qn::support::legal_load(dir_, now), LegalLoad::set_aside);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("legal.json.bad-1772356502"), std::string::npos) << said;
    // The file is moved under the new name with its bytes unchanged, and the old name is free for
    // the next save.
    EXPECT_EQ(file_text(dir_ / "legal.json.bad-1772356502"), broken);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(logged(), std::vector<std::string>{"legal.file_bad"});
    LegalFile empty;
    empty.path = file();
    EXPECT_EQ(live(), empty);
}

TEST_F(LegalLoadTest, EveryUnusableFileIsSetAsideAndGivesTheEmptyState) {
    // Both records are valid by themselves, so the case that puts them in an array fails for its
    // top-level type alone.
    const std::string acceptance = R"({"version": "1.1", "ui_text_sha256": "x", "lang": "ru", "at": "t"})";
    const std::string pending = R"({"action": "accept", "doc": "offer", "version": "1.1", "at": "t"})";
    // One fault anywhere rejects the whole file, and no part of it is loaded. Null is accepted
    // only where the layout has a meaning for it: a pending record may lack its e-mail address but
    // may not give null for it.
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"acceptance without lang", R"({"accepted": {"offer": {"version": "1.1", "ui_text_sha256": "x", "at": "t"}}})"},
        {"pending without at", R"({"queue": [{"action": "accept", "doc": "offer", "version": "1.1"}]})"},
        {"top-level key twice", R"({"versions_at": "a", "versions_at": "b"})"},
        {"unknown top-level key twice", R"({"x": 1, "x": 1})"},
        {"key twice in an acceptance", R"({"accepted": {"offer": {"version": "1.1", "version": "1.2", "ui_text_sha256": "x", "lang": "ru", "at": "t"}}})"},
        {"key twice in a pending record", R"({"queue": [{"action": "accept", "doc": "offer", "doc": "license", "version": "1.1", "at": "t"}]})"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"trailing text", "{} {}"},
        {"non-string model", R"({"models": {"m": 1}})"},
        {"null version_at", R"({"versions_at": null})"},
        {"null in an acceptance", R"({"accepted": {"offer": {"version": null, "ui_text_sha256": "x", "lang": "ru", "at": "t"}}})"},
        {"null optional pending key", R"({"queue": [{"action": "accept", "doc": "offer", "version": "1.1", "at": "t", "email": null}]})"},
        {"queue no array", R"({"queue": {}})"},
        {"crash_anon text", R"({"crash_anon": "yes"})"},
        {"number version", R"({"versions": {"offer": 2}})"},
        {"accepted null", R"({"accepted": null})"},
        {"not an object", "[" + acceptance + "," + pending + "]"},
        {"not UTF-8", "{\"versions_at\": \"\xC3\"}"},
        {"empty", ""},
    };
    LegalFile empty;
    empty.path = file();
    std::int64_t second = 1772356502;
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        EXPECT_FALSE(qn::support::legal_file_parse(c.text).has_value()) << c.why;
        put_file(file(), c.text);
        // A value is planted before each load, so the comparison with the empty state proves that
        // this load cleared it.
        qn::support::live_legal_state().crash_anon = false;
        // The second goes up by one for each case, so every set-aside file gets its own name and
        // none takes the place of an earlier one.
        const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(++second));
        EXPECT_EQ(qn::support::legal_load(dir_, now), LegalLoad::set_aside) << c.why;
        EXPECT_EQ(file_text(dir_ / ("legal.json.bad-" + std::to_string(second))), c.text) << c.why;
        EXPECT_EQ(live(), empty) << c.why;
    }
    (void)::testing::internal::GetCapturedStderr();
}

// numbered() puts the serial number into the time, so these lines show exactly which records are
// left and in what order.
std::vector<std::string> queue_text(const LegalFile& s) {
    std::vector<std::string> out;
    for (const auto& p : s.queue) out.push_back(p.action + " " + p.doc + " " + p.at);
    return out;
}

Pending numbered(const char* action, const char* doc, int n) {
    return Pending{action, doc, "1.1", "", "", "", std::to_string(n), ""};
}

// Gives 64 equal actions with one exception at the given position, which must be below 64, as the
// index isn't checked.
std::vector<const char*> actions_with(const char* most, std::size_t at, const char* other) {
    std::vector<const char*> v(64, most);
    v[at] = other;
    return v;
}

TEST(LegalQueue, TheLimitDropsAcceptRecordsBeforeAnyRevocation) {
    // The oldest acceptance goes first, wherever it stands, and a revocation goes only when the
    // queue holds nothing else. With a revocation at 0 and acceptances after it, the record at 1
    // is dropped; with the one acceptance at 40, that one goes and the 40 older revocations stay.
    const struct {
        const char* why;
        std::vector<const char*> actions;  // the 64 queued, oldest first
        const char* added;
        std::size_t dropped;  // the position of the record that goes
    } cases[] = {
        {"accepts only: the oldest goes", actions_with("accept", 0, "accept"), "accept", 0},
        {"a revocation first stays", actions_with("accept", 0, "revoke"), "accept", 1},
        {"revocations and one acceptance: the acceptance goes", actions_with("revoke", 40, "accept"), "revoke", 40},
        {"revocations alone: the oldest revocation goes", actions_with("revoke", 0, "revoke"), "revoke", 0},
    };
    for (const auto& c : cases) {
        LegalFile state;
        // The queue is filled through the same call, so the size check below also shows that 64
        // records fit without a drop.
        for (int i = 0; i < 64; ++i) qn::support::legal_queue_add(state, numbered(c.actions[static_cast<std::size_t>(i)], "privacy", i));
        ASSERT_EQ(state.queue.size(), 64u) << c.why;
        std::vector<std::string> expected = queue_text(state);
        // The remaining records keep their order and the new one goes to the end, so the size is
        // 64 again.
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.dropped));
        expected.push_back(std::string(c.added) + " privacy 64");
        (void)logged();
        qn::support::legal_queue_add(state, numbered(c.added, "privacy", 64));
        EXPECT_EQ(queue_text(state), expected) << c.why;
        // One drop makes exactly one log entry, which names the document and nothing else from the
        // record.
        EXPECT_EQ(logged(), std::vector<std::string>{"legal.queue_drop doc=privacy"}) << c.why;
    }
}

}  // namespace
