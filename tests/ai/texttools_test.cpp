/*
 * Checks the text form of tool calling, for models that get their tools as prose.
 * `tool_prompt_append` turns a tool list into prompt text, `parse_text_tool_call` finds a call in
 * the model's answer, and `messages_for_text_tools` rewrites a conversation so that calls and
 * results travel as plain messages. Expected values are exact strings, so a change of wording,
 * spacing or key order shows up here.
 */
#include "ai/texttools.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "ai/test_json.h"

#include "base/json.h"

namespace qn::ai {
namespace {

using base::json::Value;
using testing::parse;

// Read in binary so the comparison is byte for byte. A file that cannot be opened gives an empty
// string, which the caller has to rule out.
std::string golden(const char* name) {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/tests/ai/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TextTools, ToolTextMatchesTheGoldenFile) {
    const Value tools = parse(R"([
        {"name":"search","description":"Поиск по заметкам","parameters":{"type":"object","properties":{"q":{"type":"string"}}}},
        {"name":""}, {"description":"без имени"}, 3,
        {"name":"nothing","description":5,"parameters":null},
        {"name":"bare"}])");
    const std::string want = golden("tool_prompt.golden");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(tool_prompt_append(tools), want);
    // Counts bytes, not characters; an edit that changes the length of the instruction must change
    // this number too.
    EXPECT_EQ(tool_instruction().size(), 552u);
    EXPECT_EQ(tool_prompt_append(parse("[]")), "");
    EXPECT_EQ(tool_prompt_append(parse(R"({"name":"x"})")), "");
    // An empty list or a value that is not a list gives nothing, but a list whose only entry has
    // no name still gives the bare instruction.
    EXPECT_EQ(tool_prompt_append(parse(R"([{"name":""}])")), tool_instruction());
}

TEST(TextTools, ParseTextToolCallTable) {
    struct Case {
        const char* answer;
        const char* text;
        const char* call;  // "" for none: else name and args as JSON
        const char* args;
    };
    // A call at the end of plain text keeps the text before it, while text around a fenced call is
    // dropped. The name is trimmed, arguments given as a string are parsed, and arguments that are
    // not an object become {}. A blank name or two calls side by side mean no call, and the
    // trimmed answer is returned as text.
    const Case cases[] = {
        {"```json\n{\"tool\": \"search\", \"args\": {\"q\": \"кот\"}}\n```", "", "search", R"({"q":"кот"})"},
        {"Сейчас найду.\n```json\n{\"tool\": \"search\", \"args\": {}}\n```\nпосле", "", "search", "{}"},
        {"Ищу: {\"tool\": \" search \", \"args\": \"{\\\"q\\\":1}\"}", "Ищу:", "search", R"({"q":1})"},
        {"  {\"tool\": \"a\"}  ", "", "a", "{}"},
        {"  {\"tool\": \"   \", \"args\": {}} ", "{\"tool\": \"   \", \"args\": {}}", "", ""},
        {" нет {скобок без JSON} ", "нет {скобок без JSON}", "", ""},
        {" просто текст ", "просто текст", "", ""},
        {"{\"tool\":\"a\",\"args\":{}} и {\"tool\":\"b\",\"args\":{}}",
         "{\"tool\":\"a\",\"args\":{}} и {\"tool\":\"b\",\"args\":{}}", "", ""},
        {"} {", "} {", "", ""},
        {"   ", "", "", ""},
        {"```\n{\"tool\": \"x\", \"args\": [1]}", "", "x", "{}"},
    };
    for (const auto& c : cases) {
        TextToolCall r = parse_text_tool_call(c.answer);
        EXPECT_EQ(r.text, c.text) << c.answer;
        if (std::string_view(c.call).empty()) {
            EXPECT_TRUE(r.calls.empty()) << c.answer;
            continue;
        }
        ASSERT_EQ(r.calls.size(), 1u) << c.answer;
        // The id is made from the name, as in "call-search".
        EXPECT_EQ(r.calls[0], (ToolCall{std::string("call-") + c.call, c.call, parse(c.args)})) << c.answer;
    }
}

TEST(TextTools, ConversationForTheService) {
    // Nine entries give six messages: the blank assistant and user entries and the bare 5 vanish.
    // Text wins over calls in the first entry; calls are written out only when the text is blank.
    const Value conversation = parse(R"([
        {"role":"assistant","text":"вот","calls":[{"name":"a","args":{}}]},
        {"role":"assistant","text":"  ","calls":[{"name":"a","args":{"z":1,"b":2}},{"args":{}},7]},
        {"role":"assistant","text":"  "},
        {"role":"tool","name":"a","result":"готово"},
        {"role":"tool"},
        {"role":"system","text":"правило"},
        {"role":"user","text":"  "},
        {"role":"user","loaded":[{"kind":"image","mime":"image/png","b64":"QQ=="}]},
        5
    ])");
    std::string all;
    for (const auto& m : messages_for_text_tools(" ", conversation)) all += base::json::write(m) + "\n";
    EXPECT_EQ(all,
              R"({"content":"вот","role":"assistant"})"
              "\n"
              R"({"content":"{\"args\":{\"b\":2,\"z\":1},\"tool\":\"a\"}\n{\"args\":{},\"tool\":\"\"}\n{\"args\":{},\"tool\":\"\"}","role":"assistant"})"
              "\n"
              R"({"content":"[результат инструмента a]\n\"готово\"","role":"user"})"
              "\n"
              R"({"content":"[результат инструмента ]\nnull","role":"user"})"
              "\n"
              R"({"content":"правило","role":"user"})"
              "\n"
              R"({"content":[{"image_url":{"url":"data:image/png;base64,QQ=="},"type":"image_url"}],"role":"user"})"
              "\n");
    // The system prompt is tested for blankness but passed on untrimmed.
    EXPECT_EQ(base::json::write(messages_for_text_tools(" sys ", Value())[0]), R"({"content":" sys ","role":"system"})");
}

}  // namespace
}  // namespace qn::ai
