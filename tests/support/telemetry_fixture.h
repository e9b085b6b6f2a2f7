/*
 * Gives each telemetry test a private world: SetUp installs the folder, clock and identity,
 * empties the counters, then starts a fake service and points the network code at it. Tests move
 * time with advance and read what was sent through bodies. The installed hooks and counters are
 * process-wide, so TearDown has to undo them before the fixture is gone.
 */
#pragma once
// A settings folder, a clock the test moves, the consent switched at will,
// an identity of the test's own and the maker's presence and usage routes
// on loopback; every process-wide telemetry state empty around each test.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"
#include "common/temp_folder.h"
#include "fakes/fake_telemetry.h"
#include "net/net_fixture.h"
#include "support/heartbeat.h"
#include "support/legal.h"
#include "support/telemetry.h"

namespace qn::testing {

inline constexpr const char* kTestKey = "acct-key-7";

inline void set_telemetry_consent(bool on) {
    // Writes the acceptance straight into the shared state under its lock. No consent command
    // runs, so counters already gathered stay as they are.
    std::lock_guard lock(support::consent_lock());
    auto& state = support::live_legal_state();
    if (on) state.accepted[std::string(support::kTelemetryConsentDoc)] = support::Acceptance{"1.1", "d", "ru", "t"};
    else state.accepted.erase(std::string(support::kTelemetryConsentDoc));
}

// Taking the counts and dropping the result is what empties them. Consent is not touched here.
inline void reset_telemetry_state() {
    (void)support::feature_counts_take();
    (void)support::workspace_time_take();
    support::set_current_workspace("");
    support::set_workspace_clock(0);
    support::set_session_start(0);
}

class TelemetryTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        support::set_telemetry_settings_folder(dir_);
        clock_.store(1'700'000'000);
        // The clock refers to this fixture, so TearDown must replace it before the object dies.
        support::set_telemetry_clock([this] { return clock_.load(); });
        set_identity(kTestKey);
        reset_telemetry_state();
        net::testing::reset_network_state();
        fake_ = std::make_unique<fakes::FakeService>();
        routes_ = std::make_unique<fakes::FakeTelemetry>(*fake_);
        net::testing::point_service_at(*fake_);
    }
    void TearDown() override {
        // The routes were built on the fake service, so they go first.
        routes_.reset();
        fake_.reset();
        net::testing::reset_network_state();
        reset_telemetry_state();
        support::set_telemetry_clock({});
        support::set_telemetry_identity_source({});
        support::set_telemetry_settings_folder(std::nullopt);
        {
            std::lock_guard lock(support::consent_lock());
            support::live_legal_state() = {};
        }
        TempFolderTest::TearDown();
    }

    // The account key as given; no machine identifier unless a file is named.
    void set_identity(std::string key, std::vector<std::filesystem::path> machine_files = {}) {
        support::TelemetryIdentitySource source;
        source.application_id = "com.example.test";
        // The key is captured by copy, because the source is kept after this call returns.
        source.account_key = [key] { return std::optional<std::string>(key); };
        source.machine_id_files = std::move(machine_files);
        support::set_telemetry_identity_source(std::move(source));
    }

    std::int64_t now() const { return clock_.load(); }
    void advance(std::int64_t seconds) { clock_.fetch_add(seconds); }

    std::vector<base::json::Value> bodies(const std::string& path) const {
        std::vector<base::json::Value> out;
        // A body that does not parse becomes null and is not skipped, so the size still equals the
        // number of requests.
        for (const auto& text : routes_->bodies(path)) out.push_back(base::json::parse(text).value_or(nullptr));
        return out;
    }

    // Atomic, as a telemetry loop on another thread may read the time.
    std::atomic<std::int64_t> clock_{0};
    std::unique_ptr<fakes::FakeService> fake_;
    std::unique_ptr<fakes::FakeTelemetry> routes_;
};

}  // namespace qn::testing
