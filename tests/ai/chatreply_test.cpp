/*
 * Checks the functions that read a chat server's answers, with no server involved. Stream events
 * go one by one through llm_stream_chunk into a StreamAccumulator, and finish_stream_reply then
 * turns what was gathered into a ChatReply; llm_parse_reply does the same for an answer that
 * arrives whole. The two paths differ in small ways over tool calls, and the tests pin those down.
 * The rest covers the advice shown to the user when a server refuses, fails or sends something
 * other than JSON.
 */
#include "ai/chatreply.h"

#include <gtest/gtest.h>

#include "ai/test_json.h"

namespace qn::ai {
namespace {

using base::json::Value;
using testing::parse;

// Flattens the variant into one string, so a table row can name its expected outcome and a failed
// check prints readably.
std::string outcome_text(const ChunkOutcome& o) {
    if (auto* t = std::get_if<chunk::Text>(&o)) return "text:" + t->piece;
    if (std::holds_alternative<chunk::Done>(o)) return "done";
    if (auto* f = std::get_if<chunk::Failure>(&o)) return "fail:" + f->message;
    return "nothing";
}

TEST(ChatReply, ChunkOutcomesTable) {
    struct Case {
        const char* event;
        const char* outcome;
    };
    // An error counts only if it has a message that is not blank, and that message is trimmed: "
    // boom " becomes "boom", while two spaces give nothing. A delta that carries a tool_calls key
    // yields no text outcome, even if the list is empty and there is content beside it.
    const Case cases[] = {
        {" \n[DONE]\n ", "done"},
        {"not json", "nothing"},
        {R"({"error":{"message":"  "}})", "nothing"},
        {R"({"error":" boom "})", "fail:boom"},
        {R"({"error":{"code":5}})", "nothing"},
        {R"({"error":{"message":" Context size has been exceeded "}})", "fail:Context size has been exceeded"},
        {R"({"choices":[{"delta":{"content":"при"}}]})", "text:при"},
        {R"({"choices":[{"delta":{"content":""}}]})", "nothing"},
        {R"({"choices":[{"delta":{"reasoning_content":"hm"}}]})", "nothing"},
        {R"({"choices":[{"delta":{"content":"x","tool_calls":[]}}]})", "nothing"},
        {R"({"choices":[{"delta":"s"}]})", "nothing"},
    };
    for (const auto& c : cases) {
        // A new accumulator for each row keeps one event from affecting the next.
        StreamAccumulator a;
        EXPECT_EQ(outcome_text(llm_stream_chunk(a, c.event)), c.outcome) << c.event;
    }
}

TEST(ChatReply, ToolCallsGatheredByIndex) {
    StreamAccumulator a;
    // Follow index 1: the name "second" replaces "first", the empty id and the empty name erase
    // nothing, and the argument pieces are joined, {"q": and "д"} making {"q":"д"}. The stray 7 in
    // the last list is skipped.
    const char* events[] = {
        R"({"choices":[{"delta":{"content":"Смотрю"}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"b","function":{"name":"first","arguments":""}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"","function":{"name":"second","arguments":"{\"q\":"}}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"name":"","arguments":"\"д\"}"}}]}}]})",
        R"({"choices":[{"finish_reason":"length","delta":{"tool_calls":[{"index":2,"id":"c","function":{"name":"broken","arguments":"{oops"}}]}}]})",
        R"({"choices":[{"finish_reason":"stop","delta":{"tool_calls":[{"index":3,"id":"d","function":{"name":"obj","arguments":{"a":1}}}, 7]}}]})",
    };
    for (const char* e : events) llm_stream_chunk(a, e);
    ChatReply r = finish_stream_reply(std::move(a));
    EXPECT_EQ(r.text, "Смотрю");
    // The length mark sticks: the later "stop" does not clear it.
    EXPECT_TRUE(r.truncated);
    ASSERT_EQ(r.calls.size(), 3u);  // entry 0 never got a name
    EXPECT_EQ(r.calls[0], (ToolCall{"b", "second", parse(R"({"q":"д"})")}));
    // Arguments that don't parse become an empty object and the call is kept. In a stream the same
    // happens to arguments sent as an object, as the next call shows.
    EXPECT_EQ(r.calls[1], (ToolCall{"c", "broken", Value::object()}));
    EXPECT_EQ(r.calls[2], (ToolCall{"d", "obj", Value::object()}));
}

