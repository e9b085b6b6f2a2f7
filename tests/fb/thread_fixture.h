/*
 * Runs commands against a review service inside the test process and records what they cause.
 * SetUp starts the service and points the network layer at it, then builds an FbState over the
 * temporary folder and installs engine hooks that count wakes. Events arrive through the state's
 * callback and are kept under a mutex, while wakes is atomic. Hooks, network state and log belong
 * to the process, so TearDown puts them back or clears them for the next test.
 */
#pragma once
// A review store folder, its state with the events it sends, a fixed account
// key and the review double on loopback, for the thread commands' tests.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "common/temp_folder.h"
#include "fakes/fake_review.h"
#include "fb/engine_hooks.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"
#include "net/net_fixture.h"
#include "support/actionlog.h"

namespace qn::fb::testing {

inline constexpr const char* kThreadKey = "qk_live_thread_5e0c";

class ThreadTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        net::testing::reset_network_state();
        support::action_log().clear();
        review = std::make_unique<fakes::FakeReview>();
        net::testing::point_service_at(review->service());
        state = std::make_unique<FbState>(dir_, [this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(events_mutex);
            // A payload that isn't JSON is kept as null instead of being dropped, so a check that
            // no events came still notices it.
            if (name == kFbEvent) events.push_back(base::json::parse(payload).value_or(base::json::Value()));
        });
        // Must be fetched before the next line replaces the hooks, or TearDown would have nothing
        // to put back.
        earlier_hooks = engine_hooks();
        store_engine_hooks(EngineHooks{{}, [this] { ++wakes; }, {}, {}});
    }
    void TearDown() override {
        // Goes first because the installed hook captures this fixture and must not be called once
        // it is gone.
        store_engine_hooks(earlier_hooks ? *earlier_hooks : EngineHooks{});
        net::testing::reset_network_state();
        net::drop_shared_clients();
        review.reset();
        support::action_log().clear();
        TempFolderTest::TearDown();
    }

    void add_thread(std::int64_t id, std::string direction = "in") {
        review->with_state([&](fakes::ReviewState& s) {
            fakes::ReviewThread t;
            t.id = id;
            t.direction = std::move(direction);
            s.threads.push_back(t);
        });
    }
    // Saves prefs with off_at set; saving default Prefs turns the exchange on again. A failed
    // ASSERT here ends only this helper, not the test that called it.
    void switch_off() {
        Prefs prefs;
        prefs.off_at = 1'760'000'000;
        ASSERT_TRUE(save_prefs(dir_, prefs).has_value());
    }
    std::vector<base::json::Value> events_of(std::string_view type) {
        std::lock_guard lock(events_mutex);
        std::vector<base::json::Value> out;
        for (const auto& e : events) {
            // The type check comes first because the list can hold null for an unreadable payload.
            if (e.is_object() && e.value("type", "") == type) out.push_back(e);
        }
        return out;
    }
    // "name detail ok" of the review entries.
    static std::vector<std::string> review_log() {
        std::vector<std::string> out;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.area != "review") continue;
            // A dash stands for an unset field: "fb.msg.queue chars=28 -" has a detail but no
            // outcome, "fb.msg.react - true" the reverse.
            out.push_back(e.name + " " + e.detail.value_or("-") + " " + (e.ok ? (*e.ok ? "true" : "false") : "-"));
        }
        return out;
    }

    KeySource key = [] { return FbResult<std::string>(std::string(kThreadKey)); };
    std::unique_ptr<fakes::FakeReview> review;
    std::unique_ptr<FbState> state;
    std::atomic<int> wakes{0};
    std::shared_ptr<const EngineHooks> earlier_hooks;
    std::mutex events_mutex;
    std::vector<base::json::Value> events;
};

// A body that doesn't parse becomes a marker string, so comparing it with an expected object fails
// visibly.
inline base::json::Value body_of(const fakes::ReviewRequest& request) {
    return base::json::parse(request.body).value_or(base::json::Value("<not json>"));
}

}  // namespace qn::fb::testing
