/*
 * Checks the functions that convert errors, usage figures and requests to and from JSON, and those
 * that turn a refused reply into a wait and a sentence for the user. They are called directly with
 * literal values, with no server involved. The readers are strict about kinds: a member of the
 * wrong kind counts as absent or makes the whole reading fail, and is not converted, apart from an
 * integer read as a float. The wording of a 401 also writes to the shared network journal, so the
 * test for it clears the journal before and after.
 */
#include <gtest/gtest.h>

#include <string>

#include "agg/agg_records.h"
#include "agg/json_text.h"
#include "net/netlog.h"

namespace qn::agg {
namespace {

using base::json::Value;

using testing::J;

// An error travels as one line of JSON text. The line break inside the message is escaped, so the
// text itself holds none, and reading it back must give an equal error.
TEST(AggErrForms, CompactTextIsOneLineAndReadsBack) {
    const AggErr error{429, "лимит \"x\"\nдва", 30};
    const std::string text = write_agg_error(error);
    EXPECT_EQ(text, R"({"code":429,"message":"лимит \"x\"\nдва","retry_after_seconds":30})");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(agg_error_from_text("  \n" + text), error);
    // The reader also takes an array of exactly the three members in the order code, message,
    // wait.
    EXPECT_EQ(agg_error_from_text(R"([402, "недостаточно средств", 0])"), (AggErr{402, "недостаточно средств", 0}));
    EXPECT_EQ(base::json::write(agg_error_value({0, "x", 0})), R"({"code":0,"message":"x","retry_after_seconds":0})");
}

// Text that is not a complete error record becomes the message of an error with code 0, unchanged
// down to its leading space. The cases cover a missing member, text after the object, a short
// array, broken JSON and 70000, which is out of range for a code.
TEST(AggErrForms, OtherTextsBecomeLocalErrorsUnchanged) {
    for (const char* text : {"Запрос отменён", R"({"code":1,"message":"x"})", R"({"code":1,"message":"x","retry_after_seconds":0} tail)",
                             "[1,2]", " {broken", R"({"code":70000,"message":"x","retry_after_seconds":0})"}) {
        EXPECT_EQ(agg_error_from_text(text), (AggErr{0, text, 0})) << text;
    }
}

// JSON has no infinity, so an infinite tokens_charged is written as null, as is the rate that was
// not set. The plain counters that were not set are written as 0.
TEST(AggUsageForm, MissingFiguresAreNullNeverZero) {
    AggUsage usage;
    usage.result = J(R"({"text":"a"})");
    usage.credits_charged = 5;
    usage.tokens_charged = std::numeric_limits<double>::infinity();
    EXPECT_EQ(base::json::write(agg_usage_value(usage)),
              R"({"result":{"text":"a"},"credits_charged":5,"credits_left":0,"tokens_in":0,"tokens_out":0,"tokens_charged":null,"token_rate_kopecks":null})");
}

TEST(AggReqReading, ObjectAndArrayFormsAndTheirLimits) {
    // Members the reader does not know, such as extra, are ignored. A missing timeout stays unset
    // and missing params become null.
    auto object = read_agg_req(J(R"({"idempotency_key":"k","kind":"image","model":"m","extra":1})"));
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_FALSE(object->timeout_sec);
    EXPECT_TRUE(object->params.is_null());

    // The array form goes by position: key, timeout, kind, model, params, job, page. An eighth
    // element or an array of only three is refused.
    auto seven = read_agg_req(J(R"(["k", 30, "image", "m", {"a":1}, "job", "page"])"));
    ASSERT_TRUE(seven) << seven.error().message;
    EXPECT_EQ(seven->timeout_sec, 30u);
    EXPECT_EQ(seven->page, "page");
    EXPECT_FALSE(read_agg_req(J(R"(["k", 30, "image", "m", {}, "job", "page", "8th"])")));
    EXPECT_FALSE(read_agg_req(J(R"(["k", null, "image"])")));
    // Null and 0 are both accepted as a timeout; a negative number, a fraction or a number in
    // quotes fails the whole request.
    for (const char* timeout : {"null", "0"}) {
        EXPECT_TRUE(read_agg_req(J((std::string(R"({"idempotency_key":"k","kind":"x","model":"m","timeout_sec":)") + timeout + "}").c_str())));
    }
    for (const char* timeout : {"-1", "2.5", "\"3\""}) {
        EXPECT_FALSE(read_agg_req(J((std::string(R"({"idempotency_key":"k","kind":"x","model":"m","timeout_sec":)") + timeout + "}").c_str())));
    }
    // The idempotency key has no default, so an object without it is refused.
    EXPECT_FALSE(read_agg_req(J(R"({"kind":"x","model":"m"})")));
}

TEST(RetryAfter, HeaderReadingAndPrecedence) {
    struct Case { const char* header; std::int64_t seconds; };
    // Blanks around the number and a sign are accepted. A date, a number too big for 64 bits, a
    // unit after the digits or a control character gives 0, the same as no header value.
    for (auto c : {Case{"60", 60}, Case{" +7\t", 7}, Case{"-3", -3}, Case{"Wed, 21 Oct 2026 07:28:00 GMT", 0},
                   Case{"", 0}, Case{"99999999999999999999", 0}, Case{"5s", 0}, Case{"1\x01", 0}}) {
        EXPECT_EQ(retry_after_header(c.header), c.seconds) << c.header;
    }
    const Value body30 = J(R"({"retry_after_seconds":30})");
    // A positive integer in the body wins over the header, so 30 is used and not 60.
    EXPECT_EQ(refusal_wait(429, body30, "60"), 30);
    EXPECT_EQ(refusal_wait(429, body30, std::nullopt), 30);
    // A body wait that is missing, zero, negative or fractional does not count; the header's 60 is
    // then used, or 0 when there is no header.
    for (const char* body : {"{}", R"({"retry_after_seconds":0})", R"({"retry_after_seconds":-4})", R"({"retry_after_seconds":12.5})"}) {
        EXPECT_EQ(refusal_wait(429, J(body), "60"), 60) << body;
        EXPECT_EQ(refusal_wait(429, J(body), std::nullopt), 0) << body;
    }
    EXPECT_EQ(refusal_wait(429, J("{}"), "Wed, 21 Oct 2026 07:28:00 GMT"), 0);
    // Only the status decides here: both sources hold a wait, yet 451 gives 0.
    EXPECT_EQ(refusal_wait(451, body30, "60"), 0);
}

TEST(ErrorMessage, PicksTheFirstUsableMemberThenShortPlainText) {
    struct Case { const char* body; const char* text; const char* message; };
    // A member is usable when it is text that is not blank, or an object with a message inside;
    // the result is trimmed. An unusable detail, such as an array or blanks, lets the search go on
    // to the next member. Plain text is used when the body gives nothing, unless it looks like
    // HTML or JSON.
    for (auto c : {
             Case{R"({"detail":"  тело  "})", "", "тело"},
             Case{R"({"detail":["x"],"message":"второе"})", "", "второе"},
             Case{R"({"detail":{"message":" внутри "}})", "", "внутри"},
             Case{R"({"error":{"code":1},"reason":""})", "", ""},
             Case{R"({"detail":"  ","error":"третье"})", "", "третье"},
             Case{"null", "  простой текст  ", "простой текст"},
             Case{"null", "<html>page</html>", ""},
             Case{"null", "{not json", ""},
         }) {
        EXPECT_EQ(agg_error_message(J(c.body), c.text), c.message) << c.body << " / " << c.text;
    }
    // The limit of 200 counts characters and not bytes: each "ж" takes two bytes, so 400 bytes
    // still pass, while one more letter makes the text too long and it is dropped whole.
    std::string cyr200;
    for (int i = 0; i < 200; ++i) cyr200 += "ж";
    EXPECT_EQ(agg_error_message(Value(), cyr200), cyr200);
    EXPECT_EQ(agg_error_message(Value(), cyr200 + "ж"), "");
}

TEST(ErrorText, StatusTableAndCodesTheInterfaceWords) {
    struct Case { unsigned status; const char* body; const char* text; const char* want; };
    // The usual result is the sentence for the status, then a colon and the server's message if
    // there is one. Two error names give a coded form instead, with parts joined by colons. There
    // the limit must be a non-negative integer or it becomes 0, and the kind keeps lowercase Latin
    // letters only, so "Video-Clip" loses V, the hyphen and C and leaves "ideolip".
    for (auto c : {
             Case{400, R"({"detail":" плохо "})", "", "запрос не принят сервером: плохо"},
             Case{402, "null", "", "недостаточно средств"},
             Case{409, "null", "", "этот запрос уже выполняется"},
             Case{413, "null", "", "запрос слишком большой"},
             Case{429, R"({"error":"other"})", "", "лимит генераций достигнут: other"},
             Case{500, "null", "", "не получилось сгенерировать, попробуйте ещё раз"},
             Case{502, "null", "<html>oops</html>", "не получилось сгенерировать, попробуйте ещё раз"},
             Case{503, "null", "занято", "не получилось сгенерировать, попробуйте ещё раз: занято"},
             Case{501, "null", "", "сервер отказал"},
             Case{404, "null", "", "сервер отказал"},
             Case{451, R"({"error":"rkn_pending","message":"  на проверке "})", "", "rkn_pending:на проверке"},
             Case{451, R"({"error":"rkn_pending"})", "", "rkn_pending:"},
             Case{451, R"({"error":"blocked"})", "", "сервер отказал: blocked"},
             Case{429, R"({"error":"hourly_limit_reached","limit":20,"kind":"video"})", "", "hourly_limit_reached:20:video"},
             Case{429, R"({"error":"hourly_limit_reached","limit":2.5,"kind":"Video-Clip"})", "", "hourly_limit_reached:0:ideolip"},
             Case{429, R"({"error":"hourly_limit_reached","limit":-3})", "", "hourly_limit_reached:0:"},
             Case{401, "null", "", "сервер не принял ключ учётной записи"},
         }) {
        EXPECT_EQ(agg_error_text(c.status, J(c.body), c.text), c.want) << c.status << " " << c.body;
    }
}

TEST(ErrorText, A401WritesOneCleanJournalLine) {
    // The journal outlives a single test, so lines left by other tests would spoil the count of
    // two below.
    net::netlog_clear();
    agg_error_text(401, Value(), "");
    std::string long_detail(500, 'a');
    const auto text = agg_error_text(401, Value{{"detail", "line\nbreak " + long_detail}}, "");
    EXPECT_EQ(text, "сервер не принял ключ учётной записи: line\nbreak " + long_detail);
    auto lines = net::netlog_tail(net::kNetlogCapacity);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("агрегатор: 401 от сервера — (тело пустое)")) << lines[0];
    // The user's text keeps the line break and all 500 letters, but the journal drops the break
    // and cuts the detail to 160 characters: "linebreak " takes 10, which leaves 150 letters.
    const std::string expected = "агрегатор: 401 от сервера — linebreak " + std::string(150, 'a');
    EXPECT_TRUE(lines[1].ends_with(expected)) << lines[1];
    net::netlog_clear();
}

TEST(FieldReading, KindsAreKeptApart) {
    // "big" is the largest unsigned 64-bit number. It does not fit a signed one, so int_field
    // gives nothing instead of a wrapped value.
    const Value body = J(R"({"i":12,"f":12.5,"big":18446744073709551615,"s":"x","b":true})");
    EXPECT_EQ(int_field(body, "i"), 12);
    EXPECT_FALSE(int_field(body, "f"));
    EXPECT_FALSE(int_field(body, "big"));
    EXPECT_FALSE(int_field(body, "s"));
    // An integer may be read as a float, but 12.5 is not read as an integer.
    EXPECT_EQ(float_field(body, "i"), 12.0);
    EXPECT_FALSE(text_field(body, "i"));
    EXPECT_EQ(flag_field(body, "b"), true);
    EXPECT_FALSE(int_field(J("[1]"), "i"));
}

}  // namespace
}  // namespace qn::agg
