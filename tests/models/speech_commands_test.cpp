// The speech commands through the program's real command table: their
// replies as the window receives them, and cancellation by job through
// `abort_job`, also when a newer run took the job over.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "agg/generate_double.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/file_io.h"
#include "base/runtime.h"
#include "fakes/fake_transcriber.h"
#include "models/voice_audio.h"
#include "models/voice_fixture.h"

namespace qn::models {
namespace {

using agg::testing::eventually;
using fakes::ChatScript;

// One call in flight; its reply once it came.
class Pending {
public:
    // Called from the dispatch callback. The reply is stored under the mutex before the notify, so
    // a waiter in `get` either finds it at once or is woken to find it.
    void set(platform::CommandReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
        done_.notify_all();
    }
    // Looks without waiting, so a test can assert that a run is still in flight.
    bool arrived() {
        std::lock_guard lock(mutex_);
        return reply_.has_value();
    }
    // {ok, the reply's JSON text}, waited for at most 20 s.
    std::pair<bool, std::string> get() {
        // The predicate form returns at once when the reply came before the wait began, and
        // ignores spurious wakeups.
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(done_.wait_for(lock, std::chrono::seconds(20), [&] { return reply_.has_value(); }));
        // After a timeout the optional is still empty. The failed expectation doesn't leave the
        // function, so this return keeps the next line from dereferencing nothing.
        if (!reply_) return {false, "no reply"};
        return {reply_->ok, reply_->json};
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<platform::CommandReply> reply_;
};

class SpeechCommands : public testing::VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        // Every dispatch below is given the same `states`, so an entry registered by one command
        // can be found by a later `abort_job`.
        states.put(std::make_shared<app::Aborts>());
    }

    // Returns without waiting for the reply. The callback holds its own reference to the
    // `Pending`, so a reply that comes after the test dropped its pointer still has somewhere to
    // go.
    std::shared_ptr<Pending> start(const std::string& name, const nlohmann::json& args) {
        auto pending = std::make_shared<Pending>();
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args.dump();
        app::dispatch_command(app::command_table(false), std::move(request),
                              [pending](platform::CommandReply r) { pending->set(std::move(r)); }, runtime, states);
        return pending;
    }
    std::pair<bool, std::string> call(const std::string& name, const nlohmann::json& args) { return start(name, args)->get(); }

