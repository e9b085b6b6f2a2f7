/*
 * Checks how feature counts, the current workspace and its time are gathered, and how consent
 * switches that gathering on and off. The commands write to process-wide counters, which the tests
 * read back as snapshots; time is added only when workspace_tick runs on the clock the test moves.
 * Consent is set directly where only its state matters, and through the legal commands where
 * giving or withdrawing it must also restart or empty the counters.
 */
#include "support/telemetry_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "support/heartbeat.h"
#include "support/legal_commands.h"
#include "support/legal_send.h"
#include "telemetry_fixture.h"

namespace {

using qn::support::CountMap;

class TelemetryCommands : public qn::testing::TelemetryTest {
protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        // Deliveries of the consent commands run here and find no key.
        qn::support::LegalSendHooks hooks;
        // Runs a delivery on the calling thread, so none is left working in the background when a
        // test goes on or ends.
        hooks.start = [](std::function<void()> run) { run(); };
        qn::support::set_legal_send_hooks(std::move(hooks));
    }
    void TearDown() override {
        // The hooks outlive the test object, so they are cleared before the base class takes its
        // own state down.
        qn::support::set_legal_send_hooks({});
        TelemetryTest::TearDown();
    }
};

// A count of zero or less adds nothing, and a missing count adds one. The name is trimmed and cut
// before it is used as a key, so "  export.png  " and "export.png" share one entry.
TEST_F(TelemetryCommands, NoteCountsTrimmedCutNamesOnlyWithConsent) {
    const std::string long_name(100, 'f');
    struct Call {
        std::string feature;
        std::optional<std::int64_t> times;
    };
    struct Case {
        const char* name;
        bool consent;
        std::vector<Call> calls;
        CountMap counted;
    } cases[] = {
        {"zero and negative", true, {{"export", 0}, {"export", -3}}, {}},
        {"twice without times", true, {{"export", std::nullopt}, {"export", std::nullopt}}, {{"export", 2}}},
        {"a given count", true, {{"export", 5}}, {{"export", 5}}},
        {"cut to 64 characters", true, {{long_name, 1}}, {{std::string(64, 'f'), 1}}},
        {"trimmed", true, {{"  export.png  ", std::nullopt}, {"export.png", std::nullopt}}, {{"export.png", 2}}},
        {"blank", true, {{" \t ", 1}}, {}},
        {"without consent", false, {{"export", 1}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are shared by the process, so without this a row would start with the
        // counts of the row before.
        qn::testing::reset_telemetry_state();
        qn::testing::set_telemetry_consent(c.consent);
        for (const auto& call : c.calls) qn::support::telemetry_note(call.feature, call.times);
        EXPECT_EQ(qn::support::feature_counts_snapshot(), c.counted);
    }
}

// Unlike a feature count, the workspace name is stored without consent; blank input clears it.
TEST_F(TelemetryCommands, WorkspaceIsTrimmedCutAndKeptAlsoWithoutConsent) {
    qn::support::telemetry_workspace("  notes  ");
    EXPECT_EQ(qn::support::current_workspace(), "notes");
    qn::support::telemetry_workspace(std::string(80, 'w'));
    EXPECT_EQ(qn::support::current_workspace(), std::string(64, 'w'));
    qn::support::telemetry_workspace("   ");
    EXPECT_EQ(qn::support::current_workspace(), "");
}

TEST_F(TelemetryCommands, CollectingFollowsAcceptanceAndWithdrawal) {
    EXPECT_FALSE(qn::support::telemetry_collecting());
    ASSERT_TRUE(qn::support::legal_queue_action("consent_telemetry", "text", "ru", std::nullopt).has_value());
    EXPECT_TRUE(qn::support::telemetry_collecting());
    qn::support::telemetry_note("export", 3);
    qn::support::telemetry_workspace("edit");
    // Time is credited at the tick and not as the clock moves, so both steps are needed to see the
    // 15 seconds.
    advance(15);
    qn::support::workspace_tick(now());
    EXPECT_EQ(qn::support::workspace_time_snapshot(), (CountMap{{"edit", 15}}));

    ASSERT_TRUE(qn::support::legal_revoke("consent_telemetry", "ru").has_value());
    EXPECT_FALSE(qn::support::telemetry_collecting());
    // The withdrawal emptied what was gathered, and nothing gathers after it.
    EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    EXPECT_TRUE(qn::support::workspace_time_snapshot().empty());
    qn::support::telemetry_note("export", 1);
    advance(15);
    qn::support::workspace_tick(now());
    EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    EXPECT_TRUE(qn::support::workspace_time_snapshot().empty());

    // Given again: time counts from this moment, not from the withdrawal.
    advance(100);
    ASSERT_TRUE(qn::support::legal_queue_action("consent_telemetry", "text", "ru", std::nullopt).has_value());
    EXPECT_TRUE(qn::support::telemetry_collecting());
    advance(15);
    qn::support::workspace_tick(now());
    // 130 seconds have passed since the withdrawal, yet only the 15 after the new consent count.
    // The workspace was not set again, so "edit" outlived the withdrawal.
    EXPECT_EQ(qn::support::workspace_time_snapshot(), (CountMap{{"edit", 15}}));
}

}  // namespace
