#include "support/telemetry_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "support/crash.h"
#include "support/telemetry_commands.h"
#include "telemetry_fixture.h"

namespace {

namespace fs = std::filesystem;
using qn::base::json::Value;
using qn::support::CountMap;

class Loop : public qn::testing::TelemetryTest {
protected:
    void SetUp() override {
        TelemetryTest::SetUp();
        qn::testing::set_telemetry_consent(true);
        t0_ = now();
    }

    // The program's own loop with its awaited sends, on the test's folder,
    // clock and window; the previous run left no crash record.
    qn::support::TelemetryLoopEnv env() {
        auto e = qn::support::TelemetryLoopEnv::process();
        e.folder = [this] { return std::optional<fs::path>(dir_); };
        e.previous_crash = [] {};
        e.presence = [this] { return presence_; };
        return e;
    }
    // The jitter at its lower bound: previous run at t0 + 10, report at t0 + 3300.
    qn::support::TelemetryLoopEnv early() {
        auto e = env();
        e.random = [](std::uint64_t low, std::uint64_t) { return low; };
        return e;
    }
    // Passes every 15 s up to and including t0 + `until`.
    void passes_until(qn::support::TelemetrySender& sender, std::int64_t until) {
        while (now() + 15 <= t0_ + until) {
            advance(15);
            sender.pass();
        }
    }
    void previous_heartbeat(std::int64_t seconds, const std::string& workspace_time = "{}") {
        std::ofstream(dir_ / qn::support::kHeartbeatFileName)
            << R"({"session_started_at":)" << t0_ - 100'000 << R"(,"last_alive_at":)" << t0_ - 100'000 + seconds
            << R"(,"pending_feature_counts":{"a":3,"b":0,"c":-2},"workspace":"notes","pending_workspace_time":)"
            << workspace_time << "}";
    }
    std::optional<qn::support::Heartbeat> heartbeat() const {
        std::ifstream in(dir_ / qn::support::kHeartbeatFileName, std::ios::binary);
        return qn::support::heartbeat_parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::vector<Value> usage() const { return bodies(qn::fakes::kUsagePath); }
    std::vector<Value> presence() const { return bodies(qn::fakes::kPresencePath); }

    std::int64_t t0_ = 0;
    std::string presence_ = "active";
};

TEST_F(Loop, FirstRunEver) {
    qn::support::TelemetrySender sender(env());
    ASSERT_TRUE(sender.start());
    const auto first = heartbeat();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->session_started_at, t0_);
    EXPECT_EQ(first->last_alive_at, t0_);

    passes_until(sender, 15);
    EXPECT_LE(usage().size(), 1u);
    EXPECT_TRUE(presence().empty());
    passes_until(sender, 30);
    // The announcement 10 to 30 s after the start, at the pass at 15 or 30 s.
    ASSERT_EQ(usage().size(), 1u);
    EXPECT_EQ(usage()[0]["is_new_session"], true);
    EXPECT_FALSE(usage()[0].contains("session_seconds"));
    EXPECT_EQ(usage()[0]["workspace"], "");
    ASSERT_EQ(presence().size(), 1u);
    EXPECT_EQ(presence()[0]["state"], "active");

