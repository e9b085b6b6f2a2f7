#include "ai/chat_turn.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "agg/agg_fixture.h"
#include "agg/generate_double.h"
#include "ai/chatreply.h"
#include "ai/llama_fixture.h"
#include "ai/llama_server.h"
#include "ai/model_pictures.h"
#include "ai/texttools.h"
#include "fakes/fake_chat.h"

namespace qn::ai {
namespace {

using base::json::Value;
using namespace std::chrono_literals;

// The deltas one turn sent, safe to read while it runs.
class Deltas {
public:
    // The sink keeps a pointer to this object, so the object must outlive any turn that still
    // holds the sink.
    DeltaSink sink() {
        return [this](const LlmDelta& d) {
            std::lock_guard lock(mutex_);
            seen_.push_back(d);
        };
    }
    // Returns a copy made under the lock, so the caller can walk it while further deltas arrive.
    std::vector<LlmDelta> all() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LlmDelta> seen_;
};

// A turn run to its end, bounded.
base::Result<LlmReply> run_turn(ChatTurnEnv env, LlmReq req, LlamaState& state, std::stop_token stop = {}) {
    // The callback shares ownership of the promise. If the wait below gives up first, a late
    // answer still has a live promise to write to.
    auto answer = std::make_shared<std::promise<base::Result<LlmReply>>>();
    auto got = answer->get_future();
    chat_turn(std::move(env), std::move(req), state, std::move(stop),
              [answer](base::Result<LlmReply> outcome) { answer->set_value(std::move(outcome)); });
    // A turn that hangs becomes a failed result that the test can report, instead of blocking the
    // whole run.
    if (got.wait_for(60s) != std::future_status::ready) return base::fail("the turn did not answer within 60 s");
    return got.get();
}

Value user(const std::string& text) { return {{"role", "user"}, {"text", text}}; }

class ChatTurnLocal : public testing::LlamaTest {
protected:
    // The base set-up must run first, since the record changed here belongs to the state it
    // prepares.
    void SetUp() override {
        LlamaTest::SetUp();
        state->with([&](LlamaRecord& r) {
            r.exe = standin();
            r.port = port;
        });
    }

    // Each call builds a new environment over the same deltas and cache, so a test that runs two
    // turns finds the deltas of both in one list.
    ChatTurnEnv turn_env() {
        ChatTurnEnv e;
        e.llama = env;
        e.on_delta = deltas.sink();
        e.cache = &cache;
        // 20 s is shorter than the 60 s of run_turn, so a silent stream ends as an error of the
        // turn itself and not as a test timeout.
        e.stream.silence_bound = 20s;
        return e;
    }

    // With with_model false, the model id and the weights file stay unset, and the turn then
    // leaves the engine alone and just talks to the address. max_tokens is not set here either.
    LlmReq local(std::string base, bool with_model = true) const {
        LlmReq req;
        req.kind = "local";
        req.job = "chat:1";
        req.base_url = std::move(base);
        req.messages = Value::array({user("привет")});
        if (with_model) {
            req.model_id = testing::kModelId;
            req.weights_file = testing::kWeights;
        }
        return req;
    }

    Deltas deltas;
    ImageCache cache;
};

TEST_F(ChatTurnLocal, AModelIdColdStartsTheServerAndStreams) {
    script({{"replies", Value::array({{{"text", "раз два три"}}})}});
    auto reply = run_turn(turn_env(), local(base_url()), *state);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->text, "раз два три");
    EXPECT_TRUE(reply->calls.empty());

    const auto seen = deltas.all();
    // Three words give three deltas. The later pieces carry their own leading space, so joining
    // them restores the answer exactly.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "раз");
    EXPECT_EQ(seen[2].text, " три");
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Only the first delta of the turn is marked as the start.
        EXPECT_EQ(seen[i].start, i == 0);
        EXPECT_EQ(seen[i].job, "chat:1");
    }
    // A non-zero pid means the server stays held after the answer, ready for the next turn.
    EXPECT_NE(held_pid(), 0);
    state->with([](LlamaRecord& r) {
        EXPECT_TRUE(r.ours);
        EXPECT_EQ(r.plan, "все слои на процессоре, контекст 8192");
        EXPECT_TRUE(r.last_used);
    });
    // Takes the last recorded request, as earlier ones may not be this chat.
    const auto chats = events("request");
    const auto body = base::json::parse(chats.back()["body"].get<std::string>());
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["max_tokens"], 2048);  // 0 in the request

    // The next turn finds the server held and starts nothing.
    ASSERT_TRUE(run_turn(turn_env(), local(base_url()), *state));
    // The count covers both turns, so a second start would make it 2.
    EXPECT_EQ(events("start").size(), 1u);
}

