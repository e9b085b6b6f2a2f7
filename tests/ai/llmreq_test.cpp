/*
 * Checks how the chat request is read from JSON and how a local reply is written back. Refusals go
 * through the dispatcher's own argument decoding, so the whole text that a caller sees is
 * compared. Defaults and the array form are read directly with LlmReq::from_json.
 */
#include "ai/llmreq.h"

#include <gtest/gtest.h>

#include "app/dispatch/command_args.h"
#include "app/dispatch/reply.h"

namespace qn::ai {
namespace {

// The arguments of a command that takes a single one, req. Its name and the command's name both
// appear in the refusals.
struct ChatArgs {
    LlmReq req;
    static constexpr auto fields = std::tuple{app::arg("req", &ChatArgs::req)};
};

// The dispatcher's refusal for this argument text, or "" when it reads.
std::string refusal(std::string_view args_json) {
    auto payload = base::json::parse(args_json);
    // Errors of the JSON text itself come back before any decoding and so lack the prefix with the
    // argument and command. The duplicate field case below ends here.
    if (!payload) return payload.error().message;
    auto read = app::decode_args<ChatArgs>(app::Payload{&*payload}, "llm_chat");
    return read ? std::string() : read.error().message;
}

TEST(LlmReq, RefusalsTable) {
    struct Case {
        const char* args;
        const char* refusal;
    };
    // Column 29 is the closing quote of the second "kind" key. A member given as null is refused,
    // not taken as left out. In the array form 0 and 5 elements are too few, since messages is the
    // sixth and required, and 14 is more than the 13 members.
    const Case cases[] = {
        {R"({"req":{"kind":"local","messages":[],"stream":true}})",
         "invalid args `req` for command `llm_chat`: unknown field `stream`, expected one of `kind`, `job`, `model`, "
         "`base_url`, `system`, `messages`, `tools`, `max_tokens`, `temperature`, `think`, `model_id`, "
         "`weights_file`, `claim`"},
        {R"({"req":{"kind":"local","kind":"server","messages":[]}})", "duplicate field `kind` at line 1 column 29"},
        {R"({"req":{"kind":"local","messages":[],"max_tokens":1.5}})",
         "invalid args `req` for command `llm_chat`: invalid type: floating point `1.5`, expected u32"},
        {R"({"req":{"kind":"local","messages":[],"max_tokens":-1}})",
         "invalid args `req` for command `llm_chat`: invalid value: integer `-1`, expected u32"},
        {R"({"req":{"kind":"local","messages":[],"job":null}})",
         "invalid args `req` for command `llm_chat`: invalid type: null, expected a string"},
        {R"({"req":{"messages":[]}})", "invalid args `req` for command `llm_chat`: missing field `kind`"},
        {R"({"req":{"kind":"local"}})", "invalid args `req` for command `llm_chat`: missing field `messages`"},
        {R"({"req":[]})",
         "invalid args `req` for command `llm_chat`: invalid length 0, expected struct LlmReq with 13 elements"},
        {R"({"req":["local","j","m","u","s"]})",
         "invalid args `req` for command `llm_chat`: invalid length 5, expected struct LlmReq with 13 elements"},
        {R"({"req":["local","","","","",[],null,0,0,true,"","","",1]})",
         "invalid args `req` for command `llm_chat`: invalid length 14, expected fewer elements in array"},
        {R"({"req":{"kind":"local","messages":[],"think":1}})",
         "invalid args `req` for command `llm_chat`: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.refusal) << c.args;
}

TEST(LlmReq, DefaultsAndArrayForm) {
    auto obj = LlmReq::from_json(*base::json::parse(R"({"kind":"local","messages":[{"role":"user"}],"temperature":0.7})"));
    ASSERT_TRUE(obj);
    EXPECT_TRUE(obj->think);
    // With max_tokens left out the request holds 0, and tools left out is null rather than an
    // empty array.
    EXPECT_EQ(obj->max_tokens, 0u);
    EXPECT_TRUE(obj->tools.is_null());
    EXPECT_FLOAT_EQ(obj->temperature, 0.7F);

    // Eight elements fill the members in order, from kind up to max_tokens. The array may stop
    // there because the remaining ones have defaults, so think is true and claim empty.
    auto arr = LlmReq::from_json(*base::json::parse(R"(["local","chat:1","m","http://h","s",[],[1],100])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->job, "chat:1");
    EXPECT_EQ(arr->base_url, "http://h");
    EXPECT_EQ(arr->max_tokens, 100u);
    EXPECT_TRUE(arr->think);
    EXPECT_EQ(arr->claim, "");
}

// The members about charges are written even when nothing was charged: the counts as 0,
// tokens_charged and token_rate_kopecks as null. A reader finds the same keys in every such reply.
TEST(LlmReq, LocalReplyWritesEveryMember) {
    ChatReply r;
    r.text = "ответ";
    r.calls.push_back({"c", "f", base::json::Value::object()});
    EXPECT_EQ(app::to_json_text(local_reply(std::move(r))),
              R"({"text":"ответ","calls":[{"id":"c","name":"f","args":{}}],"truncated":false,"charged":0,"left":0,)"
              R"("tokens_in":0,"tokens_out":0,"tokens_charged":null,"token_rate_kopecks":null})");
}

}  // namespace
}  // namespace qn::ai