    presence_ = "idle";
    passes_until(sender, 329);
    EXPECT_EQ(presence().size(), 1u);
    passes_until(sender, 330);
    ASSERT_EQ(presence().size(), 2u);
    EXPECT_EQ(presence()[1]["state"], "idle");
    passes_until(sender, 630);
    EXPECT_EQ(presence().size(), 3u);
    // Heartbeats every 90 s: the last at the pass at 630 s.
    EXPECT_EQ(heartbeat()->last_alive_at, t0_ + 630);
    EXPECT_EQ(heartbeat()->session_started_at, t0_);
    EXPECT_EQ(usage().size(), 1u);
}

TEST_F(Loop, PreviousRunIsReportedOnceWhenItsSpanIsReportable) {
    struct Case {
        std::int64_t seconds;
        bool reported;
    } cases[] = {{90'000, false}, {3600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        qn::testing::reset_telemetry_state();
        routes_->clear();
        t0_ = now();
        previous_heartbeat(c.seconds, R"({"edit":50})");
        qn::support::TelemetrySender sender(early());
        ASSERT_TRUE(sender.start());
        // The previous run's feature counts join this run's, positive ones only.
        EXPECT_EQ(qn::support::feature_counts_snapshot(), (CountMap{{"a", 3}}));
        passes_until(sender, 60);
        const auto sent = usage();
        ASSERT_EQ(sent.size(), c.reported ? 2u : 1u);
        if (c.reported) {
            EXPECT_EQ(qn::base::json::write(sent[0]).find("key"), qn::base::json::write(sent[0]).find("key"));
            EXPECT_EQ(sent[0]["is_new_session"], false);
            EXPECT_EQ(sent[0]["session_seconds"], 3600);
            EXPECT_EQ(sent[0]["workspace"], "notes");
            EXPECT_EQ(sent[0]["workspace_time"], (Value{{"edit", 50}}));
            EXPECT_FALSE(sent[0].contains("feature_counts"));
        }
        EXPECT_EQ(sent.back()["is_new_session"], true);
    }
}

TEST_F(Loop, FailingPreviousRunReportHoldsBackTheAnnouncement) {
    previous_heartbeat(600);
    routes_->set_statuses(qn::fakes::kUsagePath, {503, 503, 200});
    qn::support::TelemetrySender sender(early());
    ASSERT_TRUE(sender.start());
    passes_until(sender, 30);
    ASSERT_EQ(usage().size(), 2u);
    for (const auto& body : usage()) EXPECT_EQ(body["is_new_session"], false);
    // The third try succeeds, and the announcement follows in the same pass.
    passes_until(sender, 45);
    ASSERT_EQ(usage().size(), 4u);
    EXPECT_EQ(usage()[2]["is_new_session"], false);
    EXPECT_EQ(usage()[3]["is_new_session"], true);
    passes_until(sender, 120);
    EXPECT_EQ(usage().size(), 4u);
}

TEST_F(Loop, ConsentGivenLater) {
    qn::testing::set_telemetry_consent(false);
    previous_heartbeat(600);
    qn::support::telemetry_workspace("edit");
    qn::support::TelemetrySender sender(early());
    ASSERT_TRUE(sender.start());
    // Without consent at the start the previous run's counts are dropped.
    EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    passes_until(sender, 3990);
    EXPECT_TRUE(fake_->received().empty());
    // The heartbeat goes on, with nothing counted.
    EXPECT_EQ(heartbeat()->last_alive_at, t0_ + 3960);
    EXPECT_TRUE(heartbeat()->pending_workspace_time.empty());

    // Given right after the pass at 3990 s.
    qn::testing::set_telemetry_consent(true);
    qn::support::telemetry_consent_changed(true);
    passes_until(sender, 4005);
    // The announcement and the overdue periodic report in the first pass
    // after consent; no report of the previous run in this run.
    const auto sent = usage();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["is_new_session"], true);
    EXPECT_EQ(sent[1]["is_new_session"], false);
    EXPECT_EQ(sent[1]["session_seconds"], 4005);
    EXPECT_EQ(sent[1]["workspace"], "edit");
    EXPECT_EQ(sent[1]["workspace_time"], (Value{{"edit", 15}}));
    // Presence kept its 300 s marks meanwhile: the next is at 4230 s.
    passes_until(sender, 4215);
    EXPECT_TRUE(presence().empty());
    passes_until(sender, 4230);
    EXPECT_EQ(presence().size(), 1u);
}

TEST_F(Loop, PeriodicReportKeepsWhatFailedDeliveryLeft) {
    struct Case {
        const char* name;
        int status;  // 0: the network is down
        bool restored;
    } cases[] = {{"network down", 0, true}, {"204", 204, true}, {"400", 400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qn::testing::reset_telemetry_state();
        routes_->clear();
        routes_->set_status(qn::fakes::kUsagePath, 200);
        // The run before left no heartbeat to report.
        fs::remove(dir_ / qn::support::kHeartbeatFileName);
        t0_ = now();
        qn::support::telemetry_workspace("edit");
        qn::support::TelemetrySender sender(early());
        ASSERT_TRUE(sender.start());
        qn::support::telemetry_note("export", 2);
        passes_until(sender, 3285);
        ASSERT_EQ(usage().size(), 1u);  // the announcement
        if (c.status == 0) {
            fake_->close_port();
        } else {
            routes_->set_status(qn::fakes::kUsagePath, c.status);
        }
        passes_until(sender, 3300);
        if (c.status == 0) {
            ASSERT_TRUE(fake_->listen_again());
        }
        routes_->set_status(qn::fakes::kUsagePath, 200);
        const CountMap features = qn::support::feature_counts_snapshot();
        const CountMap times = qn::support::workspace_time_snapshot();
        EXPECT_EQ(features, (c.restored ? CountMap{{"export", 2}} : CountMap{}));
        EXPECT_EQ(times, (c.restored ? CountMap{{"edit", 3300}} : CountMap{}));
        // The next heartbeat carries what was given back.
        passes_until(sender, 3330);
        EXPECT_EQ(heartbeat()->pending_feature_counts, features);

        // The next report, 3300 s after the failed one, takes the old counts
        // together with the new.
        qn::support::telemetry_note("export", 1);
        passes_until(sender, 6600);
        const auto last = usage().back();
        EXPECT_EQ(last["feature_counts"], c.restored ? R"({"export":3})" : R"({"export":1})");
        EXPECT_EQ(last["workspace_time"], (Value{{"edit", c.restored ? 6600 : 3300}}));
        EXPECT_EQ(last["session_seconds"], 6600);
        EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    }
}

TEST_F(Loop, WithdrawalWhileAReportIsOnItsWayKeepsItsCountsGone) {
    auto e = early();
    auto send = e.send_usage;
    // The user withdraws the consent while the periodic report is sent.
    e.send_usage = [send](const qn::support::UsageReport& report) {
        if (report.session_seconds) {
            qn::testing::set_telemetry_consent(false);
            qn::support::telemetry_consent_changed(false);
        }
        return send(report);
    };
    qn::support::telemetry_workspace("edit");
    qn::support::TelemetrySender sender(std::move(e));
    ASSERT_TRUE(sender.start());
    qn::support::telemetry_note("export", 2);
    passes_until(sender, 3300);
    // Refused for want of consent at sending time: nothing left the machine,
    // and what the withdrawal emptied does not come back.
    ASSERT_EQ(usage().size(), 1u);
    EXPECT_TRUE(qn::support::feature_counts_snapshot().empty());
    EXPECT_TRUE(qn::support::workspace_time_snapshot().empty());
    passes_until(sender, 3330);
    EXPECT_TRUE(heartbeat()->pending_feature_counts.empty());
    EXPECT_TRUE(heartbeat()->pending_workspace_time.empty());
}

TEST_F(Loop, ConsentThatTurnsStaleBeforeSendingGivesTheCountsBack) {
    auto e = early();
    auto send = e.send_usage;
    // A newer consent version published: off, but nothing was withdrawn.
    e.send_usage = [send](const qn::support::UsageReport& report) {
        if (report.session_seconds) qn::testing::set_telemetry_consent(false);
        return send(report);
    };
    qn::support::TelemetrySender sender(std::move(e));
    ASSERT_TRUE(sender.start());
    qn::support::telemetry_note("export", 2);
    passes_until(sender, 3300);
    EXPECT_EQ(usage().size(), 1u);
    EXPECT_EQ(qn::support::feature_counts_snapshot(), (CountMap{{"export", 2}}));
}

TEST_F(Loop, ThreadEndsWithinItsWaitAndWithoutAFolderAtOnce) {
    struct Case {
        const char* name;
        bool folder;
    } cases[] = {{"stopped", true}, {"no folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = env();
        if (!c.folder) e.folder = [] { return std::optional<fs::path>(); };
        std::stop_source stop;
        auto ended = std::async(std::launch::async, [e, token = stop.get_token()] {
            qn::support::telemetry_loop(e, qn::support::kTelemetryPass, token);
        });
        if (c.folder) {
            // Started: the first heartbeat is there; the pass waits 15 s.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!heartbeat() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            ASSERT_TRUE(heartbeat().has_value());
            stop.request_stop();
        }
        EXPECT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        if (!c.folder) {
            EXPECT_TRUE(usage().empty());
        }
        fs::remove(dir_ / qn::support::kHeartbeatFileName);
    }
}

}  // namespace
