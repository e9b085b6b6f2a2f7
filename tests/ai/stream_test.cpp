/*
 * Drives `llm_stream_chat` against a local fake chat server and checks the deltas, the final reply
 * and the error texts. Each test scripts the server's next answer, makes the call, then looks at
 * what the callback gathered and what the call returned. The scripts split bodies into small
 * pieces, cut them off or fall silent, so the reader has to cope with any chunking and still end.
 * Most tests go through `run`; those that need a stop token or a special address call the function
 * directly.
 */
#include "ai/stream.h"

#include <gtest/gtest.h>

#include "ai/sse.h"
#include "ai/test_json.h"
#include "fakes/fake_chat.h"

namespace qn::ai {
namespace {

using fakes::ChatScript;
using fakes::FakeChatServer;
using fakes::sse_body;
using testing::parse;

// The job name set here must come back in the deltas, and the user's `text` goes out as `content`
// in the request body.
LlmReq request_for(const std::string& base_url) {
    LlmReq req;
    req.kind = "local";
    req.job = "chat:7";
    req.base_url = base_url;
    req.model = "qwen";
    req.messages = parse(R"([{"role":"user","text":"привет"}])");
    return req;
}

struct Outcome {
    base::Result<LlmReply> reply;
    std::vector<LlmDelta> deltas;
};

Outcome run(const FakeChatServer& server, StreamOptions options = {}) {
    // Starts as a failure, so a reply that was never assigned cannot pass for a success. The
    // callback appends to `r.deltas` while the call is still running, before `r.reply` gets its
    // value.
    Outcome r{base::fail("not run"), {}};
    r.reply = llm_stream_chat(request_for(server.base_url()), 2048,
                              [&](const LlmDelta& d) { r.deltas.push_back(d); }, {}, options);
    return r;
}

// The content is pasted into the JSON unescaped, so it must hold no quotes, backslashes or line
// breaks.
std::string delta(std::string_view content) {
    return R"({"choices":[{"delta":{"content":")" + std::string(content) + R"("}}]})";
}

TEST(Stream, DeltasInOrderWithStartOnlyFirst) {
    FakeChatServer server;
    // The reasoning piece must produce no delta, and the text after `[DONE]` must still arrive:
    // six events, four deltas.
    const std::string body = sse_body({delta("Пр"), delta("ив"), R"({"choices":[{"delta":{"reasoning_content":"x"}}]})",
                                       delta("ет"), "[DONE]", delta("!")});
    // Pieces of 3 bytes split characters, "data:" and blank lines alike; CR LF too.
    std::string crlf;
    for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& b : {body, crlf}) {
        server.chat(ChatScript::split(b, 3));
        Outcome r = run(server);
        ASSERT_TRUE(r.reply) << r.reply.error().message;
        EXPECT_EQ(r.reply->text, "Привет!");
        ASSERT_EQ(r.deltas.size(), 4u);
        const char* texts[] = {"Пр", "ив", "ет", "!"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.deltas[i].job, "chat:7");
            EXPECT_EQ(r.deltas[i].text, texts[i]);
            // Only the first delta of a call carries `start`, and the second round must begin with
            // it again.
            EXPECT_EQ(r.deltas[i].start, i == 0);
        }
    }
    const auto bodies = server.received();
    ASSERT_EQ(bodies.size(), 2u);
    // The exact text pins the request: one per call, whatever the line ends of the answer were.
    EXPECT_EQ(bodies[0], R"({"max_tokens":2048,"messages":[{"content":"привет","role":"user"}],"model":"qwen","stream":true})");
}

TEST(Stream, ToolCallsFromPiecesAndTruncation) {
    FakeChatServer server;
    // Argument pieces are joined by `index`, not by arrival. Call 0 gets "", then {"q": and, after
    // call 1 has come in between, "кот"}, which together make {"q":"кот"}. Only the first piece of
    // a call carries its id and name.
    server.chat(ChatScript::split(
        sse_body({R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c0","function":{"name":"search","arguments":""}}]}}]})",
                  R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"q\":"}}]}}]})",
                  R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c1","function":{"name":"open","arguments":"{}"}}]}}]})",
                  R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"кот\"}"}}]}}]})",
                  R"({"choices":[{"finish_reason":"length","delta":{}}]})", delta("dropped")},
                 /*unfinished=*/true),
        7));
    Outcome r = run(server);
    ASSERT_TRUE(r.reply) << r.reply.error().message;
    EXPECT_TRUE(r.deltas.empty());  // the unfinished last event is dropped
    EXPECT_EQ(r.reply->text, "");
    // Set by the `length` finish reason, which arrives in a complete event before the dropped one.
    EXPECT_TRUE(r.reply->truncated);
    ASSERT_EQ(r.reply->calls.size(), 2u);
    EXPECT_EQ(r.reply->calls[0].id, "c0");
    EXPECT_EQ(r.reply->calls[0].args, parse(R"({"q":"кот"})"));
    EXPECT_EQ(r.reply->calls[1].name, "open");
}

