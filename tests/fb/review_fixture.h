/*
 * Test fixtures in layers, from a bare store folder up to a full review session. StoreTest needs
 * no network; ReviewDoubleTest starts a FakeReview, points the service address at it and collects
 * what ctx.emit reports; ThreadTest adds an FbState whose sink feeds the same event list. Each
 * derived SetUp runs its base first and each TearDown its base last, so the engine hooks are put
 * back before the network and the double go. The event list is shared through events_mutex, which
 * the query methods take themselves.
 */
#pragma once
// The review double on loopback with a fresh store folder, a call context
// whose emitter records the events, and on top of it the thread commands'
// fixture with its state, a fixed account key and the engine's wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "common/temp_folder.h"
#include "fakes/fake_review.h"
#include "fb/engine_hooks.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"
#include "fb/store/store_files.h"
#include "net/net_fixture.h"
#include "fb/review_log.h"
#include "support/actionlog.h"

namespace qn::fb::testing {

inline constexpr const char* kReviewKey = "qk_live_thread_5e0c";

// A store folder made as the start-up makes it, with its state (no event sink).
class StoreTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        store_ = dir_ / "feedback";
        ASSERT_TRUE(create_review_store(store_));
        // The state is held in an optional because it can be built only after the store folder
        // exists; a failed assertion above leaves it empty.
        state_.emplace(store_, EventSink{});
    }

    std::filesystem::path store_;
    std::optional<FbState> state_;
};

struct Event {
    std::string kind;
    base::json::Value payload;
};

class ReviewDoubleTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        net::testing::reset_network_state();
        support::action_log().clear();
        review = std::make_unique<fakes::FakeReview>();
        net::testing::point_service_at(review->service());
        ctx.key = kReviewKey;
        ctx.folder = dir_;
        // The emitter captures this fixture, so nothing may call it after the test has ended.
        ctx.emit = [this](std::string_view kind, base::json::Value payload) { record(kind, std::move(payload)); };
    }
    void TearDown() override {
        // The service address and the shared clients are let go while the double still exists, and
        // only then is it destroyed.
        net::testing::reset_network_state();
        net::drop_shared_clients();
        review.reset();
        support::action_log().clear();
        TempFolderTest::TearDown();
    }

    void record(std::string_view kind, base::json::Value payload) {
        std::lock_guard lock(events_mutex);
        events.push_back({std::string(kind), std::move(payload)});
    }
    std::vector<Event> events_of(std::string_view kind) {
        std::lock_guard lock(events_mutex);
        std::vector<Event> out;
        for (const auto& e : events) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }
    std::vector<base::json::Value> payloads_of(std::string_view kind) {
        std::vector<base::json::Value> out;
        // events_of returns copies, so moving the payloads out leaves the recorded events whole.
        // It also takes the lock, which is not recursive, so this method must not hold it here.
        for (auto& e : events_of(kind)) out.push_back(std::move(e.payload));
        return out;
    }
    std::vector<std::string> kinds() {
        std::lock_guard lock(events_mutex);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.kind);
        return out;
    }

    std::unique_ptr<fakes::FakeReview> review;
    FbContext ctx;
    std::mutex events_mutex;
    std::vector<Event> events;
};

// The state's sink records the review events as they reach the interface:
// the whole event, its type included, is the payload.
class ThreadTest : public ReviewDoubleTest {
protected:
    void SetUp() override {
        ReviewDoubleTest::SetUp();
        state = std::make_unique<FbState>(dir_, [this](const std::string& name, const std::string& payload) {
            if (name != kFbEvent) return;
            // A payload that does not parse is still recorded, as null under an empty kind, so it
            // shows up in kinds().
            auto event = base::json::parse(payload).value_or(base::json::Value());
            const std::string type = event.is_object() ? event.value("type", "") : "";
            record(type, std::move(event));
        });
        // The hooks in place are fetched before they are replaced, since TearDown puts them back;
        // the counting hook captures this fixture and must not outlive it.
        earlier_hooks = engine_hooks();
        store_engine_hooks(EngineHooks{{}, [this] { ++wakes; }, {}, {}});
    }
    void TearDown() override {
        store_engine_hooks(earlier_hooks ? *earlier_hooks : EngineHooks{});
        ReviewDoubleTest::TearDown();
    }

    void add_thread(std::int64_t id, std::string direction = "in") {
        review->with_state([&](fakes::ReviewState& s) {
            fakes::ReviewThread t;
            t.id = id;
            t.direction = std::move(direction);
            s.threads.push_back(t);
        });
    }
    void switch_off() {
        Prefs prefs;
        prefs.off_at = 1'760'000'000;
        ASSERT_TRUE(save_prefs(dir_, prefs).has_value());
    }
    static std::vector<std::string> review_log() { return qn::fb::testing::review_log(); }

    KeySource key = [] { return FbResult<std::string>(std::string(kReviewKey)); };
    std::unique_ptr<FbState> state;
    std::atomic<int> wakes{0};
    std::shared_ptr<const EngineHooks> earlier_hooks;
};

inline base::json::Value body_of(const fakes::ReviewRequest& request) {
    // Text that is not JSON becomes a marker string, so a comparison fails readably instead of
    // throwing.
    return base::json::parse(request.body).value_or(base::json::Value("<not json>"));
}

}  // namespace qn::fb::testing
