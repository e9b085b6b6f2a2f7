/*
 * Checks that a chat call is answered once, that the job store keeps the same outcome under its
 * claim, and that an abort by job name answers without waiting for the turn. Most tests pass
 * llm_chat a runner that parks each turn until the test ends it by index, and collect the answers
 * in a Replies object. The last two run the real chat turn against a loading engine and a silent
 * stream. There the test first waits for a sign that the turn has reached that point, and then
 * aborts.
 */
#include "app/dispatch/llm_chat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "ai/llama_fixture.h"
#include "app/dispatch/reply.h"
#include "fakes/fake_chat.h"

namespace qn::app {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// Compared letter by letter with both the reply and the stored job, so a change of the wording in
// the program has to be made here too.
constexpr const char* kCancelledText = "Запрос отменён";

// Turns that wait until the test ends them.
class HeldTurns {
public:
    // The runner only stores the turn and returns, so llm_chat comes back with the call still
    // open. Turns are numbered from 0 in the order they were started. The runner keeps a pointer
    // to this object, which must outlive it.
    ChatTurnRunner runner() {
        return [this](ai::LlmReq req, std::stop_token stop, ai::ChatTurnDone done) {
            std::lock_guard lock(mutex_);
            turns_.push_back({std::move(req), std::move(stop), std::move(done)});
        };
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return turns_.size();
    }
    // Tells whether the turn was asked to stop. A held turn does not react to that, so the test
    // can still end it later and play a late answer.
    bool stopped(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return turns_.at(i).stop.stop_requested();
    }
    // Ends turn i with the given outcome. The callback is moved out under the lock but called
    // after it is released, so that code run by it may use this object without a deadlock. Since
    // it is moved out, a turn can be ended once.
    void end(std::size_t i, base::Result<ai::LlmReply> outcome) {
        ai::ChatTurnDone done;
        {
            std::lock_guard lock(mutex_);
            done = std::move(turns_.at(i).done);
        }
        done(std::move(outcome));
    }

private:
    struct Turn {
        ai::LlmReq req;
        std::stop_token stop;
        ai::ChatTurnDone done;
    };
    mutable std::mutex mutex_;
    std::vector<Turn> turns_;
};

// The replies of one call: exactly one is expected.
class Replies {
public:
    // Outcomes are appended, not overwritten, so a second answer to the same call shows up in
    // count().
    Completion<ai::LlmReply> sink() {
        return [this](base::Result<ai::LlmReply> outcome) {
            std::lock_guard lock(mutex_);
            got_.push_back(std::move(outcome));
            changed_.notify_all();
        };
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return got_.size();
    }
    // The first reply, waiting at most `bound` for it.
    base::Result<ai::LlmReply> first(std::chrono::milliseconds bound = 20s) {
        std::unique_lock lock(mutex_);
        // Running out of time gives an error of its own instead of blocking, and its text differs
        // from the ones that the tests expect.
        if (!changed_.wait_for(lock, bound, [&] { return !got_.empty(); })) return base::fail("no reply");
        return got_.front();
    }
    // A success becomes a fixed text, so a test that expects an error fails with a readable
    // difference.
    std::string error() {
        auto r = first();
        return r ? std::string("(resolved)") : r.error().message;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<base::Result<ai::LlmReply>> got_;
};

ai::LlmReq chat_request(std::string job, std::string claim) {
    ai::LlmReq req;
    req.kind = "local";
    req.job = std::move(job);
    req.claim = std::move(claim);
    req.messages = Value::array({{{"role", "user"}, {"text", "привет"}}});
    return req;
}

ai::LlmReply answer(std::string text) {
    ai::LlmReply reply;
    reply.text = std::move(text);
    return reply;
}

class LlmChat : public ::testing::Test {
protected:
    void chat(ai::LlmReq req, Replies& replies) { llm_chat(jobs, aborts, std::move(req), turns.runner(), replies.sink()); }
    // Peeking leaves the job in the store, so a test can look at the same claim before and after
    // an abort.
    JobOutcome stored(const std::string& claim) const { return jobs.peek(claim); }