TEST(ChatReply, WholeAnswer) {
    // Unlike the stream, a whole answer may give arguments as an object or as a string of JSON.
    ChatReply r = llm_parse_reply(parse(R"({"choices":[{"finish_reason":"length","message":{"content":"ок",
        "tool_calls":[{"function":{"name":"a","arguments":{"x":1}}},
                      {"id":"2","function":{"name":5}},
                      {"id":"3","function":{"name":"b","arguments":"{\"y\":2}"}},
                      {"id":"4","function":{"name":"c","arguments":"nope"}},
                      {"id":"5","function":{"name":""}}]}}]})"));
    EXPECT_EQ(r.text, "ок");
    EXPECT_TRUE(r.truncated);
    // Of five entries only the one whose name is a number is dropped. An empty name is kept here,
    // whereas the stream drops an entry that never got one.
    ASSERT_EQ(r.calls.size(), 4u);
    EXPECT_EQ(r.calls[0], (ToolCall{"", "a", parse(R"({"x":1})")}));
    EXPECT_EQ(r.calls[1], (ToolCall{"3", "b", parse(R"({"y":2})")}));
    EXPECT_EQ(r.calls[2], (ToolCall{"4", "c", Value::object()}));
    EXPECT_EQ(r.calls[3], (ToolCall{"5", "", Value::object()}));
    // Content given as a list of parts is not read, so the text is empty.
    EXPECT_EQ(llm_parse_reply(parse(R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})")).text, "");
    EXPECT_EQ(llm_parse_reply(parse("[1]")).text, "");
}

TEST(ChatReply, AdviceTexts) {
    const std::string vision = llm_error_hint("x");
    EXPECT_EQ(vision, "x");
    // Both known phrases are present, and the picture advice wins over the one about context.
    // Matching ignores letter case.
    const std::string v = llm_error_hint("Image Input Is Not Supported; context size has been exceeded");
    EXPECT_TRUE(v.starts_with("Эта локальная модель не умеет смотреть картинки — она только текстовая.\n\nЧтобы"));
    EXPECT_TRUE(v.ends_with("облачные модели видят картинки все.\n\nТекстовые вопросы работают как работали."));
    EXPECT_NE(v.find("с ключом `--mmproj`)"), std::string::npos);
    EXPECT_TRUE(llm_error_hint("would EXCEED THE AVAILABLE CONTEXT").starts_with("Разговор перестал помещаться"));

    // An empty message is still a message and gives an empty string; nullopt means that no message
    // was found at all.
    EXPECT_EQ(llm_error_message(parse(R"({"error":{"message":""}})")), "");
    // Counted in bytes: three Cyrillic letters of two bytes each plus a space make 7.
    EXPECT_EQ(llm_error_message(parse(R"({"error":"mmproj missing"})"))->substr(0, 7), "Эта ");
    EXPECT_EQ(llm_error_message(parse(R"({"error":{"code":1}})")), std::nullopt);
    EXPECT_EQ(llm_error_message(parse("{}")), std::nullopt);

    // A blank address is shown as "(не задан)", so the sentence still reads.
    EXPECT_EQ(llm_status_error_text(" ", 404),
              "По адресу (не задан) что-то отвечает, но OpenAI-совместимого API там нет (404).\n\n"
              "Проверьте адрес: у llama.cpp это обычно http://127.0.0.1:8080, у Ollama — http://127.0.0.1:11434/v1, "
              "у LM Studio — http://127.0.0.1:1234/v1. Кнопка «Проверить» в «Настройки → ИИ → Тувра» скажет, что "
              "отвечает по адресу.");
    // Spaces around the address are trimmed before it goes into the text.
    EXPECT_TRUE(llm_status_error_text(" http://h ", 503)
                    .starts_with("Сервер по адресу http://h ответил 503 — «сейчас не могу».\n\nУ llama.cpp"));
    EXPECT_TRUE(llm_status_error_text("h", 500).starts_with("Сервер модели по адресу h ответил 500.\n\nЕсли"));
}

TEST(ChatReply, NotJsonTextCutsAtCharacters) {
    // The 200 letters make the page longer than the excerpt, and the outer spaces must be gone
    // before the cut is measured.
    const std::string page = "  <html>" + [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "ж";
        return s;
    }() + "  ";
    const std::string t = not_json_text("http://h", page);
    // The six characters of <html> and 154 letters make 160 characters. That is 314 bytes, so the
    // cut is counted in characters and can't split a letter.
    EXPECT_TRUE(t.starts_with("Сервер по адресу http://h ответил успехом, но не JSON-ом: <html>" + [] {
        std::string s;
        for (int i = 0; i < 154; ++i) s += "ж";
        return s;
    }() + ".\n\nПохоже"));
    // A body of nothing but white space is reported as empty instead of being quoted.
    EXPECT_TRUE(not_json_text("", " \n").starts_with(
        "Сервер по адресу (не задан) ответил успехом, но не JSON-ом (тело ответа пустое).\n\n"));
}

}  // namespace
}  // namespace qn::ai
