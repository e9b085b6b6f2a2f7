// The review command frame: the two errors it gives of its own, the key and
// context it hands a command, the event emitter and the engine's wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "common/temp_folder.h"
#include "fb/engine_hooks.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"

namespace qn::fb {
namespace {

namespace json = base::json;

// One call of the event sink, with the payload kept as the JSON text that was sent.
struct Sent {
    std::string name;
    std::string payload;
};

// The state's sink records into sent_ and the key source counts its calls, so a test can see what
// a command did besides its answer.
class FrameTest : public qn::testing::TempFolderTest {
protected:
    // The base goes first because the state is built from dir_.
    void SetUp() override {
        TempFolderTest::SetUp();
        state_ = std::make_unique<FbState>(dir_, [this](const std::string& name, const std::string& payload) {
            sent_.push_back({name, payload});
        });
    }

    std::unique_ptr<FbState> state_;
    std::vector<Sent> sent_;
    // Shows that a refusal came before the key was fetched, which the error alone cannot tell.
    int key_reads_ = 0;
    KeySource key_ = [this]() -> FbResult<std::string> {
        ++key_reads_;
        return std::string("qk_live_1");
    };

    // A set off_at means switched off. It is written to the preferences file, not into the state,
    // so the frame has to read the file to notice it. A failed ASSERT here leaves this helper but
    // not the test that called it.
    void switch_off() {
        Prefs prefs;
        prefs.off_at = 1'760'000'000;
        ASSERT_TRUE(save_prefs(dir_, prefs).has_value());
    }
};

// The complete error as JSON, so a stray message or data value fails the comparison too. The code
// is pasted in unescaped and must not contain quotes.
json::Value four_keys(std::string_view code) {
    return json::parse(R"({"http":0,"code":")" + std::string(code) + R"(","message":"","data":null})").value();
}

// A missing state stops commands that need the store, while service_key_or_off takes it as having
// no switch to consult and goes on to the key.
TEST_F(FrameTest, WithoutTheStoreAStoreCommandAnswersNetOtherAndFetchesNoKey) {
    auto state = review_store_state(nullptr);
    ASSERT_FALSE(state);
    EXPECT_EQ(error_to_json(state.error()), four_keys("net:other"));

    auto context = store_client_context(nullptr, key_);
    ASSERT_FALSE(context);
    EXPECT_EQ(error_to_json(context.error()), four_keys("net:other"));
    EXPECT_EQ(key_reads_, 0);

    // A command that only needs the key still gets it without a store.
    auto key = service_key_or_off(nullptr, key_);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "qk_live_1");
}

// All three ways to a key check the switch first, so key_reads_ stays 0 after three refusals.
TEST_F(FrameTest, SwitchedOffAnswersFbOffBeforeTheKeyIsFetched) {
    switch_off();
    auto context = review_client_context(*state_, key_);
    ASSERT_FALSE(context);
    EXPECT_EQ(error_to_json(context.error()), four_keys("fb_off"));
    auto via_store = store_client_context(state_.get(), key_);
    ASSERT_FALSE(via_store);
    EXPECT_EQ(via_store.error().code, "fb_off");
    auto key = service_key_or_off(state_.get(), key_);
    ASSERT_FALSE(key);
    EXPECT_EQ(error_to_json(key.error()), four_keys("fb_off"));
    EXPECT_EQ(key_reads_, 0);

    // Switched on again (off_at cleared), the key flows.
    ASSERT_TRUE(save_prefs(dir_, Prefs{}).has_value());
    // The same state object now gives the key, so the switch is read again for each command and
    // not remembered.
    EXPECT_TRUE(service_key_or_off(state_.get(), key_).has_value());
}

TEST_F(FrameTest, TheContextCarriesTheKeyTheFolderAndAnEmitterOfTheState) {
    auto context = store_client_context(state_.get(), key_);
    ASSERT_TRUE(context) << context.error().code;
    EXPECT_EQ(context->key, "qk_live_1");
    EXPECT_EQ(context->folder, dir_);
    // The emitter leads back to the state's own sink, so the event lands in sent_. The kind
    // "inbox" travels as "type" inside the payload, while the event name is the same fb-event for
    // other kinds.
    context->emit("inbox", json::parse(R"({"server_time":5})").value());
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].name, "fb-event");
    EXPECT_EQ(json::parse(sent_[0].payload).value(), json::parse(R"({"server_time":5,"type":"inbox"})").value());
}

// The source's code and its non-ASCII message must come through as given, with a state and without
// one.
TEST_F(FrameTest, AKeyFailureIsAnsweredUnchanged) {
    KeySource failing = [] {
        return FbResult<std::string>(std::unexpected(FbError{0, "key:none", "Ключ аккаунта не задан", nullptr}));
    };
    auto context = review_client_context(*state_, failing);
    ASSERT_FALSE(context);
    std::vector<FbError> errors{context.error()};
    // The casts give both list elements one type, which the braced list needs for its deduction.
    for (const FbState* state : {static_cast<const FbState*>(state_.get()), static_cast<const FbState*>(nullptr)}) {
        auto key = service_key_or_off(state, failing);
        ASSERT_FALSE(key);
        errors.push_back(key.error());
    }
    for (const auto& error : errors) {
        EXPECT_EQ(error.code, "key:none");
        EXPECT_EQ(error.message, "Ключ аккаунта не задан");
    }
}