TEST_F(ChatTurnLocal, TheEngineNoteGoesBeforeTheStreamingFailureItExplains) {
    script({{"exit_code", 3}});
    auto reply = run_turn(turn_env(), local(base_url()), *state);
    ASSERT_FALSE(reply);
    base::ExitStatus three;
    three.code = 3;
    // The turn still tries the address after the engine has failed. The message therefore has two
    // parts, the cause first and the failed connection after a blank line.
    EXPECT_EQ(reply.error().message, early_exit_text(three) + "\n\n" + no_server_text(base_url()));
    expect_nothing_held();
}

TEST_F(ChatTurnLocal, AServerThatDiesMidAnswerBreaksTheStream) {
    // The pause of 20 ms between pieces spreads the answer out, so the server dies while the turn
    // is already reading.
    script({{"replies", Value::array({{{"text", "один два три четыре"}, {"gap_ms", 20}, {"die_after_pieces", 3}}})}});
    auto reply = run_turn(turn_env(), local(base_url()), *state);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with(broken_stream_text(""))) << reply.error().message;
    // Deltas sent before the break are not taken back, even though the turn itself returns an
    // error.
    ASSERT_EQ(deltas.all().size(), 2u);  // the pieces before it died
    EXPECT_EQ(deltas.all()[1].text, " два");
}

TEST_F(ChatTurnLocal, ANamedServerWithoutAModelIdLeavesTheEngineAlone) {
    script({{"replies", Value::array({{{"text", "named"}}})}});
    // The port has no listener yet, and it differs from the one in the engine record, so this
    // server can't be mistaken for the engine's own.
    const std::uint16_t other = static_cast<std::uint16_t>(fakes::closed_port());
    auto child = llama_spawn(standin(), llama_server_args(weights(), other, 0, 4096));
    ASSERT_TRUE(child) << child.error().message;
    // The process needs time before it listens. Without this wait the turn could fail simply by
    // coming too early.
    ASSERT_TRUE(testing::eventually([&] { return llm_server_ping(llama_base_url(other), 500ms); }));

    auto reply = run_turn(turn_env(), local(llama_base_url(other), false), *state);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->text, "named");
    // The server answered, yet it was not taken over: no process is held.
    EXPECT_EQ(held_pid(), 0);
    EXPECT_EQ(events("start").size(), 1u);  // only the one this test started
    // The time of last use is set even when the engine had no part in the answer.
    state->with([](LlamaRecord& r) { EXPECT_TRUE(r.last_used); });
    (void)child->kill();
    (void)child->wait_for(5s);
}

TEST_F(ChatTurnLocal, AServerOfOtherWeightsOnTheEnginePortHearsNothing) {
    fakes::FakeChatServer foreign;
    const auto foreign_port = static_cast<std::uint16_t>(std::stoi(foreign.base_url().substr(foreign.base_url().rfind(':') + 1)));
    // Moves the engine's port onto a server that is already listening, so the engine finds its
    // place taken.
    state->with([&](LlamaRecord& r) { r.port = foreign_port; });
    // The request names the same address, so going on would hand the conversation to a server with
    // other weights. The turn must fail instead.
    auto reply = run_turn(turn_env(), local(foreign.base_url()), *state);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().message.starts_with(fmt::format("на порту {} отвечает сервер", foreign_port)))
        << reply.error().message;
    // The check on the message is not enough: the foreign server must not have received any chat
    // request either.
    EXPECT_TRUE(foreign.received().empty());
    EXPECT_EQ(held_pid(), 0);
}

TEST_F(ChatTurnLocal, AServerOfOtherWeightsOnTheEnginePortDoesNotStopTheNamedOne) {
    fakes::FakeChatServer foreign;
    fakes::FakeChatServer own;
    const auto foreign_port = static_cast<std::uint16_t>(std::stoi(foreign.base_url().substr(foreign.base_url().rfind(':') + 1)));
    state->with([&](LlamaRecord& r) { r.port = foreign_port; });
    // Here the request names another server, so the taken engine port is no reason to stop. The
    // address may also end in /v1.
    auto reply = run_turn(turn_env(), local(own.base_url() + "/v1"), *state);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->text, "ok");
    EXPECT_EQ(own.received().size(), 1u);
    EXPECT_TRUE(foreign.received().empty());
    EXPECT_EQ(held_pid(), 0);
}

