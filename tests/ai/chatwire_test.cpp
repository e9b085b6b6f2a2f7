/*
 * Pins the URLs and JSON bodies built for a chat completions server by comparing them with exact
 * text. The body tests go through body_of, which packs its arguments into a ChatBodyInput and
 * returns what chat_request_body writes. Since whole strings are compared, the order of members
 * (sorted by name at each level) and the escaping are part of the contract. The last test skips
 * the body and calls the attachment and message builders directly. The tests share no state and
 * open no connection.
 */
#include "ai/chatwire.h"

#include <gtest/gtest.h>

#include "ai/test_json.h"

#include "base/json.h"

namespace qn::ai {
namespace {

using base::json::Value;
using testing::parse;


TEST(ChatWire, AddressesTable) {
    struct Case {
        const char* address;
        const char* chat;
        const char* models;
    };
    // The /v1 match is case-sensitive, so /V1 counts as an ordinary path. In the last row the
    // models URL loses both repeated endings, while the chat URL keeps them.
    const Case cases[] = {
        {" http://h:1/v1/ ", "http://h:1/v1/chat/completions", "http://h:1/v1/models"},
        {"http://h:1/v1", "http://h:1/v1/chat/completions", "http://h:1/v1/models"},
        {"http://h:1/v1/chat/completions/", "http://h:1/v1/chat/completions", "http://h:1/v1/models"},
        {"http://h:1/api", "http://h:1/api/v1/chat/completions", "http://h:1/api/v1/models"},
        {"http://h:1/V1", "http://h:1/V1/v1/chat/completions", "http://h:1/V1/v1/models"},
        {"http://h:1", "http://h:1/v1/chat/completions", "http://h:1/v1/models"},
        {"   ", "", ""},
        {"///", "", ""},
        {"http://h/chat/completions/chat/completions", "http://h/chat/completions/chat/completions", "http://h/models"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat_completions_url(c.address), c.chat) << c.address;
        EXPECT_EQ(models_url(c.address), c.models) << c.address;
    }
    // Only blanks are trimmed here, so a slashes-only address is shown as typed although both URL
    // builders treat it as empty.
    EXPECT_EQ(address_or_unset("  "), "(не задан)");
    EXPECT_EQ(address_or_unset(" ///"), "///");
}

std::string body_of(const Value& messages, const Value& tools, std::string_view model = "m", float temperature = 0,
                    bool think = true, std::string_view system = "") {
    ChatBodyInput in;
    in.model = model;
    in.system = system;
    // The input holds pointers, so both values must live until the body is written; temporaries in
    // the caller's expression do.
    in.messages = &messages;
    in.tools = &tools;
    in.max_tokens = 2048;
    in.temperature = temperature;
    in.think = think;
    return chat_request_body(in);
}

// An empty model name is sent as "local". A temperature of 0 is left out just like a negative one,
// and thinking turned on adds no member.
TEST(ChatWire, BodyPlainHasOnlyTheAlwaysMembers) {
    EXPECT_EQ(body_of(parse(R"([{"role":"user","text":"привет"}])"), Value(), "", 0, true, ""),
              R"({"max_tokens":2048,"messages":[{"content":"привет","role":"user"}],"model":"local","stream":true})");
    // A non-array tool list and an empty one leave tools out, as do negative
    // temperatures.
    EXPECT_EQ(body_of(Value::array(), parse("{}"), "m", -1.0F),
              R"({"max_tokens":2048,"messages":[],"model":"m","stream":true})");
}

// The text file is folded into the message text and the picture becomes a data URL part. A system
// entry in the history and a bare string both come out as user messages; only the system argument
// yields a system role.
TEST(ChatWire, BodyWithEveryOptionalMember) {
    const Value messages = parse(R"([
        {"role":"user","text":"смотри","loaded":[{"kind":"image","mime":"image/png","b64":"AAA="},
                                                 {"kind":"text","name":"a.txt","text":"строка"}]},
        {"role":"assistant","text":"","calls":[{"id":"c1","name":"f","args":{"b":1,"a":"x"}},
                                               {"id":"c2","name":"g"},{"id":"c3","name":"h","args":"s"}]},
        {"role":"tool","id":"c1","result":"ok"},
        {"role":"tool"},
        {"role":"system","text":"s"},
        "plain"
    ])");
    // A tool without parameters gets an empty object schema, and even the number 5 keeps its place
    // as a nameless tool.
    const Value tools = parse(R"([{"name":"f","description":"d","parameters":{"type":"object","properties":{}}},
                                  {"name":"g"}, 5])");
    // Arguments and tool results are JSON inside a JSON string: the result ok is sent with its own
    // quotes, while a missing result is an empty string and missing arguments are {}.
    const std::string want =
        R"({"chat_template_kwargs":{"enable_thinking":false},"max_tokens":2048,"messages":[)"
        R"({"content":"sys","role":"system"},)"
        R"({"content":[{"text":"смотри\n\n--- файл: a.txt ---\nстрока","type":"text"},)"
        R"({"image_url":{"url":"data:image/png;base64,AAA="},"type":"image_url"}],"role":"user"},)"
        R"({"content":"","role":"assistant","tool_calls":[)"
        R"({"function":{"arguments":"{\"a\":\"x\",\"b\":1}","name":"f"},"id":"c1","type":"function"},)"
        R"({"function":{"arguments":"{}","name":"g"},"id":"c2","type":"function"},)"
        R"({"function":{"arguments":"\"s\"","name":"h"},"id":"c3","type":"function"}]},)"
        R"({"content":"\"ok\"","role":"tool","tool_call_id":"c1"},)"
        R"({"content":"","role":"tool","tool_call_id":""},)"
        R"({"content":"s","role":"user"},)"
        R"({"content":"","role":"user"}],)"
        R"("model":"qwen","stream":true,"temperature":0.7,"tool_choice":"auto","tools":[)"
        R"({"function":{"description":"d","name":"f","parameters":{"properties":{},"type":"object"}},"type":"function"},)"
        R"({"function":{"description":"","name":"g","parameters":{"properties":{},"type":"object"}},"type":"function"},)"
        R"({"function":{"description":"","name":"","parameters":{"properties":{},"type":"object"}},"type":"function"}]})";
    EXPECT_EQ(body_of(messages, tools, "qwen", 0.7F, false, "sys"), want);
}