    base::Runtime runtime{base::Runtime::Options{2, 2}};
    app::SharedStates states;
};

// Two turns with the same `job` and different keys are two separate runs competing for one job
// entry.
nlohmann::json turn(const std::string& job, const std::string& key) {
    return {{"req", {{"job", job}, {"idempotency_key", key}, {"text", "Привет"}}}};
}

// The second member is JSON text, not the bare message, so the quotation marks inside the raw
// literal belong to the expected value.
const std::pair<bool, std::string> kCancelled{false, R"("Запрос отменён")"};

TEST_F(SpeechCommands, AVoiceTurnIsAbortedByItsJobAlsoAfterANewerRunTookItOver) {
    ChatScript running = ChatScript::whole(200, fakes::sse_body({fakes::voice_delta("a")}), "text/event-stream");
    running.mode = ChatScript::Mode::silent;
    voice->stream(running);

    auto first = start("voice_stream", turn("turn-k", "idem-1"));
    // The first request must have reached the server before the second run starts. Otherwise the
    // takeover could happen before there was anything in flight to stop.
    ASSERT_TRUE(eventually([&] { return fake->received(fakes::kVoiceStreamPath).size() == 1; }));
    auto second = start("voice_stream", turn("turn-k", "idem-2"));
    // Registering the second run stopped the first; its end left the second's entry alone.
    EXPECT_EQ(first->get(), kCancelled);
    // A second request shows that the newer run really started. With the first already ended, the
    // entry `abort_job` finds next can only be the second's.
    ASSERT_TRUE(eventually([&] { return fake->received(fakes::kVoiceStreamPath).size() == 2; }));
    EXPECT_FALSE(second->arrived());
    // The stream stays silent: only the abort can end the second run.
    EXPECT_EQ(call("abort_job", {{"key", "turn-k"}}), (std::pair<bool, std::string>{true, "true"}));
    EXPECT_EQ(second->get(), kCancelled);
    // The entry is gone with its run.
    EXPECT_EQ(call("abort_job", {{"key", "turn-k"}}), (std::pair<bool, std::string>{true, "false"}));
}

TEST_F(SpeechCommands, VoiceRepliesAsTheWindowReceivesThem) {
    // The audio piece is eight base64 characters, two of them padding: 2 * 3 - 2 = 4 bytes, the
    // `pcm_bytes` expected below. The arguments 2, 1 and 7 return as the charged tokens, the
    // charged credits and the credits left.
    voice->stream(ChatScript::whole(200, fakes::sse_body({fakes::voice_delta("Да", "AQIDBA=="), fakes::voice_done(2, 1, 7)}),
                                    "text/event-stream"));
    EXPECT_EQ(call("voice_stream", turn("cmd-turn", "idem-c")),
              (std::pair<bool, std::string>{
                  true, R"({"text":"Да","audio":"","pcm_bytes":4,"tokens_charged":2.0,"credits_charged":1,"credits_left":7,"done":true})"}));
    // Needs the turn above, whose audio is held under its job: 4 bytes at 48000 bytes a second
    // give 0.0000833 s. An unknown job is a successful 0.0 here, but an error for `voice_save`.
    EXPECT_EQ(call("voice_seconds", {{"job", "cmd-turn"}}), (std::pair<bool, std::string>{true, "0.00008333333333333333"}));
    EXPECT_EQ(call("voice_seconds", {{"job", "cmd-none"}}), (std::pair<bool, std::string>{true, "0.0"}));
    EXPECT_EQ(call("voice_save", {{"job", "cmd-none"}}),
              (std::pair<bool, std::string>{false, R"("этот ответ уже не сохранить: звук не удержан")"}));

    // Starts from a valid request and spoils one field, so the error can only come from the null
    // `text`.
    nlohmann::json bad = turn("cmd-bad", "idem-b");
    bad["req"]["text"] = nullptr;
    EXPECT_EQ(call("voice_say", bad),
              (std::pair<bool, std::string>{
                  false, R"("invalid args `req` for command `voice_say`: invalid type: null, expected a string")"}));
    // With no offer the well-formed request is refused too. The empty list at the end covers both
    // `voice_say` calls: neither reached the server.
    agg::testing::set_offer(std::nullopt);
    EXPECT_EQ(call("voice_say", turn("", "idem-s")), (std::pair<bool, std::string>{false, R"("legal:offer")"}));
    EXPECT_TRUE(fake->received(fakes::kVoiceSayPath).empty());
}

TEST_F(SpeechCommands, ATranscriptionIsAbortedByItsJob) {
    fakes::FakeTranscriber server;
    server.silent();
    const auto wav = dir_ / "speech.wav";
    // The content need not be real audio, since the double either stays silent or answers with a
    // fixed reply.
    ASSERT_EQ(base::file_io::write_file(wav, "RIFF-data"), 0);
    // Both runs share these arguments and so the same job. The null `language` is accepted like an
    // absent one.
    const nlohmann::json args = {{"path", wav.string()}, {"baseUrl", server.base_url()}, {"language", nullptr}, {"job", "stt-k"}};

    auto first = start("stt_transcribe", args);
    ASSERT_TRUE(eventually([&] { return server.uploads().size() == 1; }));
    auto second = start("stt_transcribe", args);
    EXPECT_EQ(first->get(), kCancelled);
    ASSERT_TRUE(eventually([&] { return server.uploads().size() == 2; }));
    EXPECT_EQ(call("abort_job", {{"key", "stt-k"}}), (std::pair<bool, std::string>{true, "true"}));
    EXPECT_EQ(second->get(), kCancelled);

    // Without a job nothing is registered.
    server.reply(200, R"({"text":" слово "})");
    // Neither `job` nor `language` is given, and the call still succeeds. The blanks around the
    // word in the server's reply are trimmed.
    auto plain = start("stt_transcribe", {{"path", wav.string()}, {"baseUrl", server.base_url()}});
    EXPECT_EQ(plain->get(), (std::pair<bool, std::string>{true, R"({"text":"слово","via":"local"})"}));
    EXPECT_EQ(call("abort_job", {{"key", ""}}), (std::pair<bool, std::string>{true, "false"}));
    EXPECT_EQ(call("stt_probe", {{"baseUrl", server.base_url()}}), (std::pair<bool, std::string>{true, "true"}));
}

}  // namespace
}  // namespace qn::models