TEST(Stream, FailuresTable) {
    FakeChatServer server;
    const std::string addr = server.base_url();
    struct Case {
        const char* name;
        ChatScript script;
        std::string starts;
    };
    // Only the beginning of each message is compared, so the advice that follows may change
    // freely. In the last row a delta has already arrived when the error event comes, and the
    // whole call must still fail with the server's own words.
    const Case cases[] = {
        {"404 empty", ChatScript::whole(404, "", "text/plain"),
         "По адресу " + addr + " что-то отвечает, но OpenAI-совместимого API там нет (404).\n\n"},
        {"503 html", ChatScript::whole(503, "<html>busy</html>", "text/html"),
         "Сервер по адресу " + addr + " ответил 503 — «сейчас не могу»."},
        {"400 with message", ChatScript::whole(400, R"({"error":{"message":"context size has been exceeded"}})"),
         "Разговор перестал помещаться в контекст модели."},
        {"200 html", ChatScript::whole(200, "<html><body>router</body></html>", "text/html"),
         "Сервер по адресу " + addr + " ответил успехом, но не JSON-ом: <html><body>router</body></html>.\n\n"},
        {"200 empty", ChatScript::whole(200, "", "text/html"),
         "Сервер по адресу " + addr + " ответил успехом, но не JSON-ом (тело ответа пустое).\n\n"},
        {"error event", ChatScript::split(sse_body({delta("a"), R"({"error":{"message":"boom"}})", delta("b")}), 5),
         "boom"},
    };
    for (const auto& c : cases) {
        server.chat(c.script);
        Outcome r = run(server);
        ASSERT_FALSE(r.reply) << c.name;
        EXPECT_TRUE(r.reply.error().message.starts_with(c.starts)) << c.name << ": " << r.reply.error().message;
    }
}

TEST(Stream, CutStreamAndJsonOnlyServer) {
    FakeChatServer server;
    ChatScript cut = ChatScript::split(sse_body({delta("часть")}), 4);
    // The connection breaks after a complete event: its delta has been delivered, yet the call
    // must return an error and not the partial text as a reply.
    cut.mode = ChatScript::Mode::cut;
    server.chat(cut);
    Outcome r = run(server);
    ASSERT_FALSE(r.reply);
    EXPECT_TRUE(r.reply.error().message.starts_with("оборвался ответ: сервер модели: ")) << r.reply.error().message;
    EXPECT_EQ(r.deltas.size(), 1u);

    // A server that ignores `stream` answers with one JSON object. Its text comes from `message`
    // and not `delta`, the callback is never called, and the arguments string is parsed as in a
    // stream.
    server.chat(ChatScript::whole(
        200, "{\"choices\":[{\"finish_reason\":\"length\",\"message\":{\"content\":\"целиком\",\"tool_calls\":"
             "[{\"id\":\"x\",\"function\":{\"name\":\"f\",\"arguments\":\"{\\\"a\\\":1}\"}}]}}]}\r\n"));
    r = run(server);
    ASSERT_TRUE(r.reply) << r.reply.error().message;
    EXPECT_TRUE(r.deltas.empty());
    EXPECT_EQ(r.reply->text, "целиком");
    EXPECT_TRUE(r.reply->truncated);
    ASSERT_EQ(r.reply->calls.size(), 1u);
    EXPECT_EQ(r.reply->calls[0].args, parse(R"({"a":1})"));
}

// The server stays silent for ever: an end at all is the bound's.
TEST(Stream, SilentServerEndsWithinItsBound) {
    FakeChatServer server;
    ChatScript silent = ChatScript::split(sse_body({delta("и")}), 100);
    silent.mode = ChatScript::Mode::silent;
    server.chat(silent);
    // Shortens the wait to 1.5 seconds; the error reads the same as for a broken connection.
    Outcome r = run(server, StreamOptions{std::chrono::milliseconds(1500)});
    ASSERT_FALSE(r.reply);
    EXPECT_TRUE(r.reply.error().message.starts_with("оборвался ответ: сервер модели: ")) << r.reply.error().message;
}

TEST(Stream, AnEventThatNeverEndsIsABrokenStreamNotUnboundedMemory) {
    FakeChatServer server;
    // The body has no line end, so nothing can be taken out of it and all of it piles up as the
    // rest. With the 6 bytes of "data: " it goes 1030 bytes past `sse_rest_cap`, in pieces of 1
    // MiB.
    server.chat(ChatScript::split("data: " + std::string(sse_rest_cap + 1024, 'x'), 1 << 20));
    Outcome r = run(server);
    ASSERT_FALSE(r.reply);
    EXPECT_EQ(r.reply.error().message, "оборвался ответ: сервер модели: событие длиннее 16 МиБ так и не закончилось");
}

TEST(Stream, AStopRequestEndsTheCallAtOnce) {
    FakeChatServer server;
    ChatScript silent = ChatScript::split(sse_body({delta("и")}), 100);
    silent.mode = ChatScript::Mode::silent;
    server.chat(silent);
    // The stop is requested from inside the delta callback, on the first delta, while the call is
    // still reading.
    std::stop_source stop;
    // The server falls silent after the first piece: only the stop ends the call, and a bound would name itself.
    auto r = llm_stream_chat(request_for(server.base_url()), 2048, [&](const LlmDelta&) { stop.request_stop(); },
                             stop.get_token());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cancelled");
}

TEST(Stream, NoAddressOrNoServer) {
    // An address of blanks counts as not set, and the message says so where the address would
    // stand.
    LlmReq req = request_for("  ");
    auto r = llm_stream_chat(req, 2048, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(
        "Локальная модель установлена, но считать ею некому: по адресу (не задан) не отвечает сервер вывода.\n\n"));
    // Nothing listens on this port, so the connection itself fails and the message must name the
    // address that was tried.
    req.base_url = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    r = llm_stream_chat(req, 2048, {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("по адресу " + req.base_url + " не отвечает"), std::string::npos);
}

}  // namespace
}  // namespace qn::ai
