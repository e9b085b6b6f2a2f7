// The reply writer: what a success value becomes as JSON text, and the two
// forms of a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/reply.h"

namespace qn::app {
namespace {

// The optional member shows that an unset field is written as null under its key, not left out.
struct Image {
    std::string src;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::optional<std::string> on;
    static constexpr auto fields =
        std::tuple{arg("src", &Image::src), arg("w", &Image::w), arg("h", &Image::h), arg("on", &Image::on)};
};

// The members are declared items first, but the tuple lists zeta first, and the expected text
// begins with zeta: the output follows the tuple. The brace initialiser in the test still follows
// the declaration.
struct Outer {
    std::vector<Image> items;
    double zeta = 0;
    static constexpr auto fields = std::tuple{arg("zeta", &Outer::zeta), arg("items", &Outer::items)};
};

TEST(Reply, SuccessValues) {
    namespace json = base::json;
    // Inserted as b, B, a and written as B, a, b: keys are sorted by byte, and capitals come
    // before small letters.
    json::Value free_form = json::Value::object();
    free_form["b"] = 1;
    free_form["B"] = 2;
    free_form["a"] = 3;
    // A Record keeps the order of insertion, so b stays ahead of a, unlike the Value above.
    json::Record ordered = json::Record::object();
    ordered["b"] = 1;
    ordered["a"] = 2;
    // JSON has no text for a NaN or an infinity, so the writer puts null, also for a NaN inside an
    // array.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string label;
        platform::CommandReply reply;
        std::string text;
    } cases[] = {
        {"float keeps its point", resolve(1.0), "1.0"},
        {"small float", resolve(0.25), "0.25"},
        {"large float", resolve(1e20), "1e20"},
        {"nan", resolve(nan), "null"},
        {"infinity", resolve(std::numeric_limits<double>::infinity()), "null"},
        {"nan inside a value", resolve(json::Value::array({1.0, nan})), "[1.0,null]"},
        {"negative integer", resolve(std::int64_t{-5}), "-5"},
        {"u64", resolve(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {"escapes", resolve(std::string("q\"b\\\n\t\b\f\r\x1f\x01")), R"("q\"b\\\n\t\b\f\r\u001f\u0001")"},
        {"cyrillic and accents raw", resolve(std::string("Привет é")), "\"Привет é\""},
        {"free-form in byte order", resolve(free_form), R"({"B":2,"a":3,"b":1})"},
        {"record as built", resolve(ordered), R"({"b":1,"a":2})"},
        {"typed record in field order", resolve(Outer{{Image{"s", 1, 2, {}}}, 0.5}),
         R"({"zeta":0.5,"items":[{"src":"s","w":1,"h":2,"on":null}]})"},
        {"string map in byte order", resolve(std::map<std::string, std::string>{{"b", "1"}, {"B", "2"}, {"a", "3"}}),
         R"({"B":"2","a":"3","b":"1"})"},
        {"absent optional", resolve(std::optional<std::string>{}), "null"},
        {"present optional", resolve(std::optional<std::uint64_t>{7}), "7"},
        {"empty list", resolve(std::vector<std::string>{}), "[]"},
        {"truth list", resolve(std::vector<bool>{true, false}), "[true,false]"},
        {"no value", reply_of(base::Result<void>{}, FailureForm::text), "null"},
        {"infallible", reply_of(std::string("x"), FailureForm::text), R"("x")"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.reply.ok) << c.label;
        EXPECT_EQ(c.reply.json, c.text) << c.label;
    }
}

TEST(Reply, FailureForms) {
    // The text form is the message as one JSON string. The review form is an object of four keys,
    // and an error carrying only a message is filled up to it with code "internal", http 0 and
    // null data.
    struct Case {
        std::string label;
        platform::CommandReply reply;
        std::string text;
    } cases[] = {
        {"error text unchanged", reply_of(base::Result<int>(base::fail("a \"b\"\nc")), FailureForm::text),
         R"("a \"b\"\nc")"},
        {"review error", reply_of(ReviewResult<int>(std::unexpected(ReviewError{"net:timeout", "m", 504, {{"x", 1}}})),
                                  FailureForm::review),
         R"({"code":"net:timeout","data":{"x":1},"http":504,"message":"m"})"},
        {"plain error on a review command",
         reply_of(base::Result<void>(base::fail("сбой")), FailureForm::review),
         R"({"code":"internal","data":null,"http":0,"message":"сбой"})"},
    };
    for (const auto& c : cases) {
        // The flag matters as much as the text: a failure in text form is a plain JSON string,
        // just as a successful string is.
        EXPECT_FALSE(c.reply.ok) << c.label;
        EXPECT_EQ(c.reply.json, c.text) << c.label;
    }
}

TEST(Reply, ReviewCommandsAreTheFbFamilyButFileInfo) {
    // The match is on "fb_" with its underscore and in small letters, so "fbx_status" and
    // "Fb_status" stay text. The exception is the whole name "fb_file_info"; "fb_file_info2" is a
    // review command again.
    struct Case {
        std::string name;
        FailureForm form;
    } cases[] = {
        {"fb_send_answer", FailureForm::review}, {"fb_status", FailureForm::review},
        {"fb_file_info", FailureForm::text},     {"fb_file_info2", FailureForm::review},
        {"fbx_status", FailureForm::text},       {"job_ack", FailureForm::text},
        {"Fb_status", FailureForm::text},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_form_of(c.name), c.form) << c.name;
}

}  // namespace
}  // namespace qn::app