// A float widened to double would print 0.1 as 0.10000000149011612, so the number must be written
// from the float itself.
TEST(ChatWire, TemperatureIsTheFloatsShortestText) {
    const Value none = Value::array();
    struct Case {
        float t;
        const char* text;
    };
    for (const Case c : {Case{0.1F, "0.1"}, Case{1.0F, "1.0"}, Case{1.5F, "1.5"}, Case{0.33F, "0.33"},
                         Case{1e-7F, "1e-7"}}) {
        const std::string body = body_of(none, none, "m", c.t);
        // With no tools the temperature is the last member, so the closing brace in the search
        // rules out extra digits.
        EXPECT_NE(body.find(std::string("\"temperature\":") + c.text + "}"), std::string::npos) << body;
    }
    // JSON has no infinity, hence null; NaN gives no member at all.
    EXPECT_NE(body_of(none, none, "m", INFINITY).find("\"temperature\":null"), std::string::npos);
    EXPECT_EQ(body_of(none, none, "m", NAN).find("temperature"), std::string::npos);
}

// A PDF whose text is blank is reported as not attached, with its own reason from "why" or else a
// stock sentence. Pictures and malformed entries add nothing to the text.
TEST(ChatWire, AttachmentsAsText) {
    const Value m = parse(R"({"text":"t","loaded":[
        {"kind":"error","name":"x.bin","text":"нет доступа"},
        {"kind":"pdf","name":"a.pdf","about":"3 стр.","text":"  \n"},
        {"kind":"pdf","name":"b.pdf","about":"","text":"  \n","why":"скан"},
        {"kind":"pdf","name":"c.pdf","text":" текст "},
        {"kind":"image","name":"p.png"}, {"kind":7}, "s"]})");
    EXPECT_EQ(attachments_to_text(m),
              "t\n\n--- не приложился: x.bin ---\nнет доступа"
              "\n\n--- не приложился: a.pdf (3 стр.) ---\nтекста в документе нет"
              "\n\n--- не приложился: b.pdf ---\nскан"
              "\n\n--- файл: c.pdf ---\n текст ");
    EXPECT_EQ(attachments_to_text(Value("x")), "");
    // A picture alone: an empty text part, then the picture.
    const auto messages = build_chat_messages("", parse(R"([{"role":"user","loaded":[{"kind":"image"}]}])"));
    // One message shows that an empty system prompt adds none of its own; the assertion also
    // guards the index below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(base::json::write(messages[0]),
              R"({"content":[{"text":"","type":"text"},{"image_url":{"url":"data:;base64,"},"type":"image_url"}],"role":"user"})");
}

}  // namespace
}  // namespace qn::ai
