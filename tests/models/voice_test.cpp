// The voice turn's request record, the body both voice routes take and the
// answer record.
#include "models/voice.h"

#include <gtest/gtest.h>

#include "agg/json_text.h"

namespace qn::models {
namespace {

using agg::testing::J;

// Checks the request and answer records by themselves, with no service behind them. JSON is read
// by VoiceReq::from_json, which refuses missing members and wrong kinds; voice_request_body then
// judges the content and builds the body to send. The answer side goes the other way: read_charges
// fills a VoiceAnswer and voice_result_json writes it out.
VoiceReq read(const char* json) {
    auto req = VoiceReq::from_json(J(json));
    // A failed reading is recorded here and the caller gets an empty record, so the remaining
    // cases still run.
    EXPECT_TRUE(req) << json << ": " << (req ? "" : req.error().message);
    return req ? *req : VoiceReq{};
}

TEST(VoiceReq, BodyFromTheRequest) {
    struct Case {
        const char* req;
        const char* body;  // the written body, or the refusal
    };
    // Text and audio are trimmed, the wide space U+3000 included, and count as absent when nothing
    // is left. The idempotency key is sent with its spaces, but a blank one is refused. The format
    // loses outer spaces and leading dots and is lowered, so " ..WAV\t" becomes "wav"; an empty or
    // missing one also means wav. An empty history is still sent.
    const Case cases[] = {
        {R"({"job":"j","idempotency_key":"k","text":"  Привет \n"})",
         R"({"idempotency_key":"k","key":"K","params":{"text":"Привет"}})"},
        {R"({"job":"j","idempotency_key":" k ","audio_b64":" UklGRg== ","format":" ..WAV\t"})",
         R"({"idempotency_key":" k ","key":"K","params":{"audio":"UklGRg==","format":"wav"}})"},
        {R"({"job":"","idempotency_key":"k","text":"a","audio_b64":"AA==","format":"","history":[]})",
         R"({"idempotency_key":"k","key":"K","params":{"audio":"AA==","format":"wav","history":[],"text":"a"}})"},
        {R"({"job":"j","idempotency_key":"k","audio_b64":"AA==","format":".Ogg"})",
         R"({"idempotency_key":"k","key":"K","params":{"audio":"AA==","format":"ogg"}})"},
        // A format without a recording is not sent; a history that is no array is left out.
        {R"({"job":"j","idempotency_key":"k","text":"a","format":"mp3","history":{"x":1}})",
         R"({"idempotency_key":"k","key":"K","params":{"text":"a"}})"},
        {R"({"job":"j","idempotency_key":"k","text":"a","history":null})",
         R"({"idempotency_key":"k","key":"K","params":{"text":"a"}})"},
        {R"({"job":"j","idempotency_key":"k","history":[{"role":"user","text":"x"}],"audio_b64":"AA=="})",
         R"({"idempotency_key":"k","key":"K","params":{"audio":"AA==","format":"wav","history":[{"role":"user","text":"x"}]}})"},
        {R"({"job":"j","idempotency_key":"k","text":" \u3000 ","audio_b64":""})", "нечего отправлять: ни текста, ни записи"},
        {R"({"job":"j","idempotency_key":"k"})", "нечего отправлять: ни текста, ни записи"},
        {R"({"job":"j","idempotency_key":" \t ","text":"a"})", "внутренняя ошибка: запрос без ключа идемпотентности"},
    };
    for (const auto& c : cases) {
        auto body = voice_request_body(read(c.req), "K");
        EXPECT_EQ(body ? base::json::write(*body) : body.error().message, c.body) << c.req;
    }
}

TEST(VoiceReq, MembersOfAnotherKindRefuseTheCall) {
    // Text and audio may be missing, but null does not count as missing and is refused. The job
    // and the idempotency key must both be there.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"idempotency_key":"k","text":"a"})", "missing field `job`"},
        {R"({"job":"j","text":"a"})", "missing field `idempotency_key`"},
        {R"({"job":"j","idempotency_key":"k","text":null})", "invalid type: null, expected a string"},
        {R"({"job":"j","idempotency_key":"k","audio_b64":5})", "invalid type: integer `5`, expected a string"},
        {R"({"job":null,"idempotency_key":"k"})", "invalid type: null, expected a string"},
        {R"(["j","k"])", "invalid type: sequence, expected struct VoiceReq"},
    };
    for (const auto& [json, refusal] : cases) {
        auto req = VoiceReq::from_json(J(json));
        ASSERT_FALSE(req) << json;
        EXPECT_EQ(req.error().message, refusal) << json;
    }
}

TEST(VoiceAnswer, MembersInOrderAndCharges) {
    VoiceAnswer answer;
    answer.text = "Да";
    // Absent tokens stay null, and 2.5 credits are no whole number and become 0.
    read_charges(answer, J(R"({"credits_charged":2.5,"credits_left":-4})"));
    EXPECT_EQ(base::json::write(voice_result_json(answer)),
              R"({"text":"Да","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":-4,"done":false})");
    // A second reading replaces all three charges. The last number is 2^64 - 1, too large for a
    // signed 64-bit integer, so it gives 0 and does not leave the earlier -4 standing.
    read_charges(answer, J(R"({"tokens_charged":12,"credits_charged":3,"credits_left":18446744073709551615})"));
    answer.done = true;
    EXPECT_EQ(base::json::write(voice_result_json(answer)),
              R"({"text":"Да","audio":"","pcm_bytes":0,"tokens_charged":12.0,"credits_charged":3,"credits_left":0,"done":true})");
}

}  // namespace
}  // namespace qn::models