TEST_F(ChatTurnLocal, WithoutAnEngineTheUsersOwnServerStillAnswers) {
    // With no executable on record the engine can't be started, although the request does carry a
    // model id.
    state->with([](LlamaRecord& r) { r.exe.reset(); });
    fakes::FakeChatServer own;
    auto reply = run_turn(turn_env(), local(own.base_url()), *state);
    ASSERT_TRUE(reply) << reply.error().message;
    // The missing engine goes unmentioned when the address answers; its note shows up only in the
    // failure below.
    EXPECT_EQ(reply->text, "ok");

    const std::string dead = llama_base_url(static_cast<std::uint16_t>(fakes::closed_port()));
    auto failed = run_turn(turn_env(), local(dead), *state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "Движок вывода не настроен — укажите путь к серверу: Настройки → ИИ → Тувра.\n\n" + no_server_text(dead));
}

TEST_F(ChatTurnLocal, TheFilesOfTheConversationGoWithTheRequest) {
    fakes::FakeChatServer own;
    const auto note = root->dir.path() / "note.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the turn reads it.
    std::ofstream(note) << "заметка про кота";
    LlmReq req = local(own.base_url(), false);
    req.messages = Value::array(
        {{{"files", Value::array({{{"kind", "text"}, {"name", "note.txt"}, {"path", note.string()}}})},
          {"role", "user"},
          {"text", "прочти"}}});
    req.max_tokens = 77;
    ASSERT_TRUE(run_turn(turn_env(), req, *state));
    ASSERT_EQ(own.received().size(), 1u);
    const auto body = base::json::parse(own.received()[0]);
    ASSERT_TRUE(body);
    // The file follows the user's own words in the same message: a blank line, a header with the
    // file name, then the text.
    EXPECT_EQ((*body)["messages"][0]["content"], "прочти\n\n--- файл: note.txt ---\nзаметка про кота");
    // A limit other than 0 goes out unchanged, unlike the 2048 that replaces 0 in the cold-start
    // test.
    EXPECT_EQ((*body)["max_tokens"], 77);
}

TEST_F(ChatTurnLocal, KindsAreComparedExactly) {
    // "Local" and "SERVER" differ from the accepted kinds only by letter case, and an empty kind
    // gets no default.
    for (const char* kind : {"Local", "SERVER", ""}) {
        LlmReq req = local(base_url(), false);
        req.kind = kind;
        auto reply = run_turn(turn_env(), req, *state);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, fmt::format("неизвестный род модели: {}", kind));
    }
    EXPECT_TRUE(events("start").empty());
}

TEST_F(ChatTurnLocal, AStoppedTurnTakesNoFurtherStep) {
    fakes::FakeChatServer own;
    std::stop_source stop;
    // The stop comes before the turn begins, so the outcome does not depend on timing.
    stop.request_stop();
    auto reply = run_turn(turn_env(), local(own.base_url(), false), *state, stop.get_token());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "cancelled");
    // The address was ready to answer, so an empty list shows that the turn ended before sending.
    EXPECT_TRUE(own.received().empty());
}

// The maker's service: one paid text job with the tools in the system text.
class ChatTurnService : public agg::testing::AggTest {
protected:
    // The route is built on the fake service, which the base set-up has to create first.
    void SetUp() override {
        AggTest::SetUp();
        route = std::make_unique<agg::testing::GenerateRoute>(*fake);
        // The call sits inside the answer text as escaped JSON, after ordinary words. That is the
        // shape the turn has to take apart.
        route->answer({200, R"({"result":{"text":"Сейчас. {\"tool\":\"search\",\"args\":{\"q\":\"кот\"}}"},)"
                            R"("credits_charged":3,"credits_left":97,"tokens_in":10,"tokens_out":5,"token_rate_kopecks":2})"});
    }
    // Reverse order of SetUp: the route refers to the fake, so it must go before the base takes
    // the fake down.
    void TearDown() override {
        route.reset();
        AggTest::TearDown();
    }

    // The claim is the part the tests vary, because it decides the idempotency key of the paid
    // job.
    static LlmReq service_req(std::string claim) {
        LlmReq req;
        req.kind = "server";
        req.job = "chat:7";
        req.model = "gpt-mirel";
        req.system = "Ты помощник.";
        req.claim = std::move(claim);
        req.messages = Value::array({user("найди кота")});
        req.tools = Value::array({{{"description", "поиск"}, {"name", "search"},
                                   {"parameters", {{"properties", {{"q", {{"type", "string"}}}}}, {"type", "object"}}}}});
        return req;
    }

    // An empty environment is enough here: the service path needs no delta sink, engine settings
    // or picture cache.
    base::Result<LlmReply> turn(LlmReq req) { return run_turn({}, std::move(req), state); }

    std::unique_ptr<agg::testing::GenerateRoute> route;
    LlamaState state;
};

