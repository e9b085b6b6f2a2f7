/*
 * Checks what the usage and presence senders put on the wire, how they read the reply and what
 * they write to the journal. The fixture grants consent, installs a test key and a machine id
 * file, and keeps the expected hash for comparing bodies. Each test then sends to a local service
 * double and looks at three things: the returned result, the recorded request bodies and the
 * journal lines. Without consent, or without an identity, nothing may reach the double at all.
 */
#include "support/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/settings.h"
#include "telemetry_fixture.h"

namespace {

using qn::support::MainWindowState;

qn::support::UsageReport report(std::string workspace, bool is_new_session = false) {
    qn::support::UsageReport out;
    out.workspace = std::move(workspace);
    out.is_new_session = is_new_session;
    return out;
}

// Only a definite answer makes the state idle: no window, not visible, or minimised. An unknown
// answer does not count against the window, so two failed questions give "active", while unknown
// visibility with a known minimised state still gives "idle".
TEST(PresenceState, IdleWithoutAShownUnminimisedWindow) {
    struct Case {
        const char* name;
        std::optional<MainWindowState> window;
        const char* state;
    } cases[] = {
        {"no main window", std::nullopt, "idle"},
        {"hidden in the tray", MainWindowState{false, false}, "idle"},
        {"shown but minimised", MainWindowState{true, true}, "idle"},
        {"shown, not minimised", MainWindowState{true, false}, "active"},
        {"questions failed", MainWindowState{std::nullopt, std::nullopt}, "active"},
        {"visibility unknown, minimised", MainWindowState{std::nullopt, true}, "idle"},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::support::presence_state(c.window), c.state) << c.name;
}

class Usage : public qn::testing::TelemetryTest {
protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        qn::testing::set_telemetry_consent(true);
        // The stream is a temporary and closes at the semicolon, so the file is complete before
        // the hash is computed from it below.
        std::ofstream(dir_ / "machine-id") << "0123abcd\n";
        set_identity(qn::testing::kTestKey, {dir_ / "machine-id"});
        // The application id here must equal the one behind set_identity, or the hashes in the
        // expected bodies will not match those sent.
        hash_ = qn::support::machine_identifier("com.example.test", {dir_ / "machine-id"});
    }
    std::string hash_;
};

// Both 200 and 204 count as sent for presence, and other statuses give an error holding the code
// and its reason phrase. The body is the same whatever the reply.
TEST_F(Usage, PresenceBodiesJournalAndStatuses) {
    struct Case {
        int status;
        std::optional<std::string> error;
        const char* line;
    } cases[] = {
        {200, std::nullopt, "присутствие: /v1/presence -> HTTP 200 OK"},
        {204, std::nullopt, "присутствие: /v1/presence -> HTTP 204 No Content"},
        {400, "HTTP 400 Bad Request", "присутствие: /v1/presence -> HTTP 400 Bad Request"},
        {503, "HTTP 503 Service Unavailable", "присутствие: /v1/presence -> HTTP 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Journal and recorded bodies are emptied on each pass, because the checks below expect
        // exactly one line and one body.
        qn::net::netlog_clear();
        routes_->clear();
        routes_->set_status(qn::fakes::kPresencePath, c.status);
        auto sent = qn::support::send_presence("active");
        EXPECT_EQ(sent.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(sent.error().message, *c.error);
        }
        EXPECT_EQ(qn::net::testing::netlog_texts(), std::vector<std::string>{c.line});
        const auto got = routes_->bodies(qn::fakes::kPresencePath);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], R"({"app_version":")" + std::string(qn::net::app_version()) + R"(","hardware_hash":")" + hash_ +
                              R"(","key":"acct-key-7","state":"active"})");
    }
    const auto received = fake_->received(qn::fakes::kPresencePath);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().headers.at("content-type"), "application/json");
}