TEST_F(FrameTest, UnreadablePreferencesAreADiskError) {
    // Reading a folder as a file fails in a way that differs from an absent file, which counts as
    // switched on. The command stops with an error instead of assuming the switch is on.
    std::filesystem::create_directory(dir_ / "prefs.json");  // a folder where the file should be
    auto key = service_key_or_off(state_.get(), key_);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().code, "disk:io");
    EXPECT_EQ(key_reads_, 0);
}

TEST(EmitFbEvent, AnObjectGetsTheKindAsItsTypeOtherPayloadsGoAsTheyAre) {
    struct Case {
        const char* payload;
        const char* sent;
    };
    // The kind replaces a "type" the object already has. An array is not searched, so the object
    // inside it keeps its own type, and text and null pass unchanged.
    for (const auto& c : std::vector<Case>{
             {R"({"type":"own","job":"j1"})", R"({"job":"j1","type":"up-done"})"},
             {R"({"job":"j1"})", R"({"job":"j1","type":"up-done"})"},
             {R"({})", R"({"type":"up-done"})"},
             {R"([1,{"type":"own"}])", R"([1,{"type":"own"}])"},
             {R"("text")", R"("text")"},
             {R"(null)", R"(null)"},
         }) {
        std::vector<Sent> sent;
        EventSink sink = [&](const std::string& name, const std::string& payload) { sent.push_back({name, payload}); };
        emit_fb_event(sink, "up-done", json::parse(c.payload).value());
        ASSERT_EQ(sent.size(), 1u) << c.payload;
        EXPECT_EQ(sent[0].name, "fb-event");
        EXPECT_EQ(sent[0].payload, c.sent) << c.payload;
    }
}

// Emitting is best effort: a throwing sink must not break the command that emits. An empty sink is
// covered as well, since calling an empty std::function throws.
TEST(EmitFbEvent, ASinkThatFailsIsIgnored) {
    EventSink failing = [](const std::string&, const std::string&) { throw std::runtime_error("no page"); };
    EXPECT_NO_THROW(emit_fb_event(failing, "state", json::Value::object()));
    EXPECT_NO_THROW(emit_fb_event(EventSink{}, "state", json::Value::object()));
}

// Gives made before a wait are remembered, but as a single permit: after two gives the first wait
// succeeds and the second times out.
TEST(WakeSignal, KeepsOnePermitForTheNextWait) {
    WakeSignal signal;
    EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(0)));
    signal.give();
    signal.give();
    EXPECT_TRUE(signal.wait_for(std::chrono::milliseconds(0)));
    EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(1)));  // the two counted as one

    std::thread giver([&] {
        // The pause makes it likely that the main thread is already waiting when the permit
        // arrives. The ten seconds below are a ceiling, not a delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signal.give();
    });
    // EXPECT rather than ASSERT, because leaving the test before join would destroy a running
    // thread object and end the process.
    EXPECT_TRUE(signal.wait_for(std::chrono::seconds(10)));
    giver.join();
}

TEST(WakeEngine, CallsTheStoredWakeOnlyWithAState) {
    // The counter is shared by value with the stored hook, so it stays valid even if the hook
    // outlives this test.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    // The hooks belong to the whole process, so the earlier ones are kept and put back at the end
    // for other tests.
    auto earlier = engine_hooks();
    store_engine_hooks(EngineHooks{{}, [wakes] { ++*wakes; }, {}, {}, {}});
    wake_engine(nullptr);
    EXPECT_EQ(wakes->load(), 0);
    FbState state{"/nonexistent", {}};
    wake_engine(&state);
    EXPECT_EQ(wakes->load(), 1);
    store_engine_hooks(EngineHooks{});
    EXPECT_NO_THROW(wake_engine(&state));  // hooks without a wake
    if (earlier) store_engine_hooks(*earlier);
}

// The first call decides the folder and later ones return the same object, ignoring their
// arguments. The test therefore relies on nothing else in this process having made the state
// before it.
TEST(FbStateOfTheProcess, IsMadeOnceAndNeverReplaced) {
    FbState& first = create_fb_state("/tmp/qn-first", {});
    FbState& second = create_fb_state("/tmp/qn-second", {});
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(fb_state(), &first);
    EXPECT_EQ(fb_state()->folder, std::filesystem::path("/tmp/qn-first"));
    EXPECT_FALSE(first.online.load());
    EXPECT_FALSE(first.running.load());
}

}  // namespace
}  // namespace qn::fb
