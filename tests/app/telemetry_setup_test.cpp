/*
 * Checks the factor that speeds up telemetry time for automated runs, then the telemetry commands
 * as they behave through the command table. Consent, feature counts and the current workspace live
 * in process-wide state, so the fixture grants consent before a test and clears all three
 * afterwards. The table test sends good and bad calls first and then reads that shared state to
 * see which of them had an effect.
 */
#include "app/lifecycle/telemetry_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/heartbeat.h"
#include "support/legal.h"
#include "support/telemetry.h"
#include "table_call.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(TelemetrySpeed, OnlyAWholeFactorUnderAutomation) {
    const std::vector<std::string> automation = {"qn", "--automation"};
    const std::vector<std::string> plain = {"qn"};
    struct Case {
        // A pointer to one of the two lists above, so a row states just whether the automation
        // flag is present.
        const std::vector<std::string>* args;
        const char* value;
        std::optional<unsigned> speed;
    } cases[] = {
        {&automation, "400", 400u},
        {&automation, "2", 2u},
        {&plain, "400", std::nullopt},
        {&automation, nullptr, std::nullopt},
        {&automation, "", std::nullopt},
        {&automation, "1", std::nullopt},
        {&automation, "-5", std::nullopt},
        {&automation, "2.5", std::nullopt},
        {&automation, "40x", std::nullopt},
        {&automation, "99999999999999999999", std::nullopt},
    };
    // A factor passes only if the whole text is a number of at least 2 and the flag is given.
    // "40x" is not read as 40, "1" is refused although it is whole, and the twenty nines exceed 64
    // bits and must be refused, not wrapped.
    for (const auto& c : cases) {
        EXPECT_EQ(qn::app::test_telemetry_speed(*c.args, c.value), c.speed) << (c.value ? c.value : "(unset)");
    }
    // 1.5 real seconds at 400 times are 600 seconds, added to the start of 1000. With nothing
    // elapsed the start comes back unchanged.
    EXPECT_EQ(qn::app::sped_up_seconds(1000, 1500ms, 400), 1600);
    EXPECT_EQ(qn::app::sped_up_seconds(1000, 0ms, 400), 1000);
}

class TelemetryTable : public ::testing::Test {
protected:
    void SetUp() override { consent(true); }
    void TearDown() override {
        consent(false);
        (void)qn::support::feature_counts_take();
        qn::support::set_current_workspace("");
    }
    static void consent(bool on) {
        // The acceptance map is shared with the code behind the commands, so it is changed under
        // its lock.
        std::lock_guard lock(qn::support::consent_lock());
        auto& state = qn::support::live_legal_state();
        // Consent is the presence of an entry for this document; withdrawing it erases the entry
        // instead of marking it.
        if (on) state.accepted[std::string(qn::support::kTelemetryConsentDoc)] = qn::support::Acceptance{"1.1", "d", "ru", "t"};
        else state.accepted.erase(std::string(qn::support::kTelemetryConsentDoc));
    }
    std::pair<bool, json> invoke(const std::string& name, const std::string& args) {
        qn::platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        return qn::app::testing::call_table(std::move(request), runtime, states, 10s);
    }

    qn::base::Runtime runtime{qn::base::Runtime::Options{2, 2}};
    qn::app::SharedStates states;
};

TEST_F(TelemetryTable, ArgumentsTheDispatcherRefusesAndWhatTheCommandsAnswer) {
    // Absent and null times are both accepted and count as one use. 9223372036854775808 is 2^63,
    // one more than a signed 64-bit integer holds, so it is refused like a fraction or a string.
    struct Case {
        const char* name;
        const char* args;
        bool ok;
    } cases[] = {
        {"telemetry_note", R"({"feature":"export"})", true},
        {"telemetry_note", R"({"feature":"export","times":null})", true},
        {"telemetry_note", R"({"feature":"export","times":3})", true},
        {"telemetry_note", R"({"feature":"export","times":1.5})", false},
        {"telemetry_note", R"({"feature":"export","times":"2"})", false},
        {"telemetry_note", R"({"feature":"export","times":9223372036854775808})", false},
        {"telemetry_note", R"({"times":1})", false},
        {"telemetry_workspace", R"({"name":"notes"})", true},
        {"telemetry_workspace", R"({"name":5})", false},
        {"telemetry_workspace", R"({})", false},
    };
    for (const auto& c : cases) {
        const auto [ok, value] = invoke(c.name, c.args);
        EXPECT_EQ(ok, c.ok) << c.name << " " << c.args << " " << value.dump();
        if (ok) {
            EXPECT_TRUE(value.is_null()) << value.dump();
        }
    }
    // Absent, null and 3: five uses; the refused calls counted nothing.
    EXPECT_EQ(qn::support::feature_counts_snapshot(), (qn::support::CountMap{{"export", 5}}));
    // The refused calls after the good one, a number and a missing name, left the workspace as it
    // was.
    EXPECT_EQ(qn::support::current_workspace(), "notes");
    EXPECT_EQ(invoke("telemetry_collecting", "{}"), (std::pair<bool, json>{true, true}));
    consent(false);
    // The same runtime and states give the new answer at once, so consent is looked up per call
    // and not remembered from the first one.
    EXPECT_EQ(invoke("telemetry_collecting", "{}"), (std::pair<bool, json>{true, false}));
}

}  // namespace