    Jobs jobs;
    Aborts aborts;
    HeldTurns turns;
};

TEST_F(LlmChat, WithoutClaimOrJobNothingIsRegistered) {
    Replies replies;
    chat(chat_request("", ""), replies);
    EXPECT_TRUE(jobs.list().empty());
    // An empty job name is not kept as a key. Otherwise calls without a job would share one entry
    // and stop each other.
    EXPECT_FALSE(aborts.abort(""));
    turns.end(0, answer("готово"));
    EXPECT_EQ(replies.first()->text, "готово");
}

TEST_F(LlmChat, AbortWhileTheTurnWaitsAnswersAtOnceAndStoresTheSame) {
    Replies replies;
    chat(chat_request("chat:1", "c1"), replies);
    EXPECT_EQ(stored("c1").state, JobState::pending);
    EXPECT_EQ(jobs.list().at(0).kind, "chat");

    EXPECT_TRUE(aborts.abort("chat:1"));
    ASSERT_EQ(replies.count(), 1u);  // within the abort, not after the turn
    EXPECT_EQ(replies.error(), kCancelledText);
    EXPECT_TRUE(turns.stopped(0));
    EXPECT_EQ(stored("c1").state, JobState::error);
    EXPECT_EQ(stored("c1").value, Value(kCancelledText));
    EXPECT_FALSE(aborts.abort("chat:1"));  // no entry left behind

    // The turn's late answer changes nothing.
    turns.end(0, answer("поздно"));
    EXPECT_EQ(replies.count(), 1u);
    EXPECT_EQ(stored("c1").value, Value(kCancelledText));
}

TEST_F(LlmChat, ANewerCallUnderTheSameJobStopsTheOlderAndStaysReachable) {
    Replies first;
    Replies second;
    chat(chat_request("chat:2", "c-a"), first);
    chat(chat_request("chat:2", "c-b"), second);
    EXPECT_EQ(first.error(), kCancelledText);
    EXPECT_EQ(second.count(), 0u);
    // The older turn ends after the newer call has taken over the job name. Its clean-up must not
    // remove an entry that is no longer its own, or the abort below would find nothing.
    turns.end(0, answer("старый"));
    EXPECT_FALSE(turns.stopped(1));

    EXPECT_TRUE(aborts.abort("chat:2"));  // the older call's release left the newer entry
    EXPECT_EQ(second.error(), kCancelledText);
    EXPECT_EQ(stored("c-a").value, Value(kCancelledText));
    EXPECT_EQ(stored("c-b").value, Value(kCancelledText));
}

TEST_F(LlmChat, TheStoredAnswerIsTheReplyAndAReloadedPageClaimsIt) {
    Replies ignored;  // the page that sent it is gone
    chat(chat_request("chat:3", "c3"), ignored);
    ai::LlmReply reply = answer("ответ");
    reply.calls.push_back({"call-1", "search", Value({{"q", "кот"}})});
    // JSON has no NaN, so the expected text below holds null for this member.
    reply.tokens_charged = std::nan("");
    turns.end(0, reply);

    const std::string direct = to_json_text(*ignored.first());
    EXPECT_EQ(direct,
              R"({"text":"ответ","calls":[{"id":"call-1","name":"search","args":{"q":"кот"}}],"truncated":false,)"
              R"("charged":0,"left":0,"tokens_in":0,"tokens_out":0,"tokens_charged":null,"token_rate_kopecks":null})");
    // The claim answers through a callback, so the result goes through a promise, and the bounded
    // wait turns a missing answer into a failure rather than a hang.
    std::promise<JsonReply> claimed;
    job_claim(jobs, {"c3"}, [&](JsonReply r) { claimed.set_value(std::move(r)); });
    auto got = claimed.get_future();
    ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
    const JsonReply value = got.get();
    ASSERT_TRUE(value);
    // Both sides are compared as parsed values, so the claimed answer must have the same content
    // as the direct reply.
    EXPECT_EQ(*value, *base::json::parse(direct));
    EXPECT_EQ(aborts.abort("chat:3"), false);
}

TEST_F(LlmChat, AFailedTurnRejectsWithItsTextUnchanged) {
    Replies replies;
    chat(chat_request("chat:4", "c4"), replies);
    // The error text is itself JSON. It must reach the caller and the store as it is, without a
    // prefix or a second round of quoting.
    turns.end(0, base::fail(R"({"code":402,"message":"нет денег","retry_after_seconds":0})"));
    EXPECT_EQ(replies.error(), R"({"code":402,"message":"нет денег","retry_after_seconds":0})");
    EXPECT_EQ(stored("c4").value, Value(R"({"code":402,"message":"нет денег","retry_after_seconds":0})"));
}

// The real turn: a cancellation is answered at once whatever the turn waits
// for. The turns below wait for a minute or for ever, far past the replies'
// wait, so a cancelled reply within it is the abort's.
class LlmChatLive : public ai::testing::LlamaTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, because the record filled in here belongs to its
        // state. The turn takes the program and the port from that record.
        LlamaTest::SetUp();
        state->with([&](ai::LlamaRecord& r) {
            r.exe = standin();
            r.port = port;
        });
    }
    // Runs the real chat turn on the fixture's state, with a copy of its env for each turn. Deltas
    // are counted so that a test can tell when streaming has begun.
    ChatTurnRunner runner() {
        return [this](ai::LlmReq req, std::stop_token stop, ai::ChatTurnDone done) {
            ai::ChatTurnEnv e;
            e.llama = env;
            e.on_delta = [this](const ai::LlmDelta&) { deltas.fetch_add(1); };
            ai::chat_turn(std::move(e), std::move(req), *state, std::move(stop), std::move(done));
        };
    }
    void abort_and_hear_it(const std::string& job, Replies& replies) {
        EXPECT_TRUE(aborts.abort(job));
        EXPECT_EQ(replies.error(), kCancelledText);
    }

