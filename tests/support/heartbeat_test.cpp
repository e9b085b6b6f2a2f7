/*
 * Tests the heartbeat file and the usage counters behind it. A start reads what the previous run
 * left, works out how long it lasted and writes the first heartbeat of the new run. While running,
 * ticks credit the seconds since the last tick to the current workspace, but only under consent,
 * and withdrawing consent empties the counters. The counters and their clock are process-wide, and
 * time is passed in or set through clock_, so no test has to sleep. The last group covers the JSON
 * of the feature counts and its character limit.
 */
#include "support/heartbeat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "support/crash.h"
#include "support/telemetry_commands.h"
#include "telemetry_fixture.h"

namespace {

namespace fs = std::filesystem;
using qn::support::CountMap;
using qn::support::PreviousSession;

// A missing file reads as an empty string, so a comparison with expected JSON simply fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HeartbeatTest : public qn::testing::TelemetryTest {
protected:
    fs::path file() const { return dir_ / qn::support::kHeartbeatFileName; }
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
};

TEST_F(HeartbeatTest, StartReadsThePreviousRunAndWritesThisOne) {
    // The result for an absent or rejected file: no valid length, 0 seconds, the default workspace
    // "manage" and no counts.
    const PreviousSession none{false, 0, "manage", {}, {}};
    // The length is last_alive_at minus session_started_at, and the flag is true for 1 to 86400
    // seconds. 87400 - 1000 = 86400 passes; one second more is still reported, but with false. A
    // wrong type, a repeated member or torn text rejects the whole file, while unknown members are
    // ignored. A workspace of blanks alone becomes "manage", yet " notes " keeps its blanks.
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file at all
        PreviousSession previous;
    } cases[] = {
        {"no file", std::nullopt, none},
        {"0 s", R"({"session_started_at":1000,"last_alive_at":1000})", {false, 0, "manage", {}, {}}},
        {"one day", R"({"session_started_at":1000,"last_alive_at":87400,"workspace":"edit"})", {true, 86400, "edit", {}, {}}},
        {"a day and a second", R"({"session_started_at":1000,"last_alive_at":87401})", {false, 86401, "manage", {}, {}}},
        {"negative start", R"({"session_started_at":-5,"last_alive_at":100})", none},
        {"zero start", R"({"session_started_at":0,"last_alive_at":100})", none},
        {"workspace twice", R"({"session_started_at":1000,"last_alive_at":2000,"workspace":"a","workspace":"b"})", none},
        {"a string for a number", R"({"session_started_at":"1000","last_alive_at":2000})", none},
        {"a fraction in the counts", R"({"session_started_at":1000,"last_alive_at":2000,"pending_feature_counts":{"a":1.5}})", none},
        {"not an object", "[1,2]", none},
        {"torn", R"({"session_started_at":1000,"last_al)", none},
        {"other members", R"({"v":2,"session_started_at":1000,"last_alive_at":1060,"extra":{"x":[1]}})", {true, 60, "manage", {}, {}}},
        {"three blanks", R"({"session_started_at":1000,"last_alive_at":1060,"workspace":"   "})", {true, 60, "manage", {}, {}}},
        {"blanks around", R"({"session_started_at":1000,"last_alive_at":1060,"workspace":" notes "})", {true, 60, " notes ", {}, {}}},
        {"carried counts",
         R"({"session_started_at":1000,"last_alive_at":1060,"pending_feature_counts":{"a":3,"b":0,"c":-2},"pending_workspace_time":{"edit":40}})",
         {true, 60, "manage", {{"a", 3}, {"b", 0}, {"c", -2}}, {{"edit", 40}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pass leaves a new heartbeat behind, which the "no file" case and the next ones
        // must not see.
        fs::remove(file());
        if (c.file) write(*c.file);
        const PreviousSession got = qn::support::heartbeat_start(dir_, 5000);
        EXPECT_EQ(got, c.previous);
        // This run's first heartbeat: the previous pending feature counts go
        // on unchanged, the workspace time does not.
        qn::support::Heartbeat first{5000, 5000, c.previous.feature_counts, c.previous.workspace, {}};
        EXPECT_EQ(read_file(file()), qn::support::heartbeat_json(first));
    }
    fs::remove(file());
    (void)qn::support::heartbeat_start(dir_, 5000);
    // Spelled out in full, since the comparisons in the loop use heartbeat_json on the expected
    // side and would not notice a change in its format.
    EXPECT_EQ(read_file(file()),
              R"({"session_started_at":5000,"last_alive_at":5000,"pending_feature_counts":{},"workspace":"manage","pending_workspace_time":{}})");
}

TEST_F(HeartbeatTest, WriteIsCompactInOrderAndReadsBack) {
    // The counts are given out of order and come out sorted by name. The quote in the workspace
    // must be escaped, while the Cyrillic letter is written as it is.
    qn::support::heartbeat_write(dir_, 10, 20, {{"b", 2}, {"a", 1}}, "ж\"", {{"notes", 7}});
    EXPECT_EQ(read_file(file()),
              R"({"session_started_at":10,"last_alive_at":20,"pending_feature_counts":{"a":1,"b":2},"workspace":"ж\"","pending_workspace_time":{"notes":7}})");
    const auto back = qn::support::heartbeat_parse(read_file(file()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (qn::support::Heartbeat{10, 20, {{"a", 1}, {"b", 2}}, "ж\"", {{"notes", 7}}}));
    // A shorter heartbeat replaces a longer one whole.
    qn::support::heartbeat_write(dir_, 10, 30, {}, "", {});
    // Parsing gives the empty workspace back as it stands, without putting "manage" in its place.
    EXPECT_EQ(qn::support::heartbeat_parse(read_file(file())), (qn::support::Heartbeat{10, 30, {}, "", {}}));
}

// Zero and negative counts are skipped and do not even create an entry. INT64_MAX - 1 plus 5 would
// overflow a signed integer, so the sum stops at INT64_MAX.
TEST_F(HeartbeatTest, MergeKeepsPositiveCountsAndStopsAtTheLargest) {
    CountMap into{{"a", 1}, {"big", INT64_MAX - 1}};
    qn::support::counts_merge(into, {{"a", 3}, {"b", 0}, {"c", -2}, {"big", 5}});
    EXPECT_EQ(into, (CountMap{{"a", 4}, {"big", INT64_MAX}}));
}

TEST_F(HeartbeatTest, WorkspaceTick) {
    // Without consent no time is credited and every case would come out empty.
    qn::testing::set_telemetry_consent(true);
    struct Step {
        std::int64_t at;
        const char* workspace;  // set through the command before the tick; null: leave
        bool tick;
    };
    // In the last case the clock keeps moving while the workspace is blank, but the seconds up to
    // 1030 belong to nobody; "notes" gets just 1030 to 1045, which is 15.
    struct Case {
        const char* name;
        std::int64_t clock;
        std::vector<Step> steps;
        CountMap credited;
    } cases[] = {
        // The clock at 0 is only started; the next tick credits from there.
        {"clock at 0", 0, {{100, "edit", true}, {110, nullptr, true}}, {{"edit", 10}}},
        // A clock ahead of now is moved back without crediting.
        {"clock ahead", 200, {{150, "edit", true}, {160, nullptr, true}}, {{"edit", 10}}},
        // A change ticks first: the seconds before it go to the old workspace.
        {"change at second 10", 1000, {{1000, "edit", false}, {1010, "review", false}, {1015, nullptr, true}},
         {{"edit", 10}, {"review", 5}}},
        {"blank name", 1000, {{1000, "   ", false}, {1015, nullptr, true}, {1030, "notes", false}, {1045, nullptr, true}},
         {{"notes", 15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the clock is set, so that the steps meet this case's own start value and no
        // credits of the case before.
        qn::testing::reset_telemetry_state();
        qn::support::set_workspace_clock(c.clock);
        for (const auto& step : c.steps) {
            // Set before the command, because telemetry_workspace is given no time and takes the
            // current one from this clock.
            clock_.store(step.at);
            if (step.workspace) qn::support::telemetry_workspace(step.workspace);
            if (step.tick) qn::support::workspace_tick(step.at);
        }
        EXPECT_EQ(qn::support::workspace_time_snapshot(), c.credited);
    }
}

// Consent must not credit time from before it was given. The last tick without it is at 1090 and
// consent comes at 1100, so the tick at 1105 credits 5 seconds; counting from the last tick would
// give 15. The workspace chosen earlier is still remembered.
TEST_F(HeartbeatTest, TimeCountsOnlyFromTheMomentOfConsent) {
    qn::support::set_workspace_clock(1000);
    qn::support::telemetry_workspace("notes");
    for (std::int64_t t = 1015; t <= 1090; t += 15) qn::support::workspace_tick(t);
    EXPECT_TRUE(qn::support::workspace_time_snapshot().empty());
    // Moved forward first, since the consent change restarts the workspace clock from the current
    // time.
    clock_.store(1100);
    qn::testing::set_telemetry_consent(true);
    qn::support::telemetry_consent_changed(true);
    qn::support::workspace_tick(1105);
    EXPECT_EQ(qn::support::workspace_time_snapshot(), (CountMap{{"notes", 5}}));
}

TEST_F(HeartbeatTest, WithdrawalEmptiesTheCountersAndDeletesTheCrashRecord) {
    // The telemetry thread publishes the record's path at its start.
    (void)qn::support::handle_previous_crash([](const qn::support::CrashRecord&) { return qn::base::Result<void>{}; });
    // Created after the call above, which would have deleted it. The content does not matter, as
    // withdrawal removes the file by its path.
    std::ofstream(dir_ / qn::support::kCrashFileName) << "{}";
    qn::support::feature_counts_add("export", 2);
    qn::support::workspace_time_restore({{"edit", 30}});
    // The number of withdrawals runs on through the whole process, so the difference is checked
    // and not the value.
    const auto before = qn::support::telemetry_withdrawals();
    qn::support::telemetry_consent_changed(false);
    EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    EXPECT_TRUE(qn::support::workspace_time_snapshot().empty());
    EXPECT_FALSE(fs::exists(dir_ / qn::support::kCrashFileName));
    EXPECT_EQ(qn::support::telemetry_withdrawals(), before + 1);
    // Nothing there to delete is no failure either.
    qn::support::telemetry_consent_changed(false);
}

// Gives 57 letters and three digits, 60 characters in all. Adding 100 keeps the number at three
// digits for the indexes used here, so the names sort in the order of i.
std::string name_of(int i, const std::string& letter) {
    std::string name;
    for (int k = 0; k < 57; ++k) name += letter;
    return name + std::to_string(100 + i);
}

TEST(FeatureCountsJson, WholeMapWhenItFits) {
    EXPECT_EQ(qn::support::feature_counts_json({}), "{}");
    EXPECT_EQ(qn::support::feature_counts_json({{"export.png", 3}, {"ai.gen", 12}}), R"({"ai.gen":12,"export.png":3})");
}

TEST(FeatureCountsJson, KeepsTheMostUsedWithinFourThousandCharacters) {
    // 200 Cyrillic names of 60 characters (120 bytes): the limit is counted in
    // characters, so more are kept than bytes would allow.
    CountMap counts;
    for (int i = 1; i <= 200; ++i) counts[name_of(i, "ж")] = i;
    const std::string text = qn::support::feature_counts_json(counts);
    EXPECT_LE(qn::base::text::scalar_count(text), 4000u);
    EXPECT_GT(text.size(), 4000u);
    auto kept = qn::base::json::parse(text);
    ASSERT_TRUE(kept.has_value());
    // Each entry is 66 characters with its comma 67: 59 fit beside the braces.
    ASSERT_EQ(kept->size(), 59u);
    // The most used are kept: of the counts 1 to 200 the upper 59 begin at 142.
    for (int i = 142; i <= 200; ++i) EXPECT_EQ((*kept)[name_of(i, "ж")], i) << i;
}

TEST(FeatureCountsJson, AtTheBorderEqualCountsGoByNameAndTheFirstMissEnds) {
    // 61 entries of 64 characters fill 3966 of the 4000; a 62nd does not fit.
    CountMap counts;
    // With equal counts the names decide in ascending order, so index 61 is the one left over: it
    // would bring the text to 3966 + 65 = 4031.
    for (int i = 0; i < 62; ++i) counts[name_of(i, "a")] = 5;
    // Smaller and short: it would still fit, but the selection ends at the
    // first entry that does not.
    counts["z"] = 1;
    auto kept = qn::base::json::parse(qn::support::feature_counts_json(counts));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 61u);
    EXPECT_TRUE(kept->contains(name_of(0, "a")));
    EXPECT_TRUE(kept->contains(name_of(60, "a")));
    EXPECT_FALSE(kept->contains(name_of(61, "a")));
    // With its comma this entry needs 6 characters and would end at 3972, so its absence shows
    // that the selection stops and does not skip ahead.
    EXPECT_FALSE(kept->contains("z"));
}

}  // namespace