TEST_F(ChatTurnService, OnePaidJobWithTextToolsAndItsCallParsedBack) {
    const LlmReq req = service_req("chat:7#1");
    auto reply = turn(req);
    ASSERT_TRUE(reply) << reply.error().message;
    // The call is cut out of the text, and the space before it goes too.
    EXPECT_EQ(reply->text, "Сейчас.");
    ASSERT_EQ(reply->calls.size(), 1u);
    // A call written as text has no id of its own, so one is made from the tool's name.
    EXPECT_EQ(reply->calls[0].id, "call-search");
    EXPECT_EQ(reply->calls[0].name, "search");
    EXPECT_EQ(reply->calls[0].args, Value({{"q", "кот"}}));
    EXPECT_FALSE(reply->truncated);
    EXPECT_EQ(reply->charged, 3);
    EXPECT_EQ(reply->left, 97);
    EXPECT_EQ(reply->tokens_in, 10);
    EXPECT_EQ(reply->tokens_out, 5);
    // The canned answer has no such field, and it stays empty instead of becoming 0.
    EXPECT_FALSE(reply->tokens_charged);
    EXPECT_EQ(reply->token_rate_kopecks, 2);

    const auto sent = only("/v1/ai/generate");
    auto body = base::json::parse(sent.body);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["kind"], "text");
    EXPECT_EQ((*body)["model"], "gpt-mirel");
    EXPECT_EQ((*body)["idempotency_key"], "chat:7#1");
    // There is no separate field for tools in the request: their description is appended to the
    // system text, and the messages are rewritten to match.
    EXPECT_EQ((*body)["params"], Value({{"messages", messages_for_text_tools("Ты помощник." + tool_prompt_append(req.tools),
                                                                              req.messages)}}));
    EXPECT_TRUE((*body)["params"]["messages"][0]["content"].get<std::string>().find(std::string(tool_instruction())) !=
                std::string::npos);
}

TEST_F(ChatTurnService, TheSameClaimSendsTheSameKeyAndNoClaimAFreshOne) {
    ASSERT_TRUE(turn(service_req("chat:7#2")));
    ASSERT_TRUE(turn(service_req("chat:7#2")));
    ASSERT_TRUE(turn(service_req("")));
    ASSERT_TRUE(turn(service_req("")));
    // Equal keys let the service recognise a repeat of the same job. Turns without a claim are
    // separate jobs, so their keys must differ from each other.
    const auto sent = route->keys();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "chat:7#2");
    EXPECT_EQ(sent[1], "chat:7#2");
    const std::regex fresh("qn-[0-9a-f]+-[0-9a-f]+");
    EXPECT_TRUE(std::regex_match(sent[2], fresh)) << sent[2];
    EXPECT_TRUE(std::regex_match(sent[3], fresh)) << sent[3];
    EXPECT_NE(sent[2], sent[3]);
}

TEST_F(ChatTurnService, RefusalsBeforeAndFromTheService) {
    LlmReq empty = service_req("c1");
    empty.messages = Value::array();
    EXPECT_EQ(turn(empty).error().message, "нечего отправлять: разговор пуст");

    // With no accepted offer on record the turn is refused with a code, before any request goes
    // out.
    agg::testing::set_offer(std::nullopt);
    EXPECT_EQ(turn(service_req("c2")).error().message, "legal:offer");
    // Covers both refusals so far: neither the empty conversation nor the missing offer reached
    // the service.
    EXPECT_TRUE(fake->received("/v1/ai/generate").empty());
    // The offer has to be back in place, or the next turn would stop at the same refusal and never
    // see the 402.
    agg::testing::set_offer("1.1");

    const std::string broke = R"({"detail":"недостаточно средств"})";
    route->answer({402, broke});
    const std::string refusal = agg::write_agg_error(agg::refusal_error(402, broke, std::nullopt));
    // Checks the form of the expected text itself, since the next line only compares two results
    // built from the same code.
    EXPECT_TRUE(refusal.starts_with(R"({"code":402,"message":")")) << refusal;
    EXPECT_EQ(turn(service_req("c3")).error().message, refusal);
}

TEST_F(ChatTurnService, WithoutToolsTheAnswerStaysAsItCame) {
    // The same kind of call text as before, but this request offers no tools, so it must be left
    // as plain words.
    route->answer({200, R"({"result":{"text":"{\"tool\":\"search\",\"args\":{}}"}})"});
    LlmReq req = service_req("c4");
    req.tools = nullptr;
    auto reply = turn(req);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, R"({"tool":"search","args":{}})");
    EXPECT_TRUE(reply->calls.empty());

    // A text field that holds a number gives an empty answer, not an error.
    route->answer({200, R"({"result":{"text":5}})"});
    auto no_text = turn(service_req("c5"));
    ASSERT_TRUE(no_text);
    EXPECT_EQ(no_text->text, "");
    EXPECT_TRUE(no_text->calls.empty());
}

}  // namespace
}  // namespace qn::ai