    Jobs jobs;
    Aborts aborts;
    // Atomic, since the turn may report deltas from another thread while the test polls the count.
    std::atomic<int> deltas{0};
};

TEST_F(LlmChatLive, AbortWhileTheEngineComesUp) {
    script({{"load_ms", 60000}});
    Replies replies;
    ai::LlmReq req = chat_request("chat:5", "c5");
    // With a model and weights named, the turn has to bring the engine up first. The streaming
    // test names neither and goes straight to its fake server.
    req.base_url = base_url();
    req.model_id = ai::testing::kModelId;
    req.weights_file = ai::testing::kWeights;
    llm_chat(jobs, aborts, req, runner(), replies.sink());
    // Waits until the process exists, so that the abort falls into the 60 s load and not before
    // the spawn.
    ASSERT_TRUE(ai::testing::eventually([&] { return !events("start").empty(); }));
    abort_and_hear_it("chat:5", replies);
    EXPECT_EQ(replies.count(), 1u);
    EXPECT_EQ(jobs.peek("c5").value, Value(kCancelledText));
    EXPECT_NE(held_pid(), 0);  // the server keeps loading for the next turn
}

TEST_F(LlmChatLive, AbortWhileTheAnswerStreams) {
    fakes::FakeChatServer server;
    fakes::ChatScript script;
    script.mode = fakes::ChatScript::Mode::silent;
    script.pieces = {fakes::sse_body({R"({"choices":[{"delta":{"content":"начало"}}]})"})};
    server.chat(script);
    Replies replies;
    ai::LlmReq req = chat_request("chat:6", "c6");
    req.base_url = server.base_url();
    llm_chat(jobs, aborts, req, runner(), replies.sink());
    // One delta proves that the answer is under way. An abort sent earlier would test the
    // connecting phase instead.
    ASSERT_TRUE(ai::testing::eventually([&] { return deltas.load() == 1; }));
    abort_and_hear_it("chat:6", replies);
    EXPECT_EQ(jobs.peek("c6").value, Value(kCancelledText));
}

}  // namespace
}  // namespace qn::app
