/*
 * Runs the picture, audio and video price queries, the capabilities query and the cost summary
 * against the fixture's fake server. A test registers a canned answer for a path, calls the query
 * function, then compares the returned value or error and, in some tests, the request that the
 * fake recorded. Registering a path again replaces its answer for later calls, so the order of
 * answers and calls within a test matters. Values are often compared as written JSON text, which
 * also fixes the order of members and whether a number is written as an integer or a float.
 */
#include <gtest/gtest.h>

#include "agg/agg_fixture.h"
#include "agg/json_text.h"

namespace qn::agg {
namespace {

using namespace std::chrono_literals;
using testing::AggTest;
using testing::J;

TEST_F(AggTest, PictureQueryHasFivePairsNoKeyAndAnswersFigures) {
    fake->answer("GET", "/v1/ai/price", {200, R"({"priced":true,"tokens":12,"token_rate_kopecks":3,"price_kopecks":12.5,"reason":"r"})"});
    // The empty quality and the unset shape both go out as pairs with no value, and the -3
    // references are raised to 0, so none of the five pairs is dropped.
    auto price = agg_price({"модель x", std::string(), std::string("1024"), std::nullopt, -3});
    ASSERT_TRUE(price) << price.error().message;
    // tokens is a float figure, so the integer 12 comes back as 12.0. price_kopecks takes integers
    // only: 12.5 is not rounded but falls back to 0, while the rest of the answer is kept.
    EXPECT_EQ(base::json::write(*price), R"({"priced":true,"tokens":12.0,"token_rate_kopecks":3,"price_kopecks":0,"reason":"r"})");
    auto got = only("/v1/ai/price");
    // The query is form-encoded: a space becomes a plus sign and each UTF-8 byte of a Cyrillic
    // letter becomes a percent escape, so "м" is sent as %D0%BC.
    EXPECT_EQ(got.query, "model=%D0%BC%D0%BE%D0%B4%D0%B5%D0%BB%D1%8C+x&quality=&size=1024&shape=&references=0");
    EXPECT_FALSE(got.headers.contains("x-qn-key"));
    EXPECT_TRUE(got.body.empty());
}

// Three bodies that hold no object, namely plain text, a JSON array and nothing at all, still
// count as success under status 200. The caller gets "priced":false with empty figures instead of
// an error.
TEST_F(AggTest, PriceQueriesAnswerDefaultsForAnUnreadableSuccess) {
    fake->answer("GET", "/v1/ai/price", {200, "not json", "text/plain"});
    fake->answer("GET", "/v1/ai/audio/price", {200, "[1]"});
    fake->answer("GET", "/v1/ai/video/price", {200, ""});
    EXPECT_EQ(base::json::write(agg_price({"m"}).value()), R"({"priced":false,"tokens":0.0,"token_rate_kopecks":0,"price_kopecks":0,"reason":""})");
    // The audio form puts price_kopecks before token_rate_kopecks, the reverse of the picture
    // form, and comparing text catches a change of that order.
    EXPECT_EQ(base::json::write(agg_audio_price({"m"}).value()),
              R"({"priced":false,"tokens":0.0,"price_kopecks":0,"token_rate_kopecks":0,"characters":0,"reason":""})");
    EXPECT_EQ(base::json::write(agg_video_price({"m"}).value()),
              R"({"priced":false,"max_tokens":0.0,"max_price_kopecks":0,"billable_seconds":0.0,"durations":[],"resolutions":[],"aspect_ratios":[],"token_rate_kopecks":0,"reason":""})");
}

TEST_F(AggTest, RefusalWaitsDifferPerQuery) {
    // The answer carries two different waits, 30 in the body and 60 in the header, so the number
    // in the error shows which source a query uses. The picture query and the cost summary report
    // 0, using neither; audio and video report the 30 of the body.
    fakes::Answer limited{429, R"({"retry_after_seconds":30})"};
    limited.headers = {{"Retry-After", "60"}};
    for (const char* path : {"/v1/ai/price", "/v1/ai/audio/price", "/v1/ai/video/price", "/v1/models/avg-cost"}) {
        fake->answer("GET", path, limited);
    }
    EXPECT_EQ(agg_price({"m"}).error(), (AggErr{429, "лимит генераций достигнут", 0}));
    EXPECT_EQ(agg_audio_price({"m"}).error(), (AggErr{429, "лимит генераций достигнут", 30}));
    EXPECT_EQ(agg_video_price({"m"}).error(), (AggErr{429, "лимит генераций достигнут", 30}));
    EXPECT_EQ(agg_model_stats().error(), (AggErr{429, "лимит генераций достигнут", 0}));

    // With no wait in the body and no header the wait is 0, and the server's detail is added to
    // the sentence after a colon.
    fake->answer("GET", "/v1/ai/audio/price", {429, R"({"detail":"подождите"})"});
    EXPECT_EQ(agg_audio_price({"m"}).error(), (AggErr{429, "лимит генераций достигнут: подождите", 0}));
    // A wait in the body counts for nothing under 451: the 30 here must come out as 0.
    fake->answer("GET", "/v1/ai/video/price", {451, R"({"retry_after_seconds":30})"});
    EXPECT_EQ(agg_video_price({"m"}).error(), (AggErr{451, "сервер отказал", 0}));
}

TEST_F(AggTest, AudioAndVideoPriceQueries) {
    fake->answer("GET", "/v1/ai/audio/price", {200, R"({"priced":true,"tokens":4,"price_kopecks":9,"characters":120})"});
    // Each list is filtered by its own kind. durations keeps integers, so 7.5 and "x" go;
    // resolutions keeps strings, the empty one included, so 1080 goes; aspect_ratios is a string
    // and not an array, so it gives an empty list.
    fake->answer("GET", "/v1/ai/video/price",
                 {200, R"({"priced":true,"durations":[5,10,7.5,"x"],"resolutions":["720p",1080,""],"aspect_ratios":"16:9","billable_seconds":5})"});
    // Zero characters leaves the pair out of the query altogether, while 120 is sent.
    agg_audio_price({"m", 0}).value();
    agg_audio_price({"m", 120}).value();
    auto audio = fake->received("/v1/ai/audio/price");
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].query, "model=m");
    EXPECT_EQ(audio[1].query, "model=m&characters=120");