// The statuses are read differently from presence: 400 is a valid answer meaning not accepted, and
// 204 is a failure. The journal line and the error give the number without a reason phrase.
TEST_F(Usage, UsageStatusesAndJournal) {
    struct Case {
        int status;
        std::optional<bool> accepted;  // none: failed
        const char* line;
    } cases[] = {
        {200, true, "телеметрия: /v1/telemetry -> HTTP 200"},
        {400, false, "телеметрия: /v1/telemetry -> HTTP 400"},
        {204, std::nullopt, "телеметрия: /v1/telemetry -> HTTP 204"},
        {503, std::nullopt, "телеметрия: /v1/telemetry -> HTTP 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        qn::net::netlog_clear();
        routes_->set_status(qn::fakes::kUsagePath, c.status);
        auto sent = qn::support::send_telemetry(report("edit"));
        // Stops the test before either branch reads a value or an error that is not there.
        ASSERT_EQ(sent.has_value(), c.accepted.has_value());
        if (c.accepted) {
            EXPECT_EQ(*sent, *c.accepted);
        } else {
            EXPECT_EQ(sent.error().message, "HTTP " + std::to_string(c.status));
        }
        const auto lines = qn::net::testing::netlog_texts();
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // The account key travels in the body but must not show up in the journal.
        for (const auto& line : lines) EXPECT_EQ(line.find(qn::testing::kTestKey), std::string::npos);
    }
}

TEST_F(Usage, UsageBodies) {
    const auto bare = report("edit");
    qn::support::UsageReport full;
    // Eighty letters go in and 64 are expected in the body, so the workspace name is cut on
    // sending.
    full.workspace = std::string(80, 'w');
    full.session_seconds = 3600;
    full.feature_counts = qn::support::feature_counts_json({{"export", 3}});
    full.workspace_time = qn::support::CountMap{{"notes", 40}, {"edit", 20}};
    const auto announce = report("manage", true);
    ASSERT_TRUE(qn::support::send_telemetry(bare).has_value());
    ASSERT_TRUE(qn::support::send_telemetry(full).has_value());
    ASSERT_TRUE(qn::support::send_telemetry(announce).has_value());
    const auto got = routes_->bodies(qn::fakes::kUsagePath);
    ASSERT_EQ(got.size(), 3u);
    // Members are written in byte order, which puts these two side by side in each body:
    // feature_counts sorts before them, key and the rest after. The fragment stops before the
    // boolean so that each expectation can add its own. Members that were not set are left out
    // altogether.
    const std::string who = R"("hardware_hash":")" + hash_ + R"(","is_new_session":)";
    EXPECT_EQ(got[0], "{" + who + R"(false,"key":"acct-key-7","workspace":"edit"})");
    // The counts travel as a JSON text inside a string, not as an object.
    EXPECT_EQ(got[1], R"({"feature_counts":"{\"export\":3}",)" + who + R"(false,"key":"acct-key-7","session_seconds":3600,"workspace":")" +
                          std::string(64, 'w') + R"(","workspace_time":{"edit":20,"notes":40}})");
    EXPECT_EQ(got[2], "{" + who + R"(true,"key":"acct-key-7","workspace":"manage"})");
}

// Each half breaks a single condition. First the identity is good and consent is off; then consent
// is on, but the key is blank and the id file does not exist, which leaves no identity. The two
// refusals have different texts, and neither leaves a request or a journal line.
TEST_F(Usage, NothingLeavesWithoutConsentOrIdentity) {
    qn::testing::set_telemetry_consent(false);
    EXPECT_EQ(qn::support::send_presence("active").error().message, "сбор выключен");
    EXPECT_EQ(qn::support::send_telemetry(report("edit")).error().message, "сбор выключен");
    qn::testing::set_telemetry_consent(true);
    set_identity("  ", {dir_ / "none"});
    EXPECT_EQ(qn::support::send_presence("active").error().message, "нечем представиться");
    EXPECT_EQ(qn::support::send_telemetry(report("edit")).error().message, "нечем представиться");
    EXPECT_TRUE(fake_->received().empty());
    EXPECT_TRUE(qn::net::testing::netlog_texts().empty());
}

// The journal records replies, so a call that gets no HTTP status returns an error and adds no
// line.
TEST_F(Usage, TransportFailureWritesNoJournalLine) {
    fake_->close_port();
    auto sent = qn::support::send_telemetry(report("edit"));
    ASSERT_FALSE(sent.has_value());
    EXPECT_FALSE(sent.error().message.empty());
    EXPECT_FALSE(qn::support::send_presence("idle").has_value());
    EXPECT_TRUE(qn::net::testing::netlog_texts().empty());
}

}  // namespace