    // The duration of -5 is raised to 0 and still sent, the empty resolution is left out, and the
    // colon of 16:9 is escaped as %3A. This differs from the picture query, which sends empty
    // pairs.
    auto video = agg_video_price({"m", -5, std::string(), std::string("16:9")});
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["durations"], J("[5,10]"));
    EXPECT_EQ((*video)["resolutions"], J(R"(["720p",""])"));
    EXPECT_EQ((*video)["aspect_ratios"], J("[]"));
    agg_video_price({"m", 5, std::string("720p"), std::nullopt}).value();
    auto sent = fake->received("/v1/ai/video/price");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "model=m&duration=0&aspect_ratio=16%3A9");
    EXPECT_EQ(sent[1].query, "model=m&duration=5&resolution=720p");
}

// The catalogue is returned as whatever JSON the server sent, even an array, because the code does
// not read its members.
TEST_F(AggTest, CatalogueIsPassedOnUnchangedAndItsFailuresNamedByStatus) {
    fake->answer("GET", "/v1/ai/capabilities", {200, R"({"video":{"m":{"durations":[5]}},"image_timeout_sec":{"default":90}})"});
    EXPECT_EQ(agg_capabilities().value(), J(R"({"video":{"m":{"durations":[5]}},"image_timeout_sec":{"default":90}})"));
    fake->answer("GET", "/v1/ai/capabilities", {200, "[1,null]"});
    EXPECT_EQ(agg_capabilities().value(), J("[1,null]"));
    // The error names the status only; the server's "maintenance" does not reach the message.
    fake->answer("GET", "/v1/ai/capabilities", {503, R"({"detail":"maintenance"})"});
    EXPECT_EQ(agg_capabilities().error(), (AggErr{503, "справочник возможностей: 503", 0}));
    // An empty body under status 200 is an error here, unlike in the price queries, since there is
    // no default catalogue to give. Its code is 0 because the server itself reported no failure.
    fake->answer("GET", "/v1/ai/capabilities", {200, ""});
    auto empty = agg_capabilities();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, 0);
    EXPECT_TRUE(empty.error().message.starts_with("справочник возможностей не разобрался: ")) << empty.error().message;
    for (const auto& got : fake->received("/v1/ai/capabilities")) EXPECT_FALSE(got.headers.contains("x-qn-key"));
}

// An entry needs a non-empty model and a numeric avg_tokens. Of the five, the empty name, the
// string "9" and the bare 7 are dropped, and b stays ahead of a because nothing is sorted.
TEST_F(AggTest, CostSummaryKeepsUsableEntriesInOrder) {
    fake->answer("GET", "/v1/models/avg-cost",
                 {200, R"({"models":[{"model":"b","avg_tokens":1200},{"model":"","avg_tokens":1},{"model":"c","avg_tokens":"9"},7,{"model":"a","avg_tokens":0.5}]})"});
    EXPECT_EQ(base::json::write(agg_model_stats().value()), R"([{"model":"b","avg_tokens":1200.0},{"model":"a","avg_tokens":0.5}])");
    fake->answer("GET", "/v1/models/avg-cost", {200, "<html>"});
    EXPECT_EQ(base::json::write(agg_model_stats().value()), "[]");
    // The list must sit under "models"; the same entries in a bare array give an empty summary,
    // not an error.
    fake->answer("GET", "/v1/models/avg-cost", {200, R"([{"model":"a","avg_tokens":1}])"});
    EXPECT_EQ(base::json::write(agg_model_stats().value()), "[]");
    // An HTML page is not shown to the user, so the sentence for 502 stands without an added
    // detail.
    fake->answer("GET", "/v1/models/avg-cost", {502, "<html>bad gateway</html>", "text/html"});
    EXPECT_EQ(agg_model_stats().error(), (AggErr{502, "не получилось сгенерировать, попробуйте ещё раз", 0}));
}

TEST_F(AggTest, NoReplyWithinTheTimeOutGivesTheQuerysSentence) {
    // One delay serves all three paths: 2.5 s is past both scaled limits, 1.0 s and 1.5 s, so no
    // call lives to see the "{}" body.
    fakes::Answer slow{200, "{}"};
    slow.delay = 2500ms;  // beyond 10 s and 15 s at a tenth
    fake->answer("GET", "/v1/ai/price", slow);
    fake->answer("GET", "/v1/ai/capabilities", slow);
    fake->answer("GET", "/v1/models/avg-cost", slow);
    for (auto [got, sentence] : {std::pair{agg_price({"m"}), "цена недоступна: "}}) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, 0);
        EXPECT_TRUE(got.error().message.starts_with(sentence)) << got.error().message;
        // The message must be longer than its opening sentence, which proves that a reason follows
        // the colon.
        EXPECT_GT(got.error().message.size(), std::string(sentence).size());
    }
    EXPECT_TRUE(agg_capabilities().error().message.starts_with("справочник возможностей недоступен: "));
    EXPECT_TRUE(agg_model_stats().error().message.starts_with("сводка недоступна: "));
}

}  // namespace
}  // namespace qn::agg
